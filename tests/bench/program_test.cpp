// The built benchmark, run as a user runs it: in a fresh directory, with no
// display, checking its output lines, its files and its exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "backends.h"
#include "bench_request.h"
#include "probes.h"
#include "process.h"
#include "scene_probes.h"
#include "strict_json.h"
#include "text.h"

namespace {

constexpr int tolerance = 12;

// Every test runs once per back end, which it names on the command line.
class bench_program : public ::testing::TestWithParam<std::string> {
 protected:
  run_result run_bench(const temp_dir& dir, const std::vector<std::string>& paths,
                       const std::string& invoked_as = "offscreen-bench") {
    return run_program(bench_request(dir, paths, GetParam(), invoked_as));
  }
};

// The lines of a successful run up to the output loop, and the closing ones.
const char* const phases_pattern =
    "Main thread rendering 16 512x512-images \\(no threads\\)\\.\\.\\.\n"
    "Single thread runtime: ( *[0-9]+\\.[0-9]{2}) seconds\n\n"
    "4 threads rendering 16 512x512-images \\(multithreaded\\)\\.\\.\\.\n"
    "Multithreaded runtime: ( *[0-9]+\\.[0-9]{2}) seconds\n\n"
    "((?:write buffer #[0-3] to file [^\n]*\n)*)"
    "\nall done\\.\n";
const std::regex phases(phases_pattern);

struct parsed_output {
  bool matches = false;
  std::string single, threaded, writes;
};

parsed_output parse(const std::string& out) {
  parsed_output parsed;
  std::smatch m;
  if (std::regex_match(out, m, phases)) {
    parsed = {true, m[1], m[2], m[3]};
  }
  return parsed;
}

std::string write_lines(const std::vector<std::pair<int, std::string>>& writes) {
  std::string lines;
  for (const auto& [slot, path] : writes)
    lines += "write buffer #" + std::to_string(slot) + " to file " + path + "\n";
  return lines;
}

void expect_scene_file(const std::string& path, const std::string& invoked_as) {
  SCOPED_TRACE(path);
  const std::string file = read_file(path);
  ASSERT_EQ(file.size(), 786470 + invoked_as.size());
  EXPECT_EQ(file.substr(0, 3 + 23 + invoked_as.size() + 12),
            "P6\n# ppm-file created by " + invoked_as + "\n512 512\n255\n");
  const auto failures = failed_probes(ppm_reader(file), scene_probes(), tolerance);
  EXPECT_TRUE(failures.empty()) << joined(failures);
}

TEST_P(bench_program, without_arguments_prints_both_runtimes_and_writes_nothing) {
  temp_dir dir;
  const run_result result = run_bench(dir, {});
  ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  const parsed_output parsed = parse(result.out);
  ASSERT_TRUE(parsed.matches) << result.out;
  EXPECT_EQ(parsed.writes, "");
  EXPECT_GE(parsed.single.size(), 6u);
  EXPECT_GE(parsed.threaded.size(), 6u);
  EXPECT_TRUE(dir.entries().empty());
}

TEST_P(bench_program, writes_the_slots_named_on_the_command_line) {
  struct {
    std::vector<std::string> args;
    std::vector<std::string> written;  // files expected, slot order
    std::string err;                   // all of stderr
  } const cases[] = {
      {{"a.ppm"}, {"a.ppm"}, ""},
      {{"a.ppm", "b.ppm", "c.ppm", "d.ppm"}, {"a.ppm", "b.ppm", "c.ppm", "d.ppm"}, ""},
      // A path without a slot is said, and standard output stays the same.
      {{"a.ppm", "b.ppm", "c.ppm", "d.ppm", "e.ppm", "f.ppm"},
       {"a.ppm", "b.ppm", "c.ppm", "d.ppm"},
       "offscreen-bench: ignoring path 5: e.ppm: there are only 4 slots, one image each\n"
       "offscreen-bench: ignoring path 6: f.ppm: there are only 4 slots, one image each\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.args.size()) + " paths");
    temp_dir dir;
    const run_result result = run_bench(dir, c.args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, c.err);
    std::vector<std::pair<int, std::string>> writes;
    for (std::size_t i = 0; i < c.written.size(); ++i)
      writes.emplace_back(static_cast<int>(i), c.written[i]);
    const parsed_output parsed = parse(result.out);
    ASSERT_TRUE(parsed.matches) << result.out;
    EXPECT_EQ(parsed.writes, write_lines(writes));
    EXPECT_EQ(dir.entries(), c.written);
    for (const auto& name : c.written) expect_scene_file(dir / name, "offscreen-bench");
    // Every slot renders the same scene, so their files are identical.
    for (const auto& name : c.written)
      EXPECT_TRUE(read_file(dir / name) == read_file(dir / c.written[0])) << name;
  }
}

// --single-thread-only: the single-thread phase's lines and then the
// images, with the spheres in them, and no multithreaded phase; with
// --cycles, that many cycles of the four slots.
TEST_P(bench_program, single_thread_only_renders_the_one_phase_and_writes_the_images) {
  const std::pair<std::vector<std::string>, int> cases[] = {
      {{"--single-thread-only"}, 16},
      {{"--single-thread-only", "--cycles=2"}, 8},
      {{"--cycles", "1", "--single-thread-only"}, 4},
  };
  for (const auto& [options, images] : cases) {
    SCOPED_TRACE(options.back());
    temp_dir dir;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"a.ppm", "b.ppm"});
    const run_result result = run_bench(dir, args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(std::regex_match(
        result.out, std::regex("Main thread rendering " + std::to_string(images) +
                               " 512x512-images \\(no threads\\)\\.\\.\\.\n"
                               "Single thread runtime: +[0-9]+\\.[0-9]{2} seconds\n\n" +
                               write_lines({{0, "a.ppm"}, {1, "b.ppm"}}) + "\nall done\\.\n")))
        << result.out;
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.ppm", "b.ppm"}));
    expect_scene_file(dir / "a.ppm", "offscreen-bench");
    expect_scene_file(dir / "b.ppm", "offscreen-bench");
  }
}

// A full device is one of our own, made in the test's directory: a writer
// that replaced what it writes would replace the system's /dev/full.
TEST_P(bench_program, bad_output_paths_are_reported_and_the_others_written) {
  struct {
    std::string bad;
    int error;
    std::string message;  // what failed, before the path
    bool announced;       // opened, so "write buffer" was printed
  } const cases[] = {
      {"missing/b.ppm", ENOENT, "cannot open output file", false},
      {"full", ENOSPC, "cannot write output file", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bad);
    temp_dir dir;
    const bool device = c.bad == "full";
    if (device && !make_char_device(dir / "full", 1, 7))
      GTEST_SKIP() << "the full device case needs root, to make the device (mknod)";
    const run_result result = run_bench(dir, {"a.ppm", c.bad, "c.ppm"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "offscreen-bench: " + c.message + ": " + c.bad + ": " +
                              std::strerror(c.error) + "\n");
    std::vector<std::pair<int, std::string>> writes = {{0, "a.ppm"}};
    if (c.announced) writes.emplace_back(1, c.bad);
    writes.emplace_back(2, "c.ppm");
    const parsed_output parsed = parse(result.out);
    ASSERT_TRUE(parsed.matches) << result.out;
    EXPECT_EQ(parsed.writes, write_lines(writes));
    EXPECT_EQ(dir.entries(), device ? (std::vector<std::string>{"a.ppm", "c.ppm", "full"})
                                    : (std::vector<std::string>{"a.ppm", "c.ppm"}));
    if (device) {
      struct stat st;
      ASSERT_EQ(lstat((dir / "full").c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device must never be removed or replaced";
    }
    expect_scene_file(dir / "a.ppm", "offscreen-bench");
    expect_scene_file(dir / "c.ppm", "offscreen-bench");
  }
}

TEST_P(bench_program, comment_line_names_the_program_as_invoked) {
  struct {
    std::string invoked_as, comment;
  } const cases[] = {
      {"my offscreen bench", "my offscreen bench"},
      {"split\nname\r", "split name "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invoked_as);
    temp_dir dir;
    const run_result result = run_bench(dir, {"a.ppm"}, c.invoked_as);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    expect_scene_file(dir / "a.ppm", c.comment);
  }
}

// A path that starts with '-' is taken as a path after "--", on every back
// end, and the image is the scene.
TEST_P(bench_program, a_path_starting_with_a_dash_follows_the_end_of_options) {
  temp_dir dir;
  const run_result result = run_bench(dir, {"--", "-a.ppm", "--b.ppm"});
  ASSERT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const parsed_output parsed = parse(result.out);
  ASSERT_TRUE(parsed.matches) << result.out;
  EXPECT_EQ(parsed.writes, write_lines({{0, "-a.ppm"}, {1, "--b.ppm"}}));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"--b.ppm", "-a.ppm"}));
  expect_scene_file(dir / "-a.ppm", "offscreen-bench");
}

// Standard descriptors that the caller closed (">&-", a service manager):
// the program's own text must never land in an image. Four paths of about
// 3,000 characters make the write lines overflow stdout's 8 KiB buffer while
// the third file is open, on the descriptor that file would get.
TEST_P(bench_program, closed_standard_descriptors_keep_the_images_clean) {
  struct closed_case {
    const char* what;
    std::vector<int> closed;
    bool long_paths;
    std::vector<std::string> args;  // after the long directory, if any
    int exit_code;
    std::string err;  // all of stderr, where it is open
    std::vector<std::string> written;
  } const cases[] = {
      {"stdout",
       {1},
       true,
       {"a.ppm", "b.ppm", "c.ppm", "d.ppm"},
       1,
       "offscreen-bench: cannot write to standard output: Bad file descriptor\n",
       {"a.ppm", "b.ppm", "c.ppm", "d.ppm"}},
      {"stderr", {2}, false, {"a.ppm", "missing/b.ppm", "c.ppm"}, 1, "", {"a.ppm", "c.ppm"}},
      {"stdin", {0}, false, {"a.ppm"}, 0, "", {"a.ppm"}},
      {"all three",
       {0, 1, 2},
       true,
       {"a.ppm", "missing/b.ppm", "c.ppm", "d.ppm"},
       1,
       "",
       {"a.ppm", "c.ppm", "d.ppm"}},
  };
  for (const closed_case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " closed");
    temp_dir dir;
    std::string base = dir.path();
    for (int i = 0; c.long_paths && i < 14; ++i) {
      base += "/" + std::string(200, static_cast<char>('a' + i));
      ASSERT_EQ(mkdir(base.c_str(), 0755), 0);
    }
    std::vector<std::string> paths;
    for (const std::string& arg : c.args) paths.push_back(base + "/" + arg);
    run_request request = bench_request(dir, paths, GetParam());
    const std::vector<int> closed = c.closed;
    request.in_child = [closed] {
      for (int fd : closed) close(fd);
    };
    const run_result result = run_program(request);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(directory_entries(base), c.written);
    for (const std::string& name : c.written)
      expect_scene_file(base + "/" + name, "offscreen-bench");
  }
}

// With standard output closed, --help and --version print into nothing: that
// is a failure too.
TEST(bench_command_line, information_into_a_closed_standard_output_fails) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    temp_dir dir;
    run_request request = bench_request(dir, {option});
    request.in_child = [] { close(STDOUT_FILENO); };
    const run_result result = run_program(request);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "offscreen-bench: cannot write to standard output: Bad file descriptor\n");
  }
}

// "offscreen-bench a.ppm b.ppm | head -1": a reader of standard output that
// has gone away. The images are written all the same; then the program ends
// by SIGPIPE without a word, as a Unix tool does, or, where its caller
// ignored SIGPIPE and so asked to be told, with the broken pipe reported
// and status 1, as a Unix tool does then.
TEST_P(bench_program, a_reader_that_goes_away_does_not_stop_the_images) {
  const struct {
    const char* what;
    bool ignored;  // SIGPIPE, by the caller
  } cases[] = {{"SIGPIPE as it comes", false}, {"SIGPIPE ignored by the caller", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    run_request request = bench_request(dir, {"a.ppm", "b.ppm"}, GetParam());
    request.argv.insert(request.argv.begin() + 1, "--verbose");
    request.in_child = [ignored = c.ignored] {
      signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
      int unread[2];
      if (pipe(unread) != 0) _exit(125);
      dup2(unread[1], STDOUT_FILENO);
      close(unread[0]);
      close(unread[1]);
    };
    const run_result result = run_program(request);
    // What --verbose says comes before the phases; nothing after it.
    const std::string said = result.err.substr(0, result.err.find("offscreen-bench:"));
    EXPECT_TRUE(has(said, "GL_RENDERER:  ")) << result.err;
    if (c.ignored) {
      ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.err.substr(said.size()),
                "offscreen-bench: cannot write to standard output: Broken pipe\n");
    } else {
      EXPECT_FALSE(result.exited) << "status " << result.exit_code << "\n" << result.err;
      EXPECT_EQ(result.signal, SIGPIPE) << result.err;
      EXPECT_EQ(result.err, said);
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.ppm", "b.ppm"}));
    expect_scene_file(dir / "a.ppm", "offscreen-bench");
    expect_scene_file(dir / "b.ppm", "offscreen-bench");
  }
}

// Reads a FIFO to its end in a thread of its own; opened without waiting, so
// that it never blocks a test whose writer fails before opening it.
class fifo_reader {
 public:
  explicit fifo_reader(const std::string& path, bool reads = true)
      : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (reads && fd_ >= 0) thread_ = std::thread([this] { drain(); });
  }
  ~fifo_reader() { finish(); }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // What arrived until the writer closed it, or until now.
  const std::string& finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return received_;
  }

 private:
  void drain() {
    bool opened = false;  // by a writer: end of file means something only then
    char chunk[65536];
    while (!stop_) {
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n > 0) {
        received_.append(chunk, static_cast<std::size_t>(n));
        opened = true;
      } else if (n == 0 && opened) {
        return;
      } else if (n == 0) {
        usleep(10000);
      }
    }
  }
  int fd_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::string received_;
};

// "ulimit -f": the limit must come back as the write error it is (EFBIG),
// not end the program with SIGXFSZ. Each file is reported and removed; a
// FIFO, which the limit does not bind, is still written, and so are the
// lines after it.
TEST_P(bench_program, a_file_size_limit_fails_each_file_and_the_run_goes_on) {
  temp_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fifo_reader reader(dir / "fifo");
  ASSERT_TRUE(reader.ok());
  run_request request = bench_request(dir, {"a.ppm", "fifo", "c.ppm"}, GetParam());
  request.in_child = [] {
    signal(SIGXFSZ, SIG_DFL);
    rlimit limit = {100 * 1024, 100 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  const run_result result = run_program(request);
  const std::string received = reader.finish();
  ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
  EXPECT_EQ(result.exit_code, 1);
  const std::string too_large = std::string(": ") + std::strerror(EFBIG) + "\n";
  EXPECT_EQ(result.err, "offscreen-bench: cannot write output file: a.ppm" + too_large +
                            "offscreen-bench: cannot write output file: c.ppm" + too_large);
  const parsed_output parsed = parse(result.out);
  ASSERT_TRUE(parsed.matches) << result.out;
  EXPECT_EQ(parsed.writes, write_lines({{0, "a.ppm"}, {1, "fifo"}, {2, "c.ppm"}}));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"fifo"});
  EXPECT_EQ(received.size(), 786470 + std::strlen("offscreen-bench"));
}

// A stop signal while the program waits on a FIFO whose reader has stalled:
// there is nothing to remove there, and the signal must end the program at
// once rather than wait for the reader.
TEST_P(bench_program, a_stop_signal_ends_a_write_to_a_stalled_reader) {
  temp_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fifo_reader stalled(dir / "fifo", false);
  ASSERT_TRUE(stalled.ok());
  run_request request = bench_request(dir, {"a.ppm", "fifo", "c.ppm"}, GetParam());
  // Should the signal not end it, the alarm does, and the test tells.
  request.in_child = [] {
    signal(SIGTERM, SIG_DFL);
    alarm(30);
  };
  std::thread stopper;
  const int reader_fd = stalled.fd();
  request.on_start = [&](int pid) {
    stopper = std::thread([pid, reader_fd] {
      // The pipe holds data once the program is writing to it; it then
      // fills up and the write waits.
      pollfd p = {reader_fd, POLLIN, 0};
      if (poll(&p, 1, 30000) > 0) usleep(200000);
      kill(pid, SIGTERM);
    });
  };
  const run_result result = run_program(request);
  stopper.join();
  EXPECT_FALSE(result.exited) << "exit status " << result.exit_code << "\n" << result.err;
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.ppm", "fifo"}));
  expect_scene_file(dir / "a.ppm", "offscreen-bench");
  struct stat st;
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Two runs writing the same path at once: each writes a complete file of its
// own, and the one left is one of them, never a mix.
TEST_P(bench_program, two_runs_to_one_path_leave_one_complete_image) {
  temp_dir dir;
  const std::string names[2] = {"first run", "the second run, named at more length"};
  run_result results[2];
  std::thread runs[2];
  for (int i = 0; i < 2; ++i)
    runs[i] = std::thread([&, i] { results[i] = run_bench(dir, {"shared.ppm"}, names[i]); });
  for (auto& t : runs) t.join();
  for (const run_result& r : results) {
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"shared.ppm"});
  const std::string file = read_file(dir / "shared.ppm");
  const bool first = file.size() == 786470 + names[0].size();
  expect_scene_file(dir / "shared.ppm", names[first ? 0 : 1]);
}

// A failing path of any length keeps the whole message, ": reason" last.
TEST_P(bench_program, a_very_long_failing_path_keeps_its_reason) {
  struct {
    std::size_t components;
    int error;
  } const cases[] = {{15, ENOENT}, {40, ENAMETOOLONG}};
  for (const auto& c : cases) {
    std::string path = "missing";
    for (std::size_t i = 0; i < c.components; ++i) path += "/" + std::string(250, 'x');
    SCOPED_TRACE(std::to_string(path.size()) + " characters");
    temp_dir dir;
    const run_result result = run_bench(dir, {path, "b.ppm"});
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err == "offscreen-bench: cannot open output file: " + path + ": " +
                                  std::strerror(c.error) + "\n")
        << result.err.size() << " bytes, ending in: "
        << result.err.substr(result.err.size() > 80 ? result.err.size() - 80 : 0);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"b.ppm"});
  }
}

// The lines that --verbose prints on the named back end, GL_RENDERER
// matching renderer: the back end, where it renders, and a real context's
// strings. Should the strings be asked of a GL library that has no context
// (libGL, which libglut depends on), there would be none to print.
std::string description_pattern(const std::string& backend, const std::string& renderer) {
  const std::string platform =
      backend == "osmesa" ? "OSMesa, Mesa's off-screen library, drawing straight into main memory "
                            "\\(no EGL, no device\\)"
                          : "EGL [0-9]+\\.[0-9]+ \\([^\n]+\\) on the surfaceless platform";
  return "Back end:     " + backend + "\n" + "Platform:     " + platform + "\n" +
         "GL_RENDERER:  " + renderer + "\n" +
         "GL_VERSION:   [0-9]+\\.[0-9]+ \\(Compatibility Profile\\) Mesa [^\n]+\n"
         "Scene:        spheres\n"
         "Size:         512x512\n";
}

const char* const llvmpipe_renderer = "llvmpipe \\(LLVM [^\n]+\\)";

// --verbose names what renders before the first banner: standard error
// joined to standard output shows its lines ahead of the phases, with the
// renderer that the driver setting chose.
TEST_P(bench_program, verbose_names_the_renderer_before_the_phases) {
  struct {
    const char* driver;  // GALLIUM_DRIVER, "" for Mesa's default
    const char* renderer;
  } const cases[] = {{"", llvmpipe_renderer}, {"softpipe", "softpipe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.driver ? c.driver : "default driver");
    temp_dir dir;
    run_request request = bench_request(dir, {"--verbose", "a.ppm"}, GetParam());
    if (*c.driver) request.set = {{"GALLIUM_DRIVER", c.driver}};
    request.in_child = [] { dup2(STDOUT_FILENO, STDERR_FILENO); };
    const run_result result = run_program(request);
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.out;
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_TRUE(std::regex_match(
        result.out, std::regex(description_pattern(GetParam(), c.renderer) + phases_pattern)))
        << result.out;
    expect_scene_file(dir / "a.ppm", "offscreen-bench");
  }
}

// Standard output is what scripts and the report read: --verbose adds to
// standard error only. The times differ from run to run, the rest may not.
TEST_P(bench_program, verbose_leaves_standard_output_as_it_was) {
  const auto times = [](const std::string& out) {
    return std::regex_replace(out, std::regex(" *[0-9]+\\.[0-9]{2} seconds"), " T seconds");
  };
  temp_dir plain_dir, verbose_dir;
  const run_result plain = run_bench(plain_dir, {"a.ppm", "b.ppm"});
  const run_result verbose = run_bench(verbose_dir, {"a.ppm", "--verbose", "b.ppm"});
  for (const run_result* r : {&plain, &verbose}) {
    ASSERT_TRUE(r->exited) << "signal " << r->signal << "\n" << r->err;
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_TRUE(parse(r->out).matches) << r->out;
  }
  EXPECT_EQ(times(verbose.out), times(plain.out));
  EXPECT_EQ(plain.err, "");
  EXPECT_TRUE(
      std::regex_match(verbose.err, std::regex(description_pattern(GetParam(), llvmpipe_renderer))))
      << verbose.err;
  for (const char* name : {"a.ppm", "b.ppm"})
    EXPECT_TRUE(read_file(verbose_dir / name) == read_file(plain_dir / name)) << name;
}

// ---- scenes and sizes -------------------------------------------------------------

// Every scene as the benchmark runs it, at a size of its own: the banners
// name the size, the four files are equal, of that size and show the
// scene, and --json names the scene and the size.
TEST_P(bench_program, every_scene_writes_four_equal_images_of_its_size) {
  struct {
    std::string scene;  // --scene; "cube" is mesh:cube.obj
    int width, height;
  } const cases[] = {{"spheres", 240, 160},
                     {"shaded", 512, 512},
                     {"fill", 100, 300},
                     {"draws", 256, 192},
                     {"cube", 320, 240}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    temp_dir dir;
    write_file(dir / "cube.obj", cube_obj_text());
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string scene = c.scene == "cube" ? "mesh:cube.obj" : c.scene;
    const run_result result = run_bench(dir, {"--scene=" + scene, "--size", size, "--json=run.json",
                                              "a.ppm", "b.ppm", "c.ppm", "d.ppm"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string sized = std::regex_replace(phases_pattern, std::regex("512x512"), size);
    EXPECT_TRUE(std::regex_match(result.out, std::regex(sized))) << result.out;
    const std::string first = read_file(dir / "a.ppm");
    for (const char* name : {"b.ppm", "c.ppm", "d.ppm"})
      EXPECT_TRUE(read_file(dir / name) == first) << name << " differs from a.ppm";
    const scene_probe_set set = probes_of(c.scene, c.width, c.height);
    const auto failures =
        failed_probes(sized_ppm_reader(first, c.width, c.height), set.probes, set.tolerance);
    EXPECT_TRUE(failures.empty()) << joined(failures);
    const nlohmann::json run = parsed_json(read_file(dir / "run.json"));
    EXPECT_EQ(run["scene"], scene);
    EXPECT_EQ(run["size"], size);
  }
}

// The defaults named are the defaults: the same lines (but the times) and
// the same files, byte for byte, as a run that names neither.
TEST_P(bench_program, the_default_scene_and_size_named_change_nothing) {
  const auto times = [](const std::string& out) {
    return std::regex_replace(out, std::regex(" *[0-9]+\\.[0-9]{2} seconds"), " T seconds");
  };
  temp_dir plain_dir, named_dir;
  const run_result plain = run_bench(plain_dir, {"a.ppm", "b.ppm"});
  const run_result named =
      run_bench(named_dir, {"--scene=spheres", "a.ppm", "--size=512x512", "b.ppm"});
  for (const run_result* r : {&plain, &named}) {
    ASSERT_TRUE(r->exited) << r->err;
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(r->err, "");
    EXPECT_TRUE(parse(r->out).matches) << r->out;
  }
  EXPECT_EQ(times(named.out), times(plain.out));
  for (const char* name : {"a.ppm", "b.ppm"}) {
    EXPECT_TRUE(read_file(named_dir / name) == read_file(plain_dir / name)) << name;
    expect_scene_file(plain_dir / name, "offscreen-bench");
  }
}

// What --scene, --size and a mesh refuse: a bad command line is status 2
// with the usage; a mesh that cannot be drawn, or slots too large for the
// memory, is status 1 with the reason, before any banner or file.
TEST_P(bench_program, bad_scenes_sizes_and_meshes_are_refused_before_rendering) {
  const std::string bounds = " (WxH, each side 16 to 8192, such as 1920x1080)";
  temp_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.obj").c_str(), 0600), 0);
  write_file(dir / "empty.obj", "");
  write_file(dir / "bad.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n");
  write_file(dir / "lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\n");
  const rlim_t gib = rlim_t(1) << 30;
  struct {
    std::vector<std::string> args;
    int exit_code;
    std::string error;     // after "offscreen-bench: "; for status 2 the usage follows
    rlim_t address_space;  // ulimit -v in bytes; 0 for none
  } const cases[] = {
      {{"--scene=spheres2"},
       2,
       "option '--scene': unknown scene 'spheres2' (spheres, shaded, fill, draws, mesh:FILE)",
       0},
      {{"--scene="}, 2, "option '--scene' needs a value (--list-scenes)", 0},
      {{"--scene=mesh:"}, 2, "option '--scene': 'mesh:' needs a file (mesh:FILE)", 0},
      {{"--scene=fill", "--scene=draws"}, 2, "option '--scene' given twice", 0},
      {{"--size=0x0"}, 2, "option '--size': size '0x0' out of bounds" + bounds, 0},
      {{"--size=15x16"}, 2, "option '--size': size '15x16' out of bounds" + bounds, 0},
      {{"--size=16x8193"}, 2, "option '--size': size '16x8193' out of bounds" + bounds, 0},
      {{"--size=99999999999x16"},
       2,
       "option '--size': size '99999999999x16' out of bounds" + bounds,
       0},
      {{"--size=512"}, 2, "option '--size': malformed size '512'" + bounds, 0},
      {{"--size=x512"}, 2, "option '--size': malformed size 'x512'" + bounds, 0},
      {{"--size=+64x64"}, 2, "option '--size': malformed size '+64x64'" + bounds, 0},
      {{"--size=64X64"}, 2, "option '--size': malformed size '64X64'" + bounds, 0},
      {{"--size=64x64x2"}, 2, "option '--size': malformed size '64x64x2'" + bounds, 0},
      {{"--size=64x64", "--size=32x32"}, 2, "option '--size' given twice", 0},
      {{"--list-scenes=xml"}, 2, "option '--list-scenes': unknown format 'xml' (text, json)", 0},
      {{"--list-scenes", "--scene=fill"}, 2, "option '--list-scenes' takes no '--scene'", 0},
      {{"--list-scenes", "a.ppm"},
       2,
       "option '--list-scenes' writes no image: unexpected path 'a.ppm'",
       0},
      {{"--scene=mesh:missing.obj", "a.ppm"}, 1, "mesh missing.obj: No such file or directory", 0},
      {{"--scene=mesh:fifo.obj", "a.ppm"}, 1, "mesh fifo.obj: not a regular file", 0},
      {{"--scene=mesh:.", "a.ppm"}, 1, "mesh .: a directory, not an OBJ file", 0},
      {{"--scene=mesh:empty.obj", "a.ppm"}, 1, "mesh empty.obj: empty file", 0},
      {{"--scene=mesh:bad.obj", "a.ppm"},
       1,
       "mesh bad.obj: a face with vertex index 7, out of range (3 vertices)",
       0},
      {{"--scene=mesh:lines.obj", "a.ppm"}, 1, "mesh lines.obj: no faces", 0},
      {{"--size=8192x8192", "a.ppm"},
       1,
       "cannot render 4 slots of 8192x8192: their buffers need " +
           std::string(GetParam() == "egl" ? "3072" : "2048") +
           " MiB, more than the address-space limit (ulimit -v) of 1024 MiB",
       gib},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " '" + arg + "'";
    SCOPED_TRACE(shown);
    std::vector<std::string> args = c.args;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve terabytes of address space for their shadow:
    // the program cannot start under an address-space limit.
    if (c.address_space != 0) continue;
#endif
    run_request request = bench_request(dir, args, GetParam());
    const rlim_t limit = c.address_space;
    if (limit != 0)
      request.in_child = [limit] {
        const rlimit l = {limit, limit};
        setrlimit(RLIMIT_AS, &l);
      };
    const run_result result = run_program(request);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, "");
    const std::string message = "offscreen-bench: " + c.error + "\n";
    if (c.exit_code == 2)
      EXPECT_EQ(result.err.substr(0, message.size() + 7), message + "usage: ");
    else
      EXPECT_EQ(result.err, message);
    EXPECT_NE(access((dir / "a.ppm").c_str(), F_OK), 0) << "an image was written";
  }
}

TEST(bench_command_line, list_scenes_names_every_scene_as_text_and_json) {
  temp_dir dir;
  const run_result text = run_program(bench_request(dir, {"--list-scenes"}));
  const run_result json = run_program(bench_request(dir, {"--list-scenes=json"}));
  for (const run_result* r : {&text, &json}) {
    ASSERT_TRUE(r->exited) << r->err;
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(r->err, "");
  }
  const nlohmann::json document = parsed_json(json.out);
  std::vector<std::string> names;
  for (const nlohmann::json& s : document["scenes"]) {
    names.push_back(s["name"]);
    EXPECT_TRUE(has(text.out, s["name"].get<std::string>() + " ")) << text.out;
    EXPECT_TRUE(has(text.out, s["setup"].get<std::string>())) << text.out;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"spheres", "shaded", "fill", "draws", "mesh:FILE"}));
  EXPECT_EQ(document["size"]["default"], "512x512");
  EXPECT_EQ(document["size"]["max_side"], 8192);
  EXPECT_EQ(document["mesh"]["max_triangles"], 1000000);
  EXPECT_TRUE(dir.entries().empty());
}

// ---- EGL devices ------------------------------------------------------------------

// The benchmark on the egl back end with the given arguments (options and
// paths) and environment.
run_result run_egl(const temp_dir& dir, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& env = {}) {
  run_request request = bench_request(dir, args, "egl");
  for (const auto& setting : env) request.set.push_back(setting);
  return run_program(request);
}

// The devices as --list-devices=json gives them; fails the test when it
// cannot.
nlohmann::json listed_devices(const std::vector<std::pair<std::string, std::string>>& env = {}) {
  temp_dir dir;
  const run_result result = run_egl(dir, {"--list-devices=json"}, env);
  EXPECT_TRUE(result.exited && result.exit_code == 0) << result.err;
  const nlohmann::json document = parsed_json(result.out);
  if (!document.is_object() || !document["devices"].is_array()) {
    ADD_FAILURE() << result.out;
    return nlohmann::json::array();
  }
  return document["devices"];
}

// The index of the first software device in the listing, or -1.
int software_index(const nlohmann::json& devices) {
  for (const nlohmann::json& d : devices)
    if (d["software"] == true) return d["index"].get<int>();
  return -1;
}

class egl_device : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!backend_built("egl")) GTEST_SKIP() << "the egl back end is not built";
  }
};

// This machine's EGL lists Mesa's software device and no other: no GPU, no
// DRM node. Each line of the text names what the JSON holds.
TEST_F(egl_device, the_listing_shows_the_software_device_as_text_and_json) {
  const nlohmann::json devices = listed_devices();
  ASSERT_EQ(devices.size(), 1u) << devices.dump();
  const nlohmann::json& d = devices[0];
  EXPECT_EQ(d["index"], 0);
  EXPECT_EQ(d["software"], true);
  EXPECT_TRUE(d["primary_node"].is_null());
  EXPECT_TRUE(d["render_node"].is_null());
  EXPECT_TRUE(d["pci_bus"].is_null());
  EXPECT_TRUE(d["cuda_device"].is_null());
  EXPECT_TRUE(d["context_error"].is_null()) << d["context_error"];
  ASSERT_TRUE(d["gl_renderer"].is_string() && d["gl_version"].is_string() &&
              d["gl_vendor"].is_string());
  const std::string renderer = d["gl_renderer"];
  EXPECT_TRUE(renderer.rfind("llvmpipe", 0) == 0 || renderer.rfind("softpipe", 0) == 0) << renderer;
  EXPECT_TRUE(has(d["gl_version"].get<std::string>(), "Compatibility Profile")) << d["gl_version"];

  temp_dir dir;
  const run_result text = run_egl(dir, {"--list-devices"});
  ASSERT_TRUE(text.exited);
  EXPECT_EQ(text.exit_code, 0);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.out, "device 0: nodes -; software; vendor " + d["gl_vendor"].get<std::string>() +
                          "; renderer " + renderer + "; GL " + d["gl_version"].get<std::string>() +
                          "\n");
  EXPECT_TRUE(dir.entries().empty());
}

// The device path renders what the surfaceless path renders, on the same
// rasteriser: the same lines, and the same bytes in every slot's file,
// which carry the scene.
TEST_F(egl_device, software_and_its_index_render_the_surfaceless_paths_images) {
  const int index = software_index(listed_devices());
  ASSERT_GE(index, 0) << "no software device listed";
  const std::vector<std::string> four_paths = {"a.ppm", "b.ppm", "c.ppm", "d.ppm"};
  std::string reference;
  for (const std::string& device :
       {std::string(), std::string("software"), std::to_string(index)}) {
    SCOPED_TRACE(device.empty() ? "no --device" : "--device=" + device);
    temp_dir dir;
    std::vector<std::string> args = four_paths;
    if (!device.empty()) args.insert(args.begin(), "--device=" + device);
    const run_result result = run_egl(dir, args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    const parsed_output parsed = parse(result.out);
    ASSERT_TRUE(parsed.matches) << result.out;
    EXPECT_EQ(parsed.writes, write_lines({{0, "a.ppm"}, {1, "b.ppm"}, {2, "c.ppm"}, {3, "d.ppm"}}));
    ASSERT_EQ(dir.entries(), four_paths);
    if (reference.empty()) {
      expect_scene_file(dir / "a.ppm", "offscreen-bench");
      reference = read_file(dir / "a.ppm");
    }
    for (const std::string& name : four_paths)
      EXPECT_TRUE(read_file(dir / name) == reference) << name << " differs";
  }
}

// --verbose names the device that rendered, by its index, kind and nodes,
// whichever way it was chosen.
TEST_F(egl_device, verbose_names_the_device) {
  const int index = software_index(listed_devices());
  ASSERT_GE(index, 0) << "no software device listed";
  for (const std::string& device : {std::string("software"), std::to_string(index)}) {
    SCOPED_TRACE("--device=" + device);
    temp_dir dir;
    const run_result result = run_egl(dir, {"--verbose", "--device=" + device});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(parse(result.out).matches) << result.out;
    EXPECT_TRUE(std::regex_match(
        result.err, std::regex("Back end:     egl\n"
                               "Platform:     EGL [0-9]+\\.[0-9]+ \\([^\n]+\\) on EGL device " +
                               std::to_string(index) +
                               " \\(software, nodes -\\)\n"
                               "GL_RENDERER:  (llvmpipe|softpipe)[^\n]*\n"
                               "GL_VERSION:   [^\n]+\n"
                               "Scene:        spheres\n"
                               "Size:         512x512\n")))
        << result.err;
  }
}

// A device that is not there: the message names what was asked for and
// lists the devices there are; nothing is rendered or written. A FIFO named
// as the node is only looked at, never opened (which would wait for a
// writer).
TEST_F(egl_device, a_device_that_is_not_there_is_named_with_the_devices_there_are) {
  const std::string listed = " (EGL devices: 0 software, nodes -)\n";
  temp_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct {
    std::string given, reason;
  } const cases[] = {
      {"1", "the EGL lists no device of that index"},
      {"18446744073709551616", "the EGL lists no device of that index"},
      {dir / "renderD128", "no EGL device has this DRM node"},
      {"/dev/dri/../dri/renderD128", "no EGL device has this DRM node"},
      {dir / "fifo", "no EGL device has this DRM node"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    temp_dir out;
    const run_result result = run_egl(out, {"--device=" + c.given, "a.ppm"});
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "offscreen-bench: cannot render on EGL device " + c.given + ": " + c.reason + listed);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(out.entries().empty());
  }
}

// GL on Vulkan: Mesa's zink over the CPU's Vulkan device (lavapipe), which
// it takes only when told that software will do. Where this Mesa has no
// zink or no lavapipe, the listing says why, and the test skips with it
// (fails, where OFFSCREEN_REQUIRE_ZINK=1 says that zink must render).
// Where it has them, both paths render the scene, and --verbose must name
// zink as the renderer of the run's own contexts.
// The environment that asks Mesa for zink on lavapipe, the Vulkan loader's
// runtime directory in runtime.
std::vector<std::pair<std::string, std::string>> zink_environment(const temp_dir& runtime) {
  return {{"GALLIUM_DRIVER", "zink"},
          {"LIBGL_ALWAYS_SOFTWARE", "1"},
          {"XDG_RUNTIME_DIR", runtime.path()}};
}

// The software device as the listing under zink gives it, with its index;
// "" in why where zink renders there, otherwise why not.
nlohmann::json zink_device(const temp_dir& runtime, int& index, std::string& why) {
  const nlohmann::json devices = listed_devices(zink_environment(runtime));
  index = software_index(devices);
  if (index < 0) {
    why = "no software device listed: " + devices.dump();
    return nullptr;
  }
  const nlohmann::json& d = devices[static_cast<std::size_t>(index)];
  why = d["context_error"].is_null()
            ? ""
            : "zink does not render here: " + d["context_error"].get<std::string>();
  return d;
}

TEST_F(egl_device, renders_on_zink_where_mesa_has_it) {
  temp_dir runtime;  // for the Vulkan loader, which wants one
  const auto zink = zink_environment(runtime);
  int index = -1;
  std::string why;
  const nlohmann::json d = zink_device(runtime, index, why);
  ASSERT_GE(index, 0) << why;
  if (!why.empty()) {
    if (zink_required()) FAIL() << why << " (OFFSCREEN_REQUIRE_ZINK=1)";
    GTEST_SKIP() << why;
  }
  const std::string renderer = d["gl_renderer"];
  ASSERT_EQ(renderer.rfind("zink", 0), 0u) << "not zink: " << renderer;

  for (const std::string& device : {std::string(), std::to_string(index)}) {
    SCOPED_TRACE(device.empty() ? "surfaceless platform" : "device " + device);
    temp_dir dir;
    std::vector<std::string> args = {"--verbose", "a.ppm"};
    if (!device.empty()) args.insert(args.begin(), "--device=" + device);
    const run_result result = run_egl(dir, args, zink);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // Mesa and the Vulkan loader may say things of their own.
    EXPECT_FALSE(has(result.err, "offscreen-bench:")) << result.err;
    EXPECT_TRUE(has(result.err, "\nGL_RENDERER:  zink")) << result.err;
    const parsed_output parsed = parse(result.out);
    ASSERT_TRUE(parsed.matches) << result.out;
    expect_scene_file(dir / "a.ppm", "offscreen-bench");
  }
}

// Every scene on zink where it renders (else skipped, or failed under
// OFFSCREEN_REQUIRE_ZINK=1, as above): GL on Vulkan draws each scene's
// probes, the four slots alike.
TEST_F(egl_device, every_scene_renders_on_zink_where_mesa_has_it) {
  temp_dir runtime;
  const auto zink = zink_environment(runtime);
  int index = -1;
  std::string why;
  zink_device(runtime, index, why);
  ASSERT_GE(index, 0) << why;
  if (!why.empty()) {
    if (zink_required()) FAIL() << why << " (OFFSCREEN_REQUIRE_ZINK=1)";
    GTEST_SKIP() << why;
  }
  for (const std::string scene : {"spheres", "shaded", "fill", "draws", "cube"}) {
    SCOPED_TRACE(scene);
    temp_dir dir;
    write_file(dir / "cube.obj", cube_obj_text());
    const run_result result =
        run_egl(dir,
                {"--verbose", "--scene=" + (scene == "cube" ? "mesh:cube.obj" : scene),
                 "--size=256x192", "a.ppm", "d.ppm", "b.ppm", "c.ppm"},
                zink);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(has(result.err, "\nGL_RENDERER:  zink")) << result.err;
    const std::string first = read_file(dir / "a.ppm");
    for (const char* name : {"b.ppm", "c.ppm", "d.ppm"})
      EXPECT_TRUE(read_file(dir / name) == first) << name;
    const scene_probe_set set = probes_of(scene, 256, 192);
    const auto failures =
        failed_probes(sized_ppm_reader(first, 256, 192), set.probes, set.tolerance);
    EXPECT_TRUE(failures.empty()) << joined(failures);
  }
}

// The device options on the command line: what is refused before anything
// is loaded (status 2, with the usage), and that nothing is written then.
TEST_F(egl_device, device_options_and_their_errors) {
  const std::string usage =
      "usage: offscreen-bench [--backend=NAME] [--device=DEVICE] [--scene=NAME] [--size=WxH] "
      "[--verbose] [--json=FILE] [--single-thread-only] [--cycles=N] [--] "
      "[SLOT0.ppm [SLOT1.ppm [SLOT2.ppm [SLOT3.ppm]]]]\n"
      "       offscreen-bench --list-devices[=json]\n"
      "       offscreen-bench --list-scenes[=json]\n"
      "Try 'offscreen-bench --help' for more information.\n";
  const bool osmesa = backend_built("osmesa");
  const bool osmesa_default = built_backends()[0] == "osmesa";
  const std::string value_needed =
      "option '--device' needs a value (an index, a DRM node or 'software')";
  struct {
    bool applies;
    std::vector<std::string> args;  // after argv[0]; no --backend unless here
    std::string error;              // after "offscreen-bench: "
  } const cases[] = {
      {true, {"--backend=egl", "--device="}, value_needed},
      {true, {"--backend=egl", "a.ppm", "--device"}, value_needed},
      {true, {"--backend=egl", "--device", ""}, value_needed},
      {true,
       {"--backend=egl", "--device=card0"},
       "option '--device': 'card0' is not an EGL device index, a DRM node path or 'software'"},
      {true,
       {"--backend=egl", "--device=-1"},
       "option '--device': '-1' is not an EGL device index, a DRM node path or 'software'"},
      {true,
       {"--backend=egl", "--device=Software"},
       "option '--device': 'Software' is not an EGL device index, a DRM node path or "
       "'software'"},
      {true, {"--backend=egl", "--device=0", "--device=0"}, "option '--device' given twice"},
      {osmesa,
       {"--backend=osmesa", "--device=software", "a.ppm"},
       "option '--device' is for the egl back end, not osmesa"},
      {osmesa_default,
       {"--device=0", "a.ppm"},
       "option '--device' is for the egl back end, not osmesa (the default): add "
       "--backend=egl"},
      {true, {"--list-devices=xml"}, "option '--list-devices': unknown format 'xml' (text, json)"},
      {true,
       {"--list-devices", "a.ppm"},
       "option '--list-devices' writes no image: unexpected path 'a.ppm'"},
      {true, {"--list-devices", "--device=0"}, "option '--list-devices' takes no '--device'"},
      {true, {"--list-devices", "--list-devices=json"}, "option '--list-devices' given twice"},
      {true, {"--list-devices=json", "--list-devices=json"}, "option '--list-devices' given twice"},
      {osmesa,
       {"--backend=osmesa", "--list-devices"},
       "option '--list-devices' is for the egl back end, not osmesa"},
  };
  for (const auto& c : cases) {
    if (!c.applies) continue;
    std::string shown;
    for (const std::string& arg : c.args) shown += " '" + arg + "'";
    SCOPED_TRACE(shown);
    temp_dir dir;
    const run_result result = run_program(bench_request(dir, c.args));
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "offscreen-bench: " + c.error + "\n" + usage);
    EXPECT_TRUE(dir.entries().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(backends, bench_program, ::testing::ValuesIn(built_backends()),
                         backend_name());

std::string joined_backends() {
  std::string text;
  for (const std::string& name : built_backends()) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The command line itself: what is printed, how it ends, and that nothing is
// rendered or written when it is refused.
TEST(bench_command_line, options_and_their_errors) {
  const std::string usage =
      "usage: offscreen-bench [--backend=NAME] [--device=DEVICE] [--scene=NAME] [--size=WxH] "
      "[--verbose] [--json=FILE] [--single-thread-only] [--cycles=N] [--] "
      "[SLOT0.ppm [SLOT1.ppm [SLOT2.ppm [SLOT3.ppm]]]]\n"
      "       offscreen-bench --list-devices[=json]\n"
      "       offscreen-bench --list-scenes[=json]\n";
  const std::string try_help = "Try 'offscreen-bench --help' for more information.\n";
  const std::string built = joined_backends();
  struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start;  // the start of stdout
    std::string err;        // all of stderr
  } const cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"a.ppm", "--help"}, 0, usage, ""},
      {{"--version"}, 0, "offscreen-bench ", ""},
      {{"--verbose", "--help"}, 0, usage, ""},
      {{"--version", "--verbose"}, 0, "offscreen-bench ", ""},
      {{"--frobnicate", "a.ppm"},
       2,
       "",
       "offscreen-bench: unknown option '--frobnicate' (options: --backend=NAME, "
       "--device=DEVICE, --list-devices, --scene=NAME, --size=WxH, --list-scenes, --verbose, "
       "--json=FILE, --single-thread-only, --cycles=N, --help, --version, --)\n" +
           usage + try_help},
      {{"-x"},
       2,
       "",
       "offscreen-bench: unknown option '-x' (options: --backend=NAME, --device=DEVICE, "
       "--list-devices, --scene=NAME, --size=WxH, --list-scenes, --verbose, --json=FILE, "
       "--single-thread-only, --cycles=N, --help, --version, --)\n" +
           usage + try_help},
      {{"--verbose=yes"},
       2,
       "",
       "offscreen-bench: option '--verbose' takes no value\n" + usage + try_help},
      {{"--single-thread-only", "--json=a.json"},
       2,
       "",
       "offscreen-bench: option '--single-thread-only' takes no '--json'\n" + usage + try_help},
      {{"--list-scenes", "--single-thread-only"},
       2,
       "",
       "offscreen-bench: option '--list-scenes' takes no '--single-thread-only'\n" + usage +
           try_help},
      {{"--cycles=2", "a.ppm"},
       2,
       "",
       "offscreen-bench: option '--cycles' needs '--single-thread-only'\n" + usage + try_help},
      {{"--single-thread-only", "--cycles=0"},
       2,
       "",
       "offscreen-bench: option '--cycles': '0' is not a number of cycles from 1 to 4\n" + usage +
           try_help},
      {{"--single-thread-only", "--cycles=44"},
       2,
       "",
       "offscreen-bench: option '--cycles': '44' is not a number of cycles from 1 to 4\n" + usage +
           try_help},
      {{"--single-thread-only", "--cycles=2", "--json=a.json"},
       2,
       "",
       "offscreen-bench: option '--single-thread-only' takes no '--json'\n" + usage + try_help},
      // getopt_long's conventions, as in the other two commands: -h, and
      // abbreviations that name one option alone.
      {{"-h"}, 0, usage, ""},
      {{"--vers"}, 0, "offscreen-bench ", ""},
      {{"--ver"},
       2,
       "",
       "offscreen-bench: unknown option '--ver' (options: --backend=NAME, --device=DEVICE, "
       "--list-devices, --scene=NAME, --size=WxH, --list-scenes, --verbose, --json=FILE, "
       "--single-thread-only, --cycles=N, --help, --version, --)\n" +
           usage + try_help},
      {{"-a.ppm"},
       2,
       "",
       "offscreen-bench: unknown option '-a.ppm' (options: --backend=NAME, --device=DEVICE, "
       "--list-devices, --scene=NAME, --size=WxH, --list-scenes, --verbose, --json=FILE, "
       "--single-thread-only, --cycles=N, --help, --version, --)\n" +
           usage + try_help},
      {{"--backend=vulkan", "a.ppm"},
       2,
       "",
       "offscreen-bench: unknown back end 'vulkan' (built: " + built + ")\n" + usage + try_help},
      {{"a.ppm", "--backend", "soft"},
       2,
       "",
       "offscreen-bench: unknown back end 'soft' (built: " + built + ")\n" + usage + try_help},
      {{"--backend"},
       2,
       "",
       "offscreen-bench: option '--backend' needs a value (built: " + built + ")\n" + usage +
           try_help},
      {{"--backend=" + built_backends()[0], "--backend=" + built_backends()[0]},
       2,
       "",
       "offscreen-bench: option '--backend' given twice\n" + usage + try_help},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    temp_dir dir;
    const run_result result = run_program(bench_request(dir, c.args));
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start) << result.out;
    if (c.out_start.empty()) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(dir.entries().empty()) << "a refused or informational run wrote a file";
  }
}

TEST(bench_command_line, help_lists_the_built_back_ends_with_the_default_marked) {
  temp_dir dir;
  const run_result result = run_program(bench_request(dir, {"--help"}));
  ASSERT_TRUE(result.exited);
  const auto built = built_backends();
  for (std::size_t i = 0; i < built.size(); ++i) {
    const std::string line = "\n  " + built[i] + (i == 0 ? " *" : "  ");
    EXPECT_NE(result.out.find(line), std::string::npos) << built[i] << "\n" << result.out;
  }
  EXPECT_NE(result.out.find("Exit status: 0"), std::string::npos);
  EXPECT_NE(result.out.find("\n  --verbose "), std::string::npos) << result.out;
}

}  // namespace
