// Whether two paths name one file, whatever their spelling.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace output {

// Links followed in a path before giving up, like the kernel's own limit in
// path lookup.
constexpr int max_links = 40;

// Where writing the path writes: for a regular file its real path, for a
// link to a file that does not exist yet that file's path, for anything
// else the path itself, which opening follows. Returns false after 40
// links, as the system does.
bool follow_links(const std::string& path, std::string& target);

// The directory part of a path ("." when it has none) and the rest.
std::string directory_of(const std::string& path);
std::string base_of(const std::string& path);

// Whether writing a and writing b would write one regular file: the same
// device and inode, or, for files that do not exist yet, the same path once
// links and the directory are resolved. Devices and FIFOs are not counted:
// what is written to them arrives one after the other, and nothing is lost.
bool same_regular_file(const std::string& a, const std::string& b);

// For (option, path) pairs: the complaint about the first two that name one
// regular file, such as "--json and --markdown name the same file 'r'", or
// "" when there are none.
std::string first_clash(const std::vector<std::pair<std::string, std::string>>& targets);

}  // namespace output
