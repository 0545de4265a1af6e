#include "output/file_identity.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace output {

namespace {

// A file that does not exist yet is known by its resolved directory and its
// name.
std::string future_identity(const std::string& target) {
  char* dir = realpath(directory_of(target).c_str(), nullptr);
  if (dir == nullptr) return target;
  std::string resolved = dir;
  std::free(dir);
  return (resolved == "/" ? "" : resolved) + "/" + base_of(target);
}

}  // namespace

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool follow_links(const std::string& path, std::string& target) {
  target = path;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    // The kernel follows the links, /proc's magic ones included (such as
    // /dev/stdout), which cannot be followed by reading them.
    if (!S_ISREG(st.st_mode)) return true;
    if (char* real = realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
    return true;
  }
  if (errno == ELOOP) return false;
  // A link to a file that does not exist yet: follow it by hand to where
  // that file will be.
  for (int hops = 0; hops <= max_links; ++hops) {
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    char buffer[PATH_MAX];
    const ssize_t n = readlink(target.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return true;  // opening it will say why
    std::string next(buffer, static_cast<std::size_t>(n));
    if (next.empty() || next[0] != '/') next = directory_of(target) + "/" + next;
    target = next;
  }
  return false;
}

bool same_regular_file(const std::string& a, const std::string& b) {
  std::string ta, tb;
  if (!follow_links(a, ta) || !follow_links(b, tb)) return false;
  struct stat sa, sb;
  const bool a_exists = stat(ta.c_str(), &sa) == 0;
  const bool b_exists = stat(tb.c_str(), &sb) == 0;
  if (a_exists && b_exists)
    return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (a_exists || b_exists) return false;
  return future_identity(ta) == future_identity(tb);
}

std::string first_clash(const std::vector<std::pair<std::string, std::string>>& targets) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    for (std::size_t j = i + 1; j < targets.size(); ++j) {
      const auto& [first_option, first_path] = targets[i];
      const auto& [second_option, second_path] = targets[j];
      if (!same_regular_file(first_path, second_path)) continue;
      if (first_path == second_path)
        return first_option + " and " + second_option + " name the same file '" + first_path + "'";
      return first_option + " '" + first_path + "' and " + second_option + " '" + second_path +
             "' name the same file";
    }
  }
  return "";
}

}  // namespace output
