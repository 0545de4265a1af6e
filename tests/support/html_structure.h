// Test support: what an HTML page of an export is made of, read without a
// browser: whether its elements nest (every one opened is closed, in order,
// but the void ones), and the elements of a kind.
#pragma once

#include <regex>
#include <set>
#include <string>
#include <vector>

// "" when every element opened is closed in the reverse order, otherwise
// the first that is not, as "unclosed <td>" or "</tr> closes <td>". The
// page's text escapes every '<' it shows, so any '<' starts a tag here.
inline std::string html_nesting_fault(const std::string& page) {
  static const std::set<std::string> void_elements = {"meta", "br",    "hr",  "img",
                                                      "link", "input", "wbr", "col"};
  static const std::regex tag(R"(<(/?)([A-Za-z][A-Za-z0-9:-]*)[^>]*?(/?)>|<!DOCTYPE[^>]*>)");
  std::vector<std::string> open;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), tag); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    if (m[2].length() == 0) continue;  // the doctype
    const std::string name = m[2];
    if (m[1].length() == 0) {
      if (m[3].length() == 0 && void_elements.count(name) == 0) open.push_back(name);
      continue;
    }
    if (open.empty()) return "</" + name + "> closes nothing";
    if (open.back() != name) return "</" + name + "> closes <" + open.back() + ">";
    open.pop_back();
  }
  return open.empty() ? "" : "unclosed <" + open.back() + ">";
}

// How many elements of this name the page opens.
inline std::size_t html_elements(const std::string& page, const std::string& name) {
  const std::regex tag("<" + name + "[ >]");
  return static_cast<std::size_t>(
      std::distance(std::sregex_iterator(page.begin(), page.end(), tag), std::sregex_iterator()));
}
