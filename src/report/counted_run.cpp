#include "report/counted_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/benchmark_format.h"
#include "machine/environment.h"

namespace report {

namespace {

// The variable that the counted run sets to 0: llvmpipe rasterising on the
// rendering thread, whose instructions callgrind counts exactly; its own
// threads would run in valgrind's serialised scheduler in another order
// every time.
constexpr const char* thread_variable = "LP_NUM_THREADS";
// The variable that turns Mesa's disk cache of compiled shaders off.
constexpr const char* shader_cache_variable = "MESA_SHADER_CACHE_DISABLE";

// A dump's header names its count ("summary: N") within its first lines;
// the rest, the cost of every function, is not read.
constexpr std::size_t header_bytes = 4096;

// The count in the header of the dump at path, or false with why.
bool dump_count(const std::string& path, std::uint64_t& count, std::string& why) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = path + ": " + std::strerror(errno);
    return false;
  }
  std::string head(header_bytes, '\0');
  std::size_t filled = 0;
  while (filled < head.size()) {
    const ssize_t n = read(fd, &head[filled], head.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  close(fd);
  head.resize(filled);
  const std::size_t at = head.find("\nsummary: ");
  const char* digits = at == std::string::npos ? nullptr : head.c_str() + at + 10;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = digits != nullptr ? std::strtoull(digits, &end, 10) : 0;
  if (digits == nullptr || end == digits || *end != '\n' || errno != 0 || n == 0) {
    why = path + ": not a callgrind dump with a count";
    return false;
  }
  count = n;
  return true;
}

}  // namespace

std::string counted_digest(const counted_figures& f) {
  std::uint64_t h = 14695981039346656037ULL;
  auto add = [&](const std::string& text) {
    // Each string with its terminating NUL, as the program sees it.
    for (const char c : text + '\0') {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ULL;
    }
  };
  for (const std::string& a : f.command) add(a);
  add("");
  for (const std::string& e : f.environment) add(e);
  add("");
  add(std::to_string(f.directory_length));
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, h);
  return hex;
}

process::child_options counted_run_options(const std::string& valgrind, const std::string& bench,
                                           const configuration_settings& settings,
                                           const std::string& directory,
                                           const std::vector<std::string>& image_names,
                                           counted_figures& identity) {
  identity.command = {bench, "--single-thread-only", "--cycles=" + std::to_string(counted_cycles)};
  if (settings.backend) identity.command.push_back("--backend=" + *settings.backend);
  if (settings.device) identity.command.push_back("--device=" + *settings.device);
  if (settings.scene) identity.command.push_back("--scene=" + *settings.scene);
  if (settings.size) identity.command.push_back("--size=" + *settings.size);
  identity.command.insert(identity.command.end(), image_names.begin(), image_names.end());
  process::child_options options;
  const auto& own = settings.environment;
  auto own_has = [&](const std::string& name) {
    return std::any_of(own.begin(), own.end(),
                       [&](const env_setting& s) { return s.name == name; });
  };
  if (!own_has("PATH")) options.env.push_back({"PATH", "/usr/bin:/bin"});
  // What the timed runs inherit of what selects the code that renders (a
  // driver, a preload), so that the count is of the same code.
  for (const machine::variable& v : machine::mesa_environment())
    if (v.name != thread_variable && !own_has(v.name)) options.env.push_back({v.name, v.value});
  for (const env_setting& s : own)
    if (s.name != thread_variable) options.env.push_back(s);
  // Mesa's disk cache of compiled shaders changes what a run does around
  // its first images, and the heap the steady ones find (a cold cache and
  // a warm one differ by some 0.01% a steady image): every counted run
  // compiles its shaders afresh, unless told otherwise.
  if (std::none_of(options.env.begin(), options.env.end(),
                   [](const env_setting& s) { return s.name == shader_cache_variable; }))
    options.env.push_back({shader_cache_variable, "true"});
  options.env.push_back({thread_variable, "0"});
  options.env_only = true;
  identity.environment.clear();
  for (const env_setting& s : options.env) identity.environment.push_back(s.text());
  identity.directory_length = directory.size();
  identity.digest = counted_digest(identity);
  options.program = valgrind;
  // The dumps are named on valgrind's command line, which the benchmark
  // does not see.
  options.argv = {valgrind,
                  "--tool=callgrind",
                  "--dump-instr=no",
                  "--collect-atstart=no",
                  std::string("--toggle-collect=") + counted_function,
                  std::string("--dump-after=") + counted_function,
                  "--callgrind-out-file=" + directory + "/callgrind.out"};
  options.argv.insert(options.argv.end(), identity.command.begin(), identity.command.end());
  options.directory = directory;
  return options;
}

bool read_counted_images(const std::string& directory, counted_figures& f, std::string& why) {
  f.images.clear();
  for (int i = 1; i <= counted_images; ++i) {
    std::uint64_t count = 0;
    if (!dump_count(directory + "/callgrind.out." + std::to_string(i), count, why)) return false;
    f.images.push_back(count);
  }
  const std::string extra = directory + "/callgrind.out." + std::to_string(counted_images + 1);
  if (access(extra.c_str(), F_OK) == 0) {
    why = "more images were counted than the " + std::to_string(counted_images) + " asked for (" +
          extra + ")";
    return false;
  }
  // Each context's first image is its first cycle's: compiling its shaders.
  double sum = 0;
  for (std::size_t i = common::slot_count; i < f.images.size(); ++i)
    sum += static_cast<double>(f.images[i]);
  f.per_image = sum / static_cast<double>(f.images.size() - common::slot_count);
  return true;
}

}  // namespace report
