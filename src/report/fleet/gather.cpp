/*
 * Turns a directory of exports into node results. The names ending in .json are listed and sorted,
 * each file is opened, checked and parsed on its own, and files whose bytes are equal are then
 * refused together. Trouble with one file becomes that node's refused result with a reason; only a
 * directory that cannot be opened or listed fails the gathering as a whole. The results and the
 * raw contents grow in step, so index i of one belongs to index i of the other when duplicates are
 * sought.
 */
#include "report/fleet/gather.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "process/interrupts.h"
#include "schema/reader.h"

namespace report::fleet {

namespace {

bool plain_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '+' || c == '@';
}

node_result refused(const std::string& node, const std::string& shown, std::string why) {
  node_result n;
  n.name = node;
  n.file = shown;
  n.outcome = node_outcome::refused;
  n.reason = std::move(why);
  return n;
}

// The whole of a regular file, at most schema::max_export_bytes; false with why.
bool read_whole(int fd, std::string& content, std::string& why) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // A read broken off by some other signal is tried again. Once an interrupt is pending the read
    // ends with the error instead, so the user's interrupt is not swallowed here.
    if (got < 0 && errno == EINTR && process::interrupt_signal() == 0) continue;
    if (got < 0) {
      why = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    content.append(buffer, static_cast<std::size_t>(got));
    // The size that fstat gave can be out of date by now if the file is still growing, so the
    // limit is held here as well, after each block.
    if (static_cast<long long>(content.size()) > schema::max_export_bytes) {
      why = schema::too_big();
      return false;
    }
  }
}

}  // namespace

std::string export_file_name(const std::string& node) {
  static const char hex[] = "0123456789ABCDEF";
  std::string name;
  for (std::size_t i = 0; i < node.size(); ++i) {
    const auto c = static_cast<unsigned char>(node[i]);
    // Only a leading "." is escaped: ".." becomes "%2E..json", while "n1.a" keeps its dot. "a/b"
    // becomes "a%2Fb.json".
    if (plain_byte(c) && !(i == 0 && c == '.')) {
      name += static_cast<char>(c);
    } else {
      name += '%';
      name += hex[c >> 4];
      name += hex[c & 15];
    }
  }
  // An empty name becomes "%.json", which no other name can give, since an escape's "%" is
  // followed by two hex digits.
  return (name.empty() ? std::string("%") : name) + ".json";
}

node_result read_node_export(int dir_fd, const std::string& name, const std::string& shown,
                             const std::string& node, std::string* content_out) {
  // No link is followed and no FIFO or device waited on: the file is what
  // the directory holds, and it is read only once it is known to be regular.
  const int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return refused(node, shown,
                   errno == ELOOP ? "a symbolic link, not an export" : std::strerror(errno));
  struct stat st;
  std::string content, why;
  // An empty `why` is the only sign of success from here on, which is why the result of read_whole
  // is not looked at: it sets `why` whenever it fails.
  if (fstat(fd, &st) != 0)
    why = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    why = "not a regular file";
  else if (st.st_size > schema::max_export_bytes)
    why = schema::too_big();
  else
    read_whole(fd, content, why);
  close(fd);
  if (!why.empty()) return refused(node, shown, why);
  compare::loaded_export loaded = compare::parse_saved_export(content);
  if (!loaded.ok) return refused(node, shown, loaded.error);
  node_result n;
  n.name = node;
  n.file = shown;
  n.data = std::move(loaded.data);
  n.data.path = shown;
  // The bytes are handed over only for a compared node. A refused one leaves the caller's string
  // as it was, and refuse_duplicates passes over it by its outcome.
  if (content_out != nullptr) *content_out = std::move(content);
  return n;
}

void refuse_duplicates(std::vector<node_result>& nodes, const std::vector<std::string>& contents) {
  // Which node such an export belongs to cannot be told: every file of it is
  // refused.
  std::vector<std::string> twin(nodes.size());
  // This pass only notes the twins, and the outcomes change in the next one. Refusing a node at
  // once would hide it from its copies: of two equal files the second would find no compared
  // partner and stay in. With three copies a, b and c, a names b, and both b and c name a.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    for (std::size_t j = 0; j < nodes.size(); ++j)
      if (i != j && twin[i].empty() && nodes[i].outcome == node_outcome::compared &&
          nodes[j].outcome == node_outcome::compared && contents[i] == contents[j])
        twin[i] = nodes[j].file;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (twin[i].empty()) continue;
    nodes[i].outcome = node_outcome::refused;
    nodes[i].reason = "the same export as " + twin[i] + ", which node made it cannot be told";
  }
}

gathered gather_directory(const std::string& dir) {
  gathered g;
  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    g.error = std::strerror(errno);
    return g;
  }
  // closedir also closes the descriptor that the listing was made from, so the listing gets a
  // duplicate and dir_fd stays open for read_node_export.
  DIR* listing = fdopendir(dup(dir_fd));
  if (listing == nullptr) {
    g.error = std::strerror(errno);
    close(dir_fd);
    return g;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(listing)) {
    const std::string name = e->d_name;
    if (name.size() > 5 && name[0] != '.' && name.compare(name.size() - 5, 5, ".json") == 0)
      names.push_back(name);
  }
  closedir(listing);
  std::sort(names.begin(), names.end());
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::vector<std::string> contents;
  for (const std::string& name : names) {
    // An interrupt leaves a partial list with ok still true, so a caller has to look at the
    // interrupt signal before it uses the nodes.
    if (process::interrupt_signal() != 0) break;
    contents.emplace_back();
    g.nodes.push_back(read_node_export(dir_fd, name, prefix + name, name.substr(0, name.size() - 5),
                                       &contents.back()));
  }
  close(dir_fd);
  // A hard link or a copy reads as the same bytes: one export, counted once.
  refuse_duplicates(g.nodes, contents);
  g.ok = true;
  return g;
}

}  // namespace report::fleet
