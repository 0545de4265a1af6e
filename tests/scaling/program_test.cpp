// offscreen-bench-scaling as a user runs it: a small real run with every
// export, and workers that fail, crash, hang or alter an image (through the
// fault library, which the workers inherit), each named, with every worker
// stopped and nothing left behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "backends.h"
#include "common/clock.h"
#include "process.h"
#include "process/child.h"
#include "refused_meshes.h"
#include "run_checked.h"
#include "strict_json.h"
#include "svg_marks.h"
#include "text.h"

namespace {

using nlohmann::json;
using settings_list = std::vector<std::pair<std::string, std::string>>;

// The processes that were left to this test, as their subreaper, by a
// program that ended before them; they are killed and reaped here.
int leftovers() {
  std::vector<pid_t> found;
  const std::string self = std::to_string(getpid());
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* e = readdir(proc)) {
      std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      const std::size_t paren = line.rfind(')');
      if (paren == std::string::npos) continue;
      std::istringstream fields(line.substr(paren + 2));
      std::string state, ppid;
      fields >> state >> ppid;
      if (ppid == self) found.push_back(static_cast<pid_t>(std::stoi(e->d_name)));
    }
    closedir(proc);
  }
  for (pid_t pid : found) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return static_cast<int>(found.size());
}

class scaling_program : public ::testing::Test {
 protected:
  // Orphans come to this process, where leftovers() finds them.
  static void SetUpTestSuite() { prctl(PR_SET_CHILD_SUBREAPER, 1); }

  temp_dir work;  // the exports
  temp_dir tmp;   // the command's TMPDIR, which it must leave empty

  run_request request(const std::vector<std::string>& args, settings_list faults = {}) {
    run_request r;
    r.program = OFFSCREEN_BENCH_SCALING;
    r.argv = {"offscreen-bench-scaling"};
    r.argv.insert(r.argv.end(), args.begin(), args.end());
    r.unset = {"DISPLAY", "WAYLAND_DISPLAY", "GALLIUM_DRIVER", "LP_NUM_THREADS", "LD_PRELOAD"};
    r.set = {{"TMPDIR", tmp.path()}};
    if (!faults.empty()) preload_faults(r, std::move(faults), work / "tally");
    return r;
  }

  run_result scaling(const std::vector<std::string>& args, settings_list faults = {}) {
    return run_program(request(args, std::move(faults)));
  }

  // The command, with two worker processes and these options, sent sig once
  // its workers hang at their second image; how it ended.
  process::child_result signalled_while_hung(const std::vector<std::string>& args, int sig) {
    std::vector<std::string> all = {
        "--backend", built_backends()[0], "--modes", "processes", "--workers",
        "2",         "--images",          "2",       "--runs",    "1"};
    all.insert(all.end(), args.begin(), args.end());
    const run_request r = request(all, {{"FAULT_IMAGE", "2"}, {"FAULT_IMAGE_EFFECT", "hang"}});
    process::child_options options;
    options.program = r.program;
    options.argv = r.argv;
    for (const auto& [name, value] : r.set) options.env.push_back({name, value});
    options.env.push_back({"GALLIUM_DRIVER", ""});
    process::child c;
    if (!c.start(options)) {
      ADD_FAILURE() << "cannot start it: " << c.result().start_error;
      return c.result();
    }
    // Long enough for the workers to hang at their second image.
    process::wait_for({&c}, common::monotonic_seconds() + 1.5);
    if (!c.running()) {
      ADD_FAILURE() << "it ended before its workers hung: " << c.result().err;
      return c.result();
    }
    kill(c.pid(), sig);
    const double until = common::monotonic_seconds() + 10;
    while (c.running() && common::monotonic_seconds() < until) process::wait_for({&c}, until);
    EXPECT_TRUE(c.done());
    return c.result();
  }

  void expect_nothing_left() {
    EXPECT_EQ(leftovers(), 0) << "processes left behind";
    EXPECT_TRUE(tmp.entries().empty()) << tmp.entries()[0];
  }
};

json read_json(const std::string& path) {
  SCOPED_TRACE(path);
  return parsed_json(read_file(path));
}

TEST_F(scaling_program, a_small_run_with_every_export) {
  const std::vector<std::string> backends = built_backends();
  const run_result r =
      scaling({"--workers", "1,2", "--images", "2", "--runs", "1", "--json", work / "s.json",
               "--csv", work / "s.csv", "--markdown", work / "s.md", "--svg", work / "chart.svg"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(has(without_progress(r.err), "offscreen-bench-scaling:")) << r.err;
  EXPECT_FALSE(has(r.err, "\033[K")) << "progress shown in place where stderr is no terminal";
  for (const std::string& b : backends)
    EXPECT_TRUE(has(r.out, "\n" + b + ", unchanged environment\n")) << r.out;
  // K = 2 of both modes: images per second, range, speed-up, efficiency,
  // first image.
  const std::string mode = " +[0-9.]+ +[0-9.]+ … [0-9.]+ +[0-9.]+ +[0-9]+% +[0-9.]+ ms";
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\n    2" + mode + mode + "\n"))) << r.out;

  const json doc = read_json(work / "s.json");
  EXPECT_EQ(doc["images_agree"], true);
  ASSERT_EQ(doc["points"].size(), backends.size() * 4);
  for (const json& p : doc["points"]) {
    SCOPED_TRACE(p["backend"].get<std::string>() + " " + p["mode"].get<std::string>() +
                 " K=" + std::to_string(p["workers"].get<int>()));
    ASSERT_EQ(p["runs"].size(), 1u);
    const json& workers = p["runs"][0]["workers"];
    ASSERT_EQ(workers.size(), p["workers"].get<std::size_t>());
    double last_end = 0;
    for (const json& w : workers) {
      // Each worker waits for the common start, and renders one image after
      // the other.
      EXPECT_GE(w["first_image"]["start_ns"][0].get<long long>(), 0);
      const json& images = w["images"];
      ASSERT_EQ(images["end_ns"].size(), 2u);
      EXPECT_GE(images["start_ns"][0].get<long long>(), 0);
      EXPECT_GE(images["start_ns"][1], images["end_ns"][0]);
      EXPECT_GT(images["end_ns"][1], images["start_ns"][1]);
      EXPECT_EQ(images["differing_pixels"], json::array({0, 0}));
      last_end = std::max(last_end, images["end_ns"][1].get<double>() * 1e-9);
    }
    EXPECT_NEAR(p["runs"][0]["images_per_second"].get<double>(),
                2.0 * p["workers"].get<double>() / last_end, 1e-3);
  }
  for (const json& c : doc["configurations"]) EXPECT_NE(c["gl_renderer"], "");

  EXPECT_EQ(occurrences(read_file(work / "s.csv"), "\r\n"), 1 + backends.size() * 2 * (1 + 2));
  EXPECT_TRUE(has(read_file(work / "s.md"), "](chart.svg)"));
  const svg_reading svg = read_svg_file(work / "chart.svg");
  ASSERT_TRUE(svg.parsed) << svg.error;
  // A marker per point, of each back end's own shape.
  EXPECT_EQ(svg.count("circle.measured") + svg.count("polygon.measured"),
            static_cast<int>(backends.size() * 4));
  EXPECT_EQ(svg.count("path.ideal"), static_cast<int>(backends.size() * 2));
  expect_nothing_left();
}

// Two processes of two threads each: four workers, each with its own
// number, in the text, the JSON and the chart, against 1x1.
TEST_F(scaling_program, a_hybrid_run_of_two_processes_of_two_threads) {
  const std::string backend = built_backends()[0];
  const run_result r =
      scaling({"--backend", backend, "--workers", "1x1,2x2", "--images", "2", "--runs", "1",
               "--json", work / "s.json", "--svg", work / "chart.svg"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::string figures = " +[0-9.]+ +[0-9.]+ … [0-9.]+ +[0-9.]+ +[0-9]+% +[0-9.]+ ms";
  EXPECT_TRUE(
      std::regex_search(r.out, std::regex("\n       hybrid\n    PxT      K .*\n    1x1      1" +
                                          figures + "\n    2x2      4" + figures + "\n")))
      << r.out;
  const json doc = read_json(work / "s.json");
  ASSERT_EQ(doc["points"].size(), 2u);
  const json& p = doc["points"][1];
  EXPECT_EQ(p["mode"], "hybrid");
  EXPECT_EQ(p["processes"], 2);
  EXPECT_EQ(p["threads"], 2);
  std::vector<int> numbers;
  for (const json& w : p["runs"][0]["workers"]) {
    numbers.push_back(w["worker"].get<int>());
    EXPECT_EQ(w["images"]["differing_pixels"], json::array({0, 0}));
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_TRUE(p["speedup"].is_number());
  const svg_reading svg = read_svg_file(work / "chart.svg");
  ASSERT_TRUE(svg.parsed) << svg.error;
  EXPECT_EQ(svg.count("circle.measured-hybrid") + svg.count("polygon.measured-hybrid"), 2);
  expect_nothing_left();
}

// A small search within its budget: a recommendation with the command that
// measures it again, which runs as it stands and measures that point.
TEST_F(scaling_program, recommends_within_its_budget_and_the_command_reproduces_it) {
  const std::string backend = built_backends()[0];
  const run_result r = scaling({"--backend", backend, "--recommend", "--budget", "6", "--images",
                                "2", "--json", work / "r.json"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\nRecommendation (--recommend): ")) << r.out;
  const json doc = read_json(work / "r.json");
  const json& found = doc["recommendation"];
  ASSERT_TRUE(found["recommended"].is_object()) << found;
  // That the search ends within its budget is held on a clock of its own
  // (search_test.cpp): here a run on a loaded machine may take longer than
  // the search predicted from the runs before it.
  EXPECT_GT(found["seconds"].get<double>(), 0);
  EXPECT_FALSE(doc["points"].empty());
  // The search starts no run that it predicts would end after the budget;
  // a machine that slows down during the last run can still carry the
  // search past it, by no more than that run took.
  double longest = 0;
  for (const json& p : doc["points"]) {
    EXPECT_TRUE(p["search"]["eligible"].get<bool>());
    for (const json& run : p["runs"]) longest = std::max(longest, run["seconds"].get<double>());
  }
  EXPECT_LE(found["seconds"].get<double>(), 6 + longest);
  const std::string command = found["command"];
  EXPECT_TRUE(has(r.out, "  Reproduce:                  " + command + "\n")) << r.out;
  // The other back ends built here were not asked for, and it says so.
  for (const std::string& other : built_backends()) {
    if (other == backend) continue;
    EXPECT_TRUE(has(r.out, "  Not measured:               " + other +
                               ", a back end built here: this answer is for " + backend + " alone"))
        << r.out;
  }
  const std::string name = "offscreen-bench-scaling ";
  ASSERT_EQ(command.rfind(name, 0), 0u) << command;

  run_request again = request({});
  again.program = "/bin/sh";
  again.argv = {"sh", "-c", "exec \"$0\" " + command.substr(name.size()), OFFSCREEN_BENCH_SCALING};
  const run_result repeated = run_program(again);
  ASSERT_TRUE(repeated.exited) << repeated.err;
  EXPECT_EQ(repeated.exit_code, 0) << repeated.err;
  const std::string recommended = found["recommended"]["name"];
  // "osmesa, hybrid, 2x1, LP_NUM_THREADS=1": its configuration's table, and
  // nothing of the search.
  const std::string label = recommended.substr(recommended.rfind(", ") + 2);
  EXPECT_TRUE(has(repeated.out, "\n" + backend + ", " + label + "\n")) << repeated.out;
  EXPECT_FALSE(has(repeated.out, "Recommendation")) << repeated.out;
  expect_nothing_left();
}

// A budget too short to compare two points gives a recommendation that
// says plainly it is one measurement, on stderr and in the text; whenever
// the budget ended before the best were told apart, the text says that as
// the JSON does. Which of these holds depends on how fast the machine
// measures: each is checked against what the JSON says was measured.
TEST_F(scaling_program, a_budget_too_short_to_compare_says_so) {
  const run_result r = scaling({"--backend", built_backends()[0], "--recommend", "--budget", "1",
                                "--images", "1", "--json", work / "r.json"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const json doc = read_json(work / "r.json");
  const json& found = doc["recommendation"];
  std::size_t compared = 0;
  for (const json& p : doc["points"]) compared += p["runs"].size() >= 2;
  const bool too_little = compared < 2;
  EXPECT_EQ(found["too_little_measured"], too_little);
  EXPECT_EQ(has(r.err, "offscreen-bench-scaling: warning: the budget of 1 s measured "), too_little)
      << r.err;
  EXPECT_EQ(has(r.out, "\n  Warning:                    the budget of 1 s measured "), too_little)
      << r.out;
  EXPECT_EQ(has(r.out, "the budget ended before the best were told apart"),
            found["budget_ended"].get<bool>() && !found["told_apart"].get<bool>())
      << r.out;
  if (doc["points"].size() == 1) {
    EXPECT_TRUE(has(r.out, "(the only point measured)")) << r.out;
  }
  expect_nothing_left();
}

// Configurations of two scenes: each is searched apart, its
// recommendation its own scene's, each scene's rate at the other's best
// shape said where it was measured, with its interval, in the text, the
// JSON, the Markdown and the page, and the workers render each scene at its
// size (every image equal to the lone worker's).
TEST_F(scaling_program, recommends_per_scene_and_says_how_far_apart_their_best_are) {
  const std::string backend = built_backends()[0];
  const run_result r = scaling({"--backend", backend, "--recommend", "--budget", "8", "--images",
                                "2", "--config", "scene=fill size=64x64", "--json", work / "r.json",
                                "--markdown", work / "r.md", "--html", work / "r.html"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\nPer scene (each searched apart")) << r.out;
  EXPECT_TRUE(has(r.out, "\n  spheres 512x512:  ")) << r.out;
  EXPECT_TRUE(has(r.out, "\n  fill 64x64:  ")) << r.out;
  const std::string markdown = read_file(work / "r.md");
  EXPECT_TRUE(has(markdown, "\n### Per scene\n\neach searched apart")) << markdown;
  EXPECT_TRUE(has(markdown, "\n- **spheres 512x512:** ")) << markdown;
  EXPECT_TRUE(has(markdown, "\n- **fill 64x64:** ")) << markdown;
  const std::string html = read_file(work / "r.html");
  EXPECT_TRUE(has(html, "<h3>Per scene</h3>")) << html;
  EXPECT_TRUE(has(html, "<dt>fill 64x64</dt>")) << html;
  // Each share measured at another's best carries its interval wherever
  // the text says it, in every format alike.
  const std::regex share("at (spheres 512x512|fill 64x64)'s best \\([^)]*\\): ([0-9.]+%)"
                         "( \\(95% interval [0-9.]+% … [0-9.]+%\\)| \\(no interval: a point of "
                         "one run\\))? of the images/s of its own fastest");
  for (std::sregex_iterator m(r.out.begin(), r.out.end(), share), end; m != end; ++m) {
    SCOPED_TRACE(m->str());
    EXPECT_TRUE((*m)[3].matched || (*m)[2] == "100.0%") << "a share without its interval";
    EXPECT_TRUE(has(markdown, m->str())) << markdown;
    std::string escaped = m->str();  // as the page writes the apostrophe
    escaped.replace(escaped.find('\''), 1, "&#39;");
    EXPECT_TRUE(has(html, escaped)) << html;
  }
  const json doc = read_json(work / "r.json");
  const json& per_scene = doc["recommendation"]["per_scene"];
  ASSERT_EQ(per_scene.size(), 2u) << per_scene;
  EXPECT_EQ(per_scene[0]["scene"], "spheres");
  EXPECT_EQ(per_scene[1]["scene"], "fill");
  EXPECT_EQ(per_scene[1]["size"], "64x64");
  for (std::size_t s = 0; s < 2; ++s) {
    ASSERT_TRUE(per_scene[s]["recommended"].is_object()) << per_scene[s];
    const std::size_t point = per_scene[s]["recommended"]["point"].get<std::size_t>() - 1;
    const std::size_t config = doc["points"][point]["configuration"].get<std::size_t>() - 1;
    EXPECT_EQ(doc["configurations"][config]["scene"], per_scene[s]["scene"]);
    // At its own best, a scene renders its own fastest's rate or near it.
    const json& own = per_scene[s]["at_recommended_shape_of"][s]["share_of_fastest"];
    ASSERT_TRUE(own.is_number()) << per_scene[s];
    EXPECT_GT(own.get<double>(), 0);
    for (const json& other : per_scene[s]["at_recommended_shape_of"]) {
      const json& interval = other["share_interval"];
      if (!other["share_of_fastest"].is_number()) {
        EXPECT_TRUE(interval.is_null()) << other;
        continue;
      }
      if (interval.is_null()) continue;  // a point of one run
      ASSERT_EQ(interval.size(), 2u) << other;
      EXPECT_LE(interval[0].get<double>(), other["share_of_fastest"].get<double>()) << other;
      EXPECT_GE(interval[1].get<double>(), other["share_of_fastest"].get<double>()) << other;
    }
  }
  for (const json& p : doc["points"])
    for (const json& run : p["runs"])
      for (const json& w : run["workers"])
        for (const json& d : w["images"]["differing_pixels"]) EXPECT_EQ(d, 0) << p["name"];
  expect_nothing_left();
}

// With a latency limit that nothing meets, the search measures and says so,
// with exit status 1.
TEST_F(scaling_program, a_latency_limit_that_nothing_meets) {
  const run_result r = scaling({"--backend", built_backends()[0], "--recommend", "--budget", "2",
                                "--max-latency", "0.001", "--images", "1"});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(has(r.out, "  Recommended:                none: no point measured kept its median "
                         "image under 0.001 ms (--max-latency)"))
      << r.out;
  EXPECT_TRUE(has(r.err, "offscreen-bench-scaling: no configuration to recommend")) << r.err;
  expect_nothing_left();
}

struct failure_case {
  const char* what;
  std::vector<std::string> args;  // BACKEND stands for the back end
  settings_list faults;
  const char* message;  // a regular expression, BACKEND likewise
};

std::string with_backend(std::string text, const std::string& backend) {
  for (std::size_t at; (at = text.find("BACKEND")) != std::string::npos;)
    text.replace(at, 7, backend);
  return text;
}

// Each failure ends the command at once, naming what failed, with no
// figures and no export, every worker stopped and nothing left.
TEST_F(scaling_program, a_worker_that_fails_crashes_or_hangs_is_named) {
  const failure_case cases[] = {
      {"a setting that the back end refuses",
       {"--config", "backend=BACKEND GALLIUM_DRIVER=bogus", "--workers", "1"},
       {},
       "BACKEND, GALLIUM_DRIVER=bogus: the lone worker that makes the reference image "
       "exited with status 1; its standard error:"},
      {"a slot that cannot be created",
       {"--modes", "threads", "--workers", "2"},
       {{"FAULT_FUNCTION", "malloc"}, {"FAULT_CALL", "2"}},
       "BACKEND, threads, K=2, unchanged environment, run 1 of 1: worker 2 failed: cannot "
       "allocate the buffer of slot 1: Cannot allocate memory"},
      // A crash says where, with the stack of the thread that crashed
      // (the fault library's frame on top of the back end's), for a crash
      // that is seen once and cannot be made again.
      {"a worker that crashes",
       {"--modes", "processes", "--workers", "1"},
       {{"FAULT_IMAGE", "2"}, {"FAULT_IMAGE_EFFECT", "crash"}},
       "BACKEND, processes, K=1, unchanged environment, run 1 of 1: worker 1 was killed by "
       "signal 11 \\(Segmentation fault\\) before its images were done; its standard error:\n"
       "    offscreen-bench-scaling: worker 1 died of signal 11 \\(Segmentation fault\\) in the "
       "thread of worker 1; its stack:\n(    .*\n)*    [^\n]*libfault_inject\\.so\\(.*\n"
       "    [^\n]*offscreen-bench-backend-BACKEND\\.so\\("},
      {"a thread that crashes",
       {"--modes", "threads", "--workers", "2"},
       {{"FAULT_IMAGE", "3"}, {"FAULT_IMAGE_EFFECT", "crash"}},
       "BACKEND, threads, K=2, unchanged environment, run 1 of 1: the process of workers 1 to 2 "
       "was killed by signal 11 \\(Segmentation fault\\) before its images were done; its "
       "standard error:\n    offscreen-bench-scaling: the process of workers 1 to 2 died of "
       "signal 11 \\(Segmentation fault\\) in the thread of worker [12]; its stack:\n"},
      {"a thread that hangs",
       {"--modes", "threads", "--workers", "2", "--timeout", "2"},
       {{"FAULT_IMAGE", "2"}, {"FAULT_IMAGE_EFFECT", "hang"}},
       "BACKEND, threads, K=2, unchanged environment, run 1 of 1: worker [12] did not "
       "finish its first image within the time limit of 2 s \\(--timeout\\); every worker "
       "was stopped"},
      {"a process that hangs",
       {"--modes", "processes", "--workers", "1", "--timeout", "2"},
       {{"FAULT_IMAGE", "2"}, {"FAULT_IMAGE_EFFECT", "hang"}},
       "BACKEND, processes, K=1, unchanged environment, run 1 of 1: worker 1 did not finish "
       "its 2 images within the time limit of 2 s \\(--timeout\\); every worker was stopped"},
  };
  for (const std::string& backend : built_backends()) {
    for (const failure_case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " with " + backend);
      std::vector<std::string> args = {"--backends", backend, "--images", "2",
                                       "--runs",     "1",     "--json",   work / "never.json"};
      for (const std::string& a : c.args) args.push_back(with_backend(a, backend));
      const run_result r = scaling(args, c.faults);
      ASSERT_TRUE(r.exited) << r.err;
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_TRUE(std::regex_search(
          r.err, std::regex("offscreen-bench-scaling: " + with_backend(c.message, backend))))
          << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(work.entries().empty() || work.entries() == std::vector<std::string>{"tally"})
          << work.entries()[0];
      expect_nothing_left();
    }
  }
}

// A limit under which Mesa would crash or hang is refused by the worker
// before it loads anything of Mesa, with the reason.
TEST_F(scaling_program, a_limit_mesa_cannot_run_under_is_refused) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer cannot start under an address-space limit";
#endif
  for (const std::string& backend : built_backends()) {
    SCOPED_TRACE(backend);
    run_request r = request({"--backends", backend, "--workers", "1", "--runs", "1"});
    r.set.push_back({"LP_NUM_THREADS", "4"});
    r.in_child = [] {
      const rlim_t mib = 1 << 20;
      const rlimit stack = {8 * mib, 8 * mib}, space = {600 * mib, 600 * mib};
      if (setrlimit(RLIMIT_STACK, &stack) != 0 || setrlimit(RLIMIT_AS, &space) != 0) _exit(125);
    };
    const run_result result = run_program(r);
    ASSERT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_TRUE(
        has(result.err, "offscreen-bench-scaling: " + backend +
                            ", unchanged environment: the lone worker that makes the reference "
                            "image exited with status 1; its standard error:\n    "
                            "offscreen-bench-scaling: cannot render under an address-space limit "
                            "of 600 MiB (ulimit -v)"))
        << result.err;
    expect_nothing_left();
  }
}

// Every image of every worker is checked: one pixel of one image is
// reported with its point, run, worker and count, the figures still
// printed and the exit status 1.
TEST_F(scaling_program, an_altered_image_is_caught) {
  for (const std::string& backend : built_backends()) {
    SCOPED_TRACE(backend);
    const run_result r = scaling({"--backends", backend, "--workers", "1,2", "--images", "2",
                                  "--runs", "1", "--json", work / "s.json"},
                                 {{"FAULT_IMAGE", "2"}, {"FAULT_IMAGE_EFFECT", "alter"}});
    ASSERT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exit_code, 1);
    // Each worker process alters its second image: a lone worker's first
    // image after its first, one thread's first image of two.
    const std::string prefix = "offscreen-bench-scaling: " + backend + ", ";
    for (const std::string line :
         {"threads, K=1, unchanged environment, run 1 of 1: worker 1: image 1 of 2 differs "
          "from the lone worker's image in 1 pixel\n",
          "processes, K=2, unchanged environment, run 1 of 1: worker 2: image 1 of 2 "
          "differs from the lone worker's image in 1 pixel\n"})
      EXPECT_TRUE(has(r.err, prefix + line)) << r.err;
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex(prefix + "threads, K=2, unchanged environment, run 1 of 1: worker "
                                   "[12]: the first image differs from the lone worker's "
                                   "image in 1 pixel\n")))
        << r.err;
    EXPECT_TRUE(has(r.err, "images differ from their lone worker's")) << r.err;
    EXPECT_TRUE(has(r.out, backend + ", unchanged environment")) << r.out;
    EXPECT_EQ(read_json(work / "s.json")["images_agree"], false);
    expect_nothing_left();
  }
}

TEST_F(scaling_program, an_interrupt_stops_every_worker) {
  const process::child_result result = signalled_while_hung({}, SIGINT);
  EXPECT_FALSE(result.exited) << result.err;
  EXPECT_EQ(result.signal, SIGINT) << result.err;
  EXPECT_TRUE(has(result.err, "offscreen-bench-scaling: interrupted")) << result.err;
  expect_nothing_left();
}

// A file size limit (ulimit -f) fails the export that it cuts short instead
// of ending the command by SIGXFSZ, and leaves no temporary file.
TEST_F(scaling_program, a_file_size_limit_fails_the_export_and_leaves_nothing) {
  run_request r = request({"--backends", built_backends()[0], "--modes", "threads", "--workers",
                           "1", "--images", "1", "--runs", "1", "--json", work / "s.json"});
  r.in_child = [] {
    const rlimit limit = {1024, 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  };
  const run_result result = run_program(r);
  ASSERT_TRUE(result.exited) << "ended by signal " << result.signal;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(without_progress(result.err),
            "offscreen-bench-scaling: cannot write " + work / "s.json" + ": File too large\n");
  EXPECT_EQ(work.entries(), std::vector<std::string>{});
  expect_nothing_left();
}

// Killed outright while its workers run (SIGKILL, as the OOM killer kills),
// the command leaves no temporary export: none is made before its content.
TEST_F(scaling_program, killed_while_it_measures_it_leaves_no_temporary_export) {
  write_file(work / "s.json", "old");
  const process::child_result result =
      signalled_while_hung({"--json", work / "s.json", "--svg", work / "chart.svg"}, SIGKILL);
  EXPECT_EQ(result.signal, SIGKILL);
  for (const std::string& entry : work.entries())
    EXPECT_TRUE(entry == "s.json" || entry == "tally") << entry << " was left";
  EXPECT_EQ(read_file(work / "s.json"), "old");
  leftovers();  // the workers, which die with it
}

// A path that names a descriptor of the caller's is written through it, at
// its position, after the text: the file that standard output appends to
// keeps what it held.
TEST_F(scaling_program, an_export_to_standard_output_follows_the_text) {
  const std::string log = work / "out.log";
  write_file(log, "before\n");
  run_request r =
      request({"--backends", built_backends()[0], "--modes", "threads", "--workers", "1",
               "--images", "1", "--runs", "1", "--json", "/dev/stdout", "--csv", log});
  r.argv.insert(r.argv.begin(), {"sh", "-c", "exec \"$0\" \"$@\" >> '" + log + "'"});
  r.argv[3] = r.program;  // $0, in place of the command's own argv[0]
  r.program = "/bin/sh";
  struct stat before;
  ASSERT_EQ(stat(log.c_str(), &before), 0);
  const run_result result = run_program(r);
  ASSERT_TRUE(result.exited);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  struct stat after;
  ASSERT_EQ(stat(log.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
  const std::string content = read_file(log);
  const std::size_t json_at = content.find("\n{\n"), csv_at = content.find("\nbackend,");
  ASSERT_NE(json_at, std::string::npos) << content;
  ASSERT_NE(csv_at, std::string::npos) << content;
  EXPECT_EQ(content.rfind("before\n", 0), 0u) << content;
  EXPECT_TRUE(has(content.substr(0, json_at), ", unchanged environment\n")) << content;
  EXPECT_TRUE(json::accept(content.substr(json_at + 1, csv_at - json_at))) << content;
  EXPECT_EQ(occurrences(content.substr(csv_at + 1), "\r\n"), 2u) << content;
  expect_nothing_left();
}

// On a terminal the point being measured is shown, and cleared at the end;
// standard output, a file here, gets none of it.
TEST_F(scaling_program, shows_progress_on_a_terminal) {
  const run_request r = request({"--backends", built_backends()[0], "--modes", "threads",
                                 "--workers", "1", "--images", "1", "--runs", "2"});
  const std::string out_path = work / "stdout";
  // The request's settings apply on the terminal; the variables that it
  // unsets are left as they are.
  const run_result t = run_on_terminal(r.program, r.argv, r.set, out_path);
  const std::string& shown = t.out;
  EXPECT_TRUE(t.exited && t.exit_code == 0) << shown;
  EXPECT_TRUE(has(shown, "reference image 1 of 1: ")) << shown;
  EXPECT_TRUE(has(shown, "run 2 of 2, point 1 of 1: " + built_backends()[0] +
                             ", threads, K=1, unchanged environment"))
      << shown;
  EXPECT_EQ(shown.substr(shown.size() - 4), "\r\033[K");
  EXPECT_FALSE(has(read_file(out_path), "run 1 of 2"));
}

// The device of each configuration, in the text and the JSON: the DEVICE,
// and where the lone worker found it; the workers render on it too, or an
// index that is not there would not fail them.
TEST_F(scaling_program, names_the_device_of_each_configuration) {
  if (!backend_built("egl")) GTEST_SKIP() << "the egl back end is not built";
  const run_result r =
      scaling({"--backend", "egl", "--device", "software", "--config", "device=0 A=1", "--modes",
               "threads", "--workers", "1", "--images", "1", "--runs", "1", "--json",
               work / "s.json", "--csv", work / "s.csv"});
  ASSERT_TRUE(r.exited) << r.err;
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(has(r.out, "\negl, device=software\n  Device:   software: EGL device 0 (software, "
                         "nodes -)\n  Renderer: "))
      << r.out;
  EXPECT_TRUE(has(r.out, "\negl, device=0 A=1\n  Device:   0: EGL device 0 (software, nodes -)\n"))
      << r.out;
  const json doc = read_json(work / "s.json");
  ASSERT_EQ(doc["configurations"].size(), 2u);
  EXPECT_EQ(doc["configurations"][0]["device"]["given"], "software");
  EXPECT_EQ(doc["configurations"][0]["device"]["index"], 0);
  EXPECT_EQ(doc["configurations"][0]["device"]["software"], true);
  EXPECT_EQ(doc["configurations"][1]["device"]["given"], "0");
  EXPECT_EQ(doc["points"][1]["device"], "0");
  EXPECT_TRUE(has(read_file(work / "s.csv"), ",software\r\n"));

  const run_result missing = scaling({"--backend", "egl", "--config", "device=7", "--modes",
                                      "threads", "--workers", "1", "--images", "1", "--runs", "1"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_TRUE(has(missing.err, "egl, device=7: the lone worker that makes the reference image "))
      << missing.err;
  EXPECT_TRUE(has(missing.err, "cannot render on EGL device 7: the EGL lists no device of that "
                               "index (EGL devices: 0 software, nodes -)"))
      << missing.err;
  expect_nothing_left();
}

// A mesh that no worker could draw is refused before any worker starts, in
// the benchmark's own words, naming the configuration: no export is
// written.
TEST_F(scaling_program, a_scene_that_cannot_be_drawn_is_refused_before_any_run) {
  const std::string backend = built_backends()[0];
  for (const refused_mesh& c : refused_meshes(work)) {
    SCOPED_TRACE(c.path);
    const std::string settings = "scene=mesh:" + c.path;
    const run_result r = scaling({"--backend", backend, "--workers", "1", "--runs", "1", "--config",
                                  settings, "--json", work / "r.json"});
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "offscreen-bench-scaling: " + backend + ", " + settings + ": " + c.message);
    EXPECT_TRUE(has(r.err, "\nusage: offscreen-bench-scaling [--backend NAME]...")) << r.err;
    EXPECT_FALSE(std::filesystem::exists(work / "r.json"));
    expect_nothing_left();
  }
}

TEST_F(scaling_program, a_bad_command_line_is_refused_with_the_usage) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--workers", "0"}, "invalid worker count '0' (use 1 to 256"},
      {{"--backends", "vulkan"}, "unknown back end 'vulkan'"},
      {{"--json", work / "x", "--csv", work / "./x"}, "name the same file"},
      {{"--json", work / "x\x1b[2J", "--csv", work / "./x\x1b[2J"}, "x^[[2J' name the same file"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(error);
    const run_result r = scaling(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err.rfind("offscreen-bench-scaling: ", 0), 0u) << r.err;
    EXPECT_TRUE(has(r.err, error)) << r.err;
    EXPECT_TRUE(has(r.err, "\nusage: offscreen-bench-scaling [--backend NAME]...")) << r.err;
    EXPECT_TRUE(has(r.err, "Try 'offscreen-bench-scaling --help' for more information.\n"));
    EXPECT_EQ(control_characters(r.err), "") << r.err;
    EXPECT_EQ(r.out, "");
  }
  const run_result help = scaling({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(has(help.out, "  --workers LIST")) << help.out;
}

}  // namespace
