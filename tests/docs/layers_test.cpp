// The picture of the layers (docs/architecture/layers.dot) held to the code:
// every #include in src/ must be one that an arrow of the picture allows,
// and every arrow must be one that some #include uses, so that the picture
// shows what the code is. The rules of the picture are at the top of the
// .dot file.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;

// The part of Graphviz's language that the picture is written in: node and
// edge statements with attribute lists, graph attributes, and subgraphs,
// whose names start with "cluster_" for the boxes drawn around boxes.
struct token {
  enum kind { word, punctuation } what;
  std::string text;
};

// Words (names, numbers, quoted strings without their quotes, HTML labels
// without their brackets) and the punctuation { } [ ] ; , = ->. Comments
// (// and /* */ and lines that start with #) are skipped.
std::vector<token> tokens_of(const std::string& text) {
  std::vector<token> out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (text.compare(i, 2, "//") == 0 || (c == '#' && (i == 0 || text[i - 1] == '\n'))) {
      i = text.find('\n', i);
      if (i == std::string::npos) i = n;
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i);
      i = i == std::string::npos ? n : i + 2;
    } else if (text.compare(i, 2, "->") == 0) {
      out.push_back({token::punctuation, "->"});
      i += 2;
    } else if (std::string("{}[];,=").find(c) != std::string::npos) {
      out.push_back({token::punctuation, std::string(1, c)});
      ++i;
    } else if (c == '"') {
      std::string word;
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < n) ++i;
        word += text[i];
      }
      ++i;
      out.push_back({token::word, word});
    } else if (c == '<') {
      std::size_t depth = 0;
      const std::size_t start = i;
      for (; i < n; ++i) {
        if (text[i] == '<') ++depth;
        if (text[i] == '>' && --depth == 0) break;
      }
      out.push_back({token::word, text.substr(start + 1, i - start - 1)});
      ++i;
    } else {
      const std::size_t start = i;
      while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' ||
                       text[i] == '.'))
        ++i;
      if (i == start) ++i;  // a character the picture does not use: passed over
      out.push_back({token::word, text.substr(start, i - start)});
    }
  }
  return out;
}

using attributes = std::map<std::string, std::string>;

struct arrow {
  std::string from, to;
  attributes attrs;
};

// The picture as the check reads it.
struct layers {
  std::vector<std::string> boxes;                         // in the order they appear
  std::map<std::string, attributes> box_attrs;            // the attributes given to each
  std::map<std::string, std::set<std::string>> clusters;  // cluster name -> its boxes
  std::vector<arrow> arrows;
};

class parser {
 public:
  explicit parser(const std::string& text) : tokens_(tokens_of(text)) {}

  layers parse() {
    // digraph NAME {
    while (at_ < tokens_.size() && !is("{")) ++at_;
    ++at_;
    statements();
    return std::move(result_);
  }

 private:
  bool is(const char* punctuation) const {
    return at_ < tokens_.size() && tokens_[at_].what == token::punctuation &&
           tokens_[at_].text == punctuation;
  }

  // Statements up to the closing brace of the current graph or subgraph.
  void statements() {
    while (at_ < tokens_.size() && !is("}")) {
      if (is(";") || is(",")) {
        ++at_;
      } else if (is("{")) {
        ++at_;
        subgraph("");
      } else if (tokens_[at_].text == "subgraph") {
        ++at_;
        std::string name;
        if (!is("{")) name = tokens_[at_++].text;
        ++at_;  // {
        subgraph(name);
      } else {
        statement();
      }
    }
    ++at_;  // }
  }

  void subgraph(const std::string& name) {
    const bool cluster = name.rfind("cluster_", 0) == 0;
    if (cluster) open_clusters_.push_back(name);
    statements();
    if (cluster) open_clusters_.pop_back();
  }

  attributes attribute_list() {
    attributes attrs;
    if (!is("[")) return attrs;
    ++at_;
    while (at_ < tokens_.size() && !is("]")) {
      if (is(",") || is(";")) {
        ++at_;
        continue;
      }
      const std::string key = tokens_[at_++].text;
      if (is("=")) {
        ++at_;
        attrs[key] = tokens_[at_++].text;
      }
    }
    ++at_;  // ]
    return attrs;
  }

  void box(const std::string& name) {
    if (result_.box_attrs.count(name) != 0) return;
    result_.boxes.push_back(name);
    result_.box_attrs[name];
    for (const std::string& cluster : open_clusters_) result_.clusters[cluster].insert(name);
  }

  // A graph attribute (NAME = VALUE), defaults (graph, node, edge [...]), a
  // box, or a chain of arrows.
  void statement() {
    const std::string first = tokens_[at_++].text;
    if (is("=")) {
      at_ += 2;
      return;
    }
    if (first == "graph" || first == "node" || first == "edge") {
      attribute_list();
      return;
    }
    std::vector<std::string> chain = {first};
    while (is("->")) {
      ++at_;
      chain.push_back(tokens_[at_++].text);
    }
    for (const std::string& name : chain) box(name);
    const attributes attrs = attribute_list();
    if (chain.size() == 1) {
      for (const auto& [key, value] : attrs) result_.box_attrs[first][key] = value;
      return;
    }
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
      result_.arrows.push_back({chain[i], chain[i + 1], attrs});
  }

  std::vector<token> tokens_;
  std::size_t at_ = 0;
  std::vector<std::string> open_clusters_;
  layers result_;
};

// The words of a list attribute such as files="a.h b.h".
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// One #include "FOLDER/FILE" of a source file, paths relative to src/.
struct include {
  std::string file, included;
};

// What the picture allows and what it shows, against the includes: one line
// for each include that no arrow allows, each arrow that no include uses,
// and each file or folder the picture does not place.
std::vector<std::string> disagreements(const layers& picture,
                                       const std::vector<std::string>& folders,
                                       const std::set<std::string>& files,
                                       const std::vector<include>& includes) {
  std::vector<std::string> found;
  std::map<std::string, std::string> box_of_file;
  std::set<std::string> everyone_may_use;
  for (const std::string& b : picture.boxes) {
    const attributes& attrs = picture.box_attrs.at(b);
    if (attrs.count("used_by") != 0 && attrs.at("used_by") == "all") everyone_may_use.insert(b);
    if (attrs.count("files") == 0) continue;
    for (const std::string& f : words(attrs.at("files"))) {
      box_of_file[f] = b;
      if (files.count(f) == 0)
        found.push_back("box " + b + " names " + f + ", which is not in src/");
    }
  }
  for (const std::string& folder : folders)
    if (picture.box_attrs.count(folder) == 0) found.push_back("src/" + folder + " has no box");

  const auto box_of = [&](const std::string& path) {
    const auto named = box_of_file.find(path);
    return named != box_of_file.end() ? named->second : path.substr(0, path.find('/'));
  };
  // The arrows that allow includes: each with the boxes it reaches.
  struct rule {
    const arrow* a;
    std::set<std::string> reaches;
    bool used = false;
  };
  std::vector<rule> rules;
  for (const arrow& a : picture.arrows) {
    const auto attr = [&](const char* key) {
      const auto it = a.attrs.find(key);
      return it == a.attrs.end() ? std::string() : it->second;
    };
    if (attr("style") == "invis" || attr("class") == "loads") continue;
    rule r{&a, {a.to}};
    if (!attr("lhead").empty()) {
      const auto cluster = picture.clusters.find(attr("lhead"));
      if (cluster != picture.clusters.end()) r.reaches = cluster->second;
    }
    rules.push_back(r);
  }

  for (const include& i : includes) {
    const std::string from = box_of(i.file), to = box_of(i.included);
    if (from == to || everyone_may_use.count(to) != 0) continue;
    bool allowed = false;
    for (rule& r : rules)
      if (r.a->from == from && r.reaches.count(to) != 0) allowed = r.used = true;
    if (!allowed)
      found.push_back("src/" + i.file + " includes " + i.included + ", but no arrow leads from " +
                      from + " to " + to);
  }
  for (const rule& r : rules)
    if (!r.used)
      found.push_back("the arrow from " + r.a->from + " to " + r.a->to +
                      " allows an include that no file makes");
  return found;
}

// The project's own includes (those of a folder of src/) in the sources
// below src/, and the names of those sources.
std::vector<include> includes_below(const fs::path& src, const std::vector<std::string>& folders,
                                    std::set<std::string>& files) {
  const std::set<std::string> own(folders.begin(), folders.end());
  std::vector<include> out;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string file = e.path().lexically_relative(src).generic_string();
    files.insert(file);
    std::istringstream lines(read_file(e.path().string()));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t hash = line.find_first_not_of(" \t");
      if (hash == std::string::npos || line.compare(hash, 8, "#include") != 0) continue;
      const std::size_t open = line.find('"'), close = line.rfind('"');
      if (open == std::string::npos || close <= open) continue;
      const std::string included = line.substr(open + 1, close - open - 1);
      if (own.count(included.substr(0, included.find('/'))) != 0) out.push_back({file, included});
    }
  }
  return out;
}

std::vector<std::string> folders_below(const fs::path& src) {
  std::vector<std::string> out;
  for (const fs::directory_entry& e : fs::directory_iterator(src))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  return out;
}

TEST(layers, the_picture_allows_every_include_in_src_and_shows_no_other) {
  const fs::path src = fs::path(SOURCE_DIR) / "src";
  const layers picture =
      parser(read_file(std::string(SOURCE_DIR) + "/docs/architecture/layers.dot")).parse();
  const std::vector<std::string> folders = folders_below(src);
  std::set<std::string> files;
  const std::vector<include> includes = includes_below(src, folders, files);
  ASSERT_GT(includes.size(), 100u);
  ASSERT_GE(picture.arrows.size(), 10u);
  EXPECT_EQ(joined_lines(disagreements(picture, folders, files, includes)), "");
}

// The rules on small pictures, each with the disagreements it must give.
TEST(layers, the_check_finds_what_the_picture_does_not_allow) {
  struct check_case {
    const char* name;
    const char* picture;
    std::vector<include> includes;
    std::vector<std::string> expected;
  };
  const char* two_layers = R"(digraph g {
    // a comment -> with an arrow in it
    graph [compound=true];
    node [shape=box];
    top [label=<<b>top</b>>];
    subgraph cluster_low { low; lower [files="lower/x.h lower/x.cpp"]; }
    base [used_by="all"];
    top -> low [lhead=cluster_low];
    low -> other [class="loads", style=dashed];
    low -> base [style=invis];
  })";
  const check_case cases[] = {
      {"an arrow to a cluster allows each of its boxes",
       two_layers,
       {{"top/a.cpp", "low/b.h"}, {"top/a.cpp", "lower/x.h"}, {"top/a.cpp", "base/c.h"}},
       {}},
      {"a box of named files is apart from its folder's box",
       two_layers,
       {{"top/a.cpp", "low/b.h"}, {"lower/x.cpp", "low/b.h"}},
       {"src/lower/x.cpp includes low/b.h, but no arrow leads from lower to low"}},
      {"no arrow leads upwards",
       two_layers,
       {{"top/a.cpp", "low/b.h"}, {"low/b.cpp", "top/a.h"}},
       {"src/low/b.cpp includes top/a.h, but no arrow leads from low to top"}},
      {"a module loaded at run time and an invisible arrow allow no include",
       two_layers,
       {{"top/a.cpp", "low/b.h"}, {"low/b.cpp", "other/o.h"}, {"low/b.cpp", "base/c.h"}},
       {"src/low/b.cpp includes other/o.h, but no arrow leads from low to other"}},
      {"an arrow that no include uses is shown as such",
       two_layers,
       {{"top/a.cpp", "top/b.h"}},
       {"the arrow from top to low allows an include that no file makes"}},
  };
  const std::vector<std::string> folders = {"top", "low", "lower", "base"};
  const std::set<std::string> files = {"lower/x.h", "lower/x.cpp"};
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(joined_lines(disagreements(parser(c.picture).parse(), folders, files, c.includes)),
              joined_lines(c.expected));
  }
  SCOPED_TRACE("a folder without a box, a named file that is not there");
  EXPECT_EQ(joined_lines(disagreements(parser(two_layers).parse(), {"top", "low", "new"},
                                       {"lower/x.h"}, {{"top/a.cpp", "low/b.h"}})),
            "box lower names lower/x.cpp, which is not in src/\nsrc/new has no box\n");
}

}  // namespace
