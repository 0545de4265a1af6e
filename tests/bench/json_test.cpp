// offscreen-bench --json FILE: the run's timings as a script reads them,
// consistent with each other and with the phases, written whole wherever
// the path leads, and nothing at all when the run or the path fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends.h"
#include "bench_request.h"
#include "process.h"
#include "strict_json.h"

namespace {

// The parameter is the name of the back end, which run_bench passes on with every request.
class bench_json : public ::testing::TestWithParam<std::string> {
 protected:
  run_result run_bench(const temp_dir& dir, const std::vector<std::string>& args) {
    return run_program(bench_request(dir, args, GetParam()));
  }
};

// The lines of a run without --json, the runtimes blanked out.
std::string without_runtimes(const std::string& out) {
  // Static, so the expression is compiled once and reused by later calls.
  static const std::regex runtime("[0-9]+\\.[0-9]{2} seconds");
  return std::regex_replace(out, runtime, "T seconds");
}

using json = nlohmann::json;

// Every way in which a document's records can disagree with each other:
// each failure names the record.
void expect_consistent(const json& doc, const std::string& backend) {
  EXPECT_EQ(doc["format"], "offscreen-bench run");
  EXPECT_EQ(doc["format_version"], 1);
  EXPECT_EQ(doc["backend"], backend);
  for (const char* key : {"platform", "gl_renderer", "gl_version"})
    EXPECT_FALSE(doc[key].get<std::string>().empty()) << key;
  EXPECT_TRUE(doc["device"].is_null());
  const json& single = doc["phases"]["single_thread"];
  const json& multi = doc["phases"]["multithreaded"];
  for (const json* p : {&single, &multi}) {
    EXPECT_LT((*p)["start_ns"].get<long long>(), (*p)["end_ns"].get<long long>());
    EXPECT_EQ((*p)["ns"].get<long long>(),
              (*p)["end_ns"].get<long long>() - (*p)["start_ns"].get<long long>());
    // The process's CPU clock: it runs while the phase renders, and its
    // reading at the start includes the context's setup before it.
    EXPECT_LT(0, (*p)["cpu_start_ns"].get<long long>());
    EXPECT_LT((*p)["cpu_start_ns"].get<long long>(), (*p)["cpu_end_ns"].get<long long>());
    EXPECT_EQ((*p)["cpu_ns"].get<long long>(),
              (*p)["cpu_end_ns"].get<long long>() - (*p)["cpu_start_ns"].get<long long>());
  }
  EXPECT_LE(single["end_ns"].get<long long>(), multi["start_ns"].get<long long>());
  EXPECT_LE(single["cpu_end_ns"].get<long long>(), multi["cpu_start_ns"].get<long long>());

  const json& images = doc["images"];
  ASSERT_EQ(images.size(), 32u);
  std::map<std::string, std::map<int, std::vector<int>>> indices;  // phase, slot: indices
  long long previous_end = 0, previous_cpu_end = single["cpu_start_ns"];
  for (std::size_t i = 0; i < images.size(); ++i) {
    const json& image = images[i];
    SCOPED_TRACE("image " + std::to_string(i) + ": " + image.dump());
    const std::string phase = image["phase"];
    const bool in_single = phase == "single_thread";
    ASSERT_TRUE(in_single || phase == "multithreaded");
    EXPECT_EQ(in_single, i < 16) << "the single-thread phase's images come first";
    const json& p = in_single ? single : multi;
    const long long start = image["start_ns"], end = image["end_ns"];
    EXPECT_LT(start, end);
    EXPECT_LE(p["start_ns"].get<long long>(), start);
    EXPECT_LE(end, p["end_ns"].get<long long>());
    const int slot = image["slot"], index = image["index"];
    indices[phase][slot].push_back(index);
    EXPECT_EQ(image["thread"], in_single ? "main" : "worker");
    EXPECT_EQ(image["first_use"].get<bool>(), in_single && index == 0);
    if (in_single) {
      EXPECT_EQ(slot, static_cast<int>(i % 4)) << "the slots take turns";
      EXPECT_LE(previous_end, start) << "one thread renders one image after another";
      previous_end = end;
      // One image after another on the CPU clock too, within the phase's
      // readings: the phase's CPU time is at least the sum of its images'.
      const long long cpu_start = image["cpu_start_ns"], cpu_end = image["cpu_end_ns"];
      EXPECT_LT(cpu_start, cpu_end);
      EXPECT_LE(previous_cpu_end, cpu_start);
      EXPECT_LE(cpu_end, single["cpu_end_ns"].get<long long>());
      previous_cpu_end = cpu_end;
    } else {
      // Four render at once on one process's clock: no image has its own.
      EXPECT_FALSE(image.contains("cpu_start_ns") || image.contains("cpu_end_ns"));
    }
  }
  for (const char* phase : {"single_thread", "multithreaded"})
    for (int slot = 0; slot < 4; ++slot)
      EXPECT_EQ(indices[phase][slot], (std::vector<int>{0, 1, 2, 3})) << phase << " " << slot;
}

TEST_P(bench_json, records_every_image_and_leaves_standard_output_as_it_was) {
  // Separate directories, so that the listing below shows only what the run with --json wrote.
  temp_dir plain_dir, dir;
  const run_result plain = run_bench(plain_dir, {"a.ppm"});
  const run_result result = run_bench(dir, {"--json", "run.json", "a.ppm"});
  ASSERT_TRUE(result.exited) << result.err;
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(without_runtimes(result.out), without_runtimes(plain.out));
  // The exact listing also shows that no temporary file stays behind.
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.ppm", "run.json"}));
  expect_consistent(parsed_json(read_file(dir / "run.json")), GetParam());
}

// The images as the slowdown preload saw them, in the order they ended:
// the thread, and the process's CPU clock when the image was bound and when
// it was done.
struct preloaded_image {
  bool main;
  long long cpu_bound, cpu_end;
};

std::vector<preloaded_image> preloaded_images(const std::string& log) {
  std::vector<preloaded_image> found;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind, thread;
    long long context, first, bound, end, done, cpu_bound, cpu_end;
    if (fields >> kind >> thread >> context >> first >> bound >> end >> done >> cpu_bound >>
            cpu_end &&
        kind == "image")
      found.push_back({thread == "main", cpu_bound, cpu_end});
  }
  return found;
}

// The CPU readings are the process's CPU clock, read around each image: the
// preload reads that clock itself when an image is bound and when it is
// done, and the benchmark's readings enclose the preload's, image by image
// in the single-thread phase and all of the workers' in the multithreaded
// one. A reading of another clock (the monotonic one, a thread's own) or
// taken in the wrong place falls outside.
TEST_P(bench_json, the_cpu_readings_enclose_the_process_clock_around_each_image) {
  temp_dir dir;
  run_request request = bench_request(dir, {"--json=run.json", "a.ppm"}, GetParam());
  request.unset.erase(std::remove(request.unset.begin(), request.unset.end(), "LD_PRELOAD"),
                      request.unset.end());
  // The preload sits ahead of a sanitizer's runtime, which it does not need.
  const char* asan = std::getenv("ASAN_OPTIONS");
  request.set = {{"LD_PRELOAD", SLOWDOWN_LIBRARY},
                 {"SLOWDOWN_LOG", dir / "slowdown.log"},
                 {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                      (asan != nullptr && *asan != '\0' ? ":" : "") +
                                      "verify_asan_link_order=0"}};
  const run_result result = run_program(request);
  ASSERT_TRUE(result.exited) << result.err;
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const json doc = parsed_json(read_file(dir / "run.json"));
  expect_consistent(doc, GetParam());
  const std::vector<preloaded_image> seen = preloaded_images(read_file(dir / "slowdown.log"));
  std::vector<preloaded_image> main, workers;
  for (const preloaded_image& image : seen) (image.main ? main : workers).push_back(image);
  // The back end may bind and finish a context once more after the phases
  // (asking its GL strings): the phases' images come first.
  ASSERT_GE(main.size(), 16u);
  ASSERT_EQ(workers.size(), 16u);
  for (std::size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE("single-thread image " + std::to_string(i));
    const json& image = doc["images"][i];
    EXPECT_LE(image["cpu_start_ns"].get<long long>(), main[i].cpu_bound);
    EXPECT_LE(main[i].cpu_bound, main[i].cpu_end);
    EXPECT_LE(main[i].cpu_end, image["cpu_end_ns"].get<long long>());
  }
  const json& multi = doc["phases"]["multithreaded"];
  for (const preloaded_image& image : workers) {
    EXPECT_LE(multi["cpu_start_ns"].get<long long>(), image.cpu_bound);
    EXPECT_LE(image.cpu_end, multi["cpu_end_ns"].get<long long>());
  }
}

// A FIFO and a device are written directly; a full device fails the run,
// and a FIFO gets the whole document.
TEST_P(bench_json, a_fifo_gets_the_document_and_a_full_device_fails_the_run) {
  temp_dir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The document fits in the pipe's buffer: read once the run is over.
  const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const run_result result = run_bench(dir, {"--json=fifo"});
  std::string received;
  char chunk[65536];
  ssize_t n;
  while ((n = read(reader, chunk, sizeof chunk)) > 0) received.append(chunk, n);
  close(reader);
  ASSERT_TRUE(result.exited) << result.err;
  EXPECT_EQ(result.exit_code, 0) << result.err;
  expect_consistent(parsed_json(received), GetParam());

  if (!make_char_device(dir / "full", 1, 7))
    GTEST_SKIP() << "the full device case needs root, to make the device (mknod)";
  const run_result full = run_bench(dir, {"--json", "full"});
  ASSERT_TRUE(full.exited) << full.err;
  EXPECT_EQ(full.exit_code, 1);
  EXPECT_EQ(full.err,
            std::string("offscreen-bench: cannot write full: ") + std::strerror(ENOSPC) + "\n");
  EXPECT_TRUE(S_ISCHR(mode_of(dir / "full")));
}

// A path that cannot be written fails before anything is rendered; a run
// that fails later (an image) leaves no document behind, not even a part.
TEST_P(bench_json, an_unusable_path_or_a_failed_run_leaves_no_document) {
  // The first two cases fail on the JSON path itself, so standard output stays empty. In the third
  // that path is good but the image's directory is missing: the phases run, the image fails, and
  // run.json must be gone from the listing.
  struct {
    std::vector<std::string> args;
    std::string err;
    bool rendered;  // the phases ran
    std::vector<std::string> left;
  } const cases[] = {
      {{"--json=missing/run.json"},
       std::string("offscreen-bench: cannot create missing/run.json: ") + std::strerror(ENOENT) +
           "\n",
       false,
       {}},
      {{"--json=sub"},
       std::string("offscreen-bench: cannot create sub: ") + std::strerror(EISDIR) + "\n",
       false,
       {"sub"}},
      {{"--json=run.json", "missing/a.ppm"},
       std::string("offscreen-bench: cannot open output file: missing/a.ppm: ") +
           std::strerror(ENOENT) + "\n",
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    temp_dir dir;
    // Only this case needs a directory in the way of the document; it must still be there
    // afterwards.
    if (c.args.front() == "--json=sub") {
      ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    }
    const run_result result = run_bench(dir, c.args);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.err);
    // Output is expected exactly when the phases ran, so both sides are compared as booleans.
    EXPECT_EQ(result.out.empty(), !c.rendered) << result.out;
    EXPECT_EQ(dir.entries(), c.left);
  }
}

// A file's content, "" where there is none (yet, or any more).
std::string content_if_any(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether process pid has ended (a zombie that is not reaped yet counts).
bool has_ended(int pid) {
  const std::string stat = content_if_any("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t end = stat.rfind(')');
  return end == std::string::npos || stat.compare(end, 3, ") Z") == 0;
}

// A stop signal while the document waits on a FIFO whose reader has
// stalled, its pipe full: it ends the program at once, by that signal, as it
// ends an image's write. The flag of the handlers kept the write waiting,
// and the run ended with 0 once the reader went on.
TEST_P(bench_json, a_stop_signal_ends_the_write_to_a_stalled_reader) {
  for (const int stop : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(stop));
    temp_dir dir;
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The test is the reader, and fills the pipe so that the first byte of
    // the document waits.
    const int pipe_fd = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe_fd, 0);
    const std::string filling(4096, 'x');
    while (write(pipe_fd, filling.data(), filling.size()) > 0) {
    }
    run_request request = bench_request(dir, {"--json=fifo"}, GetParam());
    const std::string out_path = dir / "out";
    // Standard output to a file, where the test sees the last line come;
    // should the signal not end the program, the alarm does, and the test
    // tells.
    request.in_child = [&out_path, stop] {
      const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) dup2(out, 1);
      signal(stop, SIG_DFL);
      alarm(120);
    };
    std::thread stopper;
    bool ended_by_signal_alone = false;
    request.on_start = [&](int pid) {
      stopper = std::thread([&, pid] {
        using namespace std::chrono;
        const auto patience = steady_clock::now() + seconds(90);
        // "all done." comes just before the document.
        while (steady_clock::now() < patience && !has_ended(pid) &&
               content_if_any(out_path).find("all done.") == std::string::npos)
          std::this_thread::sleep_for(milliseconds(50));
        std::this_thread::sleep_for(milliseconds(300));
        kill(pid, stop);
        const auto grace = steady_clock::now() + seconds(20);
        while (steady_clock::now() < grace && !has_ended(pid))
          std::this_thread::sleep_for(milliseconds(50));
        ended_by_signal_alone = has_ended(pid);
        // The reader goes on, so that a program that waited can finish.
        char chunk[65536];
        while (!has_ended(pid)) {
          if (read(pipe_fd, chunk, sizeof chunk) <= 0)
            std::this_thread::sleep_for(milliseconds(20));
        }
      });
    };
    const run_result result = run_program(request);
    stopper.join();
    close(pipe_fd);
    EXPECT_TRUE(ended_by_signal_alone) << "the program went on waiting for the reader";
    EXPECT_FALSE(result.exited) << "exit status " << result.exit_code << "\n" << result.err;
    EXPECT_EQ(result.signal, stop);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"fifo", "out"}));
  }
}

// Runs each bench_json test once per back end that was built.
INSTANTIATE_TEST_SUITE_P(backends, bench_json, ::testing::ValuesIn(built_backends()),
                         backend_name());

// --json's mistakes are the command line's: nothing is rendered.
TEST(bench_json_command_line, refuses_what_cannot_be_meant) {
  const std::string usage_tail = "Try 'offscreen-bench --help' for more information.\n";
  // Two of the cases name one file twice, once spelled alike and once as './b' and 'b'. The clash
  // must be found although the directory is empty and neither file exists yet.
  struct {
    std::vector<std::string> args;
    std::string complaint;
  } const cases[] = {
      {{"--json"}, "option '--json' needs a value (a file)"},
      {{"--json="}, "option '--json' needs a value (a file)"},
      {{"--json=a", "--json=b"}, "option '--json' given twice"},
      {{"--json=a.ppm", "a.ppm"}, "--json and the image of slot 0 name the same file 'a.ppm'"},
      {{"--json=./b", "a.ppm", "b"}, "--json './b' and the image of slot 1 'b' name the same file"},
      {{"--list-devices", "--json=a"}, "option '--list-devices' takes no '--json'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    temp_dir dir;
    const run_result result = run_program(bench_request(dir, c.args));
    ASSERT_TRUE(result.exited);
    // Status 2 marks a refused command line, as against 1 for a run that started and failed.
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the usage text that follows unchecked.
    EXPECT_EQ(result.err.rfind("offscreen-bench: " + c.complaint + "\n", 0), 0u) << result.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
  }
}

}  // namespace
