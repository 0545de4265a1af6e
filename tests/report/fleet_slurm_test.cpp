// offscreen-bench-fleet through a real Slurm cluster, the one that
// .ci/slurm-cluster starts on this machine (SLURM_CONF and
// OFFSCREEN_SLURM_STATE in the environment): every node gathered and
// compared; a node slowed by the task prolog named odd; a drained node and a
// node whose job fails reported by name while the others are compared;
// SIGINT cancelling every job. Without a cluster the tests skip, or fail
// where OFFSCREEN_REQUIRE_SLURM=1 says that one must be there.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "strict_json.h"
#include "text.h"

namespace {

const std::string fleet = OFFSCREEN_BENCH_FLEET;
const std::string report = OFFSCREEN_BENCH_REPORT;
const std::string slowdown = SLOWDOWN_LIBRARY;

run_result run_tool(const std::vector<std::string>& argv) {
  run_request request;
  request.program = "/usr/bin/" + argv[0];
  request.argv = argv;
  return run_program(request);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Why no cluster can be used, or "".
std::string no_cluster() {
  if (std::getenv("SLURM_CONF") == nullptr || std::getenv("OFFSCREEN_SLURM_STATE") == nullptr)
    return "no Slurm cluster: run the tests through .ci/slurm-cluster run -- ctest ...";
  const run_result r = run_tool({"sinfo", "--noheader", "--Node", "--format", "%N"});
  if (!r.exited || r.exit_code != 0) return "sinfo fails: " + r.err;
  if (lines_of(r.out).size() < 3) return "the cluster has fewer than 3 nodes";
  return "";
}

#define NEED_CLUSTER()                                                      \
  do {                                                                      \
    const std::string why = no_cluster();                                   \
    if (!why.empty()) {                                                     \
      const char* require = std::getenv("OFFSCREEN_REQUIRE_SLURM");         \
      if (require != nullptr && std::string(require) == "1") FAIL() << why; \
      GTEST_SKIP() << why;                                                  \
    }                                                                       \
  } while (0)

std::string state_file(const std::string& name) {
  return std::string(std::getenv("OFFSCREEN_SLURM_STATE")) + "/" + name;
}

std::vector<std::string> nodes() {
  return lines_of(run_tool({"sinfo", "--noheader", "--Node", "--format", "%N"}).out);
}

run_result run_fleet(const std::vector<std::string>& args,
                     std::function<void(int)> on_start = nullptr) {
  run_request request;
  request.program = fleet;
  request.argv = {"offscreen-bench-fleet"};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.on_start = std::move(on_start);
  return run_program(request);
}

// The jobs of the cluster that have not left its queue.
std::vector<std::string> queued() {
  return lines_of(run_tool({"squeue", "--noheader", "--format", "%i %T"}).out);
}

// A node made slower for as long as it lives, through the task prolog.
class slowed_node {
 public:
  slowed_node(const std::string& node, int percent) {
    write_file(state_file("slow-nodes"),
               node + " " + std::to_string(percent) + " " + slowdown + "\n");
  }
  ~slowed_node() { write_file(state_file("slow-nodes"), ""); }
};

// A node drained for as long as it lives.
class drained_node {
 public:
  explicit drained_node(std::string node) : node_(std::move(node)) {
    const run_result r =
        run_tool({"scontrol", "update", "NodeName=" + node_, "State=DRAIN", "Reason=fleet test"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  // Resumed, and waited for until Slurm takes jobs on it again: a node just
  // resumed shows as not responding ("idle*") until it has answered.
  ~drained_node() {
    run_tool({"scontrol", "update", "NodeName=" + node_, "State=RESUME"});
    for (int i = 0; i < 300; ++i) {
      const run_result r =
          run_tool({"sinfo", "--noheader", "--Node", "--nodes", node_, "--format", "%t"});
      if (r.out == "idle\n") return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << node_ << " did not come back after the drain";
  }

 private:
  std::string node_;
};

// Into a directory whose name Slurm's file name patterns and a shell would
// both misread, were it passed to either as anything but a word.
TEST(fleet_slurm, every_node_is_gathered_and_compared) {
  NEED_CLUSTER();
  temp_dir dir;
  const std::string out = dir / "out %j 'q' $(touch pwned)";
  const run_result r = run_fleet({"--slurm", "--exclusive", "--output", out, "--json",
                                  dir / "fleet.json", "--", "offscreen-bench-report", "-n", "5"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> all = nodes();
  EXPECT_TRUE(has(
      r.out, std::to_string(all.size()) + " nodes, " + std::to_string(all.size()) + " compared"))
      << r.out;
  for (const std::string& node : all) {
    SCOPED_TRACE(node);
    // Each export says which node made it, in which job, on which CPUs.
    const nlohmann::json e = parsed_json(read_file(out + "/" + node + ".json"));
    EXPECT_NE(mode_of(out + "/jobs/" + std::to_string(&node - &all[0] + 1) + ".out"), 0u);
    EXPECT_EQ(e["node"]["scheduler_node"], node);
    EXPECT_TRUE(e["node"]["job_id"].is_string());
    EXPECT_TRUE(e["node"]["cpu_set"].is_string());
    EXPECT_TRUE(has(r.err, "offscreen-bench-fleet: " + node + ": done (COMPLETED), job ")) << r.err;
    EXPECT_TRUE(has(r.err, "offscreen-bench-fleet: " + node + ": running, job ")) << r.err;
  }
  const nlohmann::json doc = parsed_json(read_file(dir / "fleet.json"));
  EXPECT_EQ(doc["complete"], true);
  EXPECT_EQ(doc["nodes"].size(), all.size());
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(mode_of(out + "/jobs/pwned"), 0u);
}

// n2's jobs get the slowdown preload: every image ten times as long. The
// fleet names it odd, slower, and --fail-if-odd fails the health check.
// The nodes share this machine's CPUs: the others end first, and n2's last
// runs have the CPUs to themselves, several times as fast as when all three
// ran (three reports on two loaded cores made a threefold slowdown look
// like none): so much more than threefold.
TEST(fleet_slurm, a_slowed_node_is_named_odd) {
  NEED_CLUSTER();
  temp_dir dir;
  const slowed_node slow("n2", 900);
  const run_result r = run_fleet({"--slurm", "--output", dir / "out", "--fail-if-odd", "--json",
                                  dir / "fleet.json", "--", report, "-n", "5"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_TRUE(has(r.err, "offscreen-bench-fleet: odd: ")) << r.err;
  const nlohmann::json doc = parsed_json(read_file(dir / "fleet.json"));
  EXPECT_EQ(doc["complete"], true);
  bool n2_odd = false;
  for (const auto& n : doc["odd"]) n2_odd = n2_odd || n == "n2";
  EXPECT_TRUE(n2_odd) << doc["odd"];
  const nlohmann::json& first = doc["configurations"][0]["nodes"][0];
  EXPECT_EQ(first["node"], "n2");
  EXPECT_EQ(first["standing"], "above");
  EXPECT_GT(first["ratio_to_fleet_median"].get<double>(), 1.3);
}

// A drained node is not run and is named with its state; the fleet is
// incomplete, and the other nodes are compared.
TEST(fleet_slurm, a_drained_node_is_named_and_the_rest_compared) {
  NEED_CLUSTER();
  temp_dir dir;
  const drained_node drained("n3");
  const run_result r = run_fleet({"--slurm", "--partition", "ci", "--output", dir / "out", "--",
                                  "offscreen-bench-report", "-n", "5"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(has(r.err, "offscreen-bench-fleet: n3: not run, it is drain")) << r.err;
  EXPECT_TRUE(has(r.err, "offscreen-bench-fleet: the fleet is incomplete: n3 not compared"))
      << r.err;
  EXPECT_TRUE(has(r.out, "Incomplete: n3 (not run, drain).")) << r.out;
  EXPECT_TRUE(has(r.out, ", 2 compared")) << r.out;
  EXPECT_EQ(mode_of(dir / "out/n3.json"), 0u);
  EXPECT_NE(mode_of(dir / "out/n1.json"), 0u);
  EXPECT_NE(mode_of(dir / "out/n2.json"), 0u);
}

// A job that fails on one node, and one that ends well without writing its
// export on another: each node named with Slurm's state and why, the job's
// output with the failure, the third node compared. The command is a
// shell's, whose words reach it as they are.
TEST(fleet_slurm, a_failed_job_is_named_with_its_output) {
  NEED_CLUSTER();
  temp_dir dir;
  const run_result r =
      run_fleet({"--slurm", "--nodes", "n[1-3]", "--output", dir / "out", "--", "/bin/sh", "-c",
                 "if [ \"$SLURMD_NODENAME\" = n1 ]; then echo \"broken node: $1\" >&2; exit 7; fi; "
                 "if [ \"$SLURMD_NODENAME\" = n3 ]; then exit 0; fi; exec \"$0\" \"$@\"",
                 report, "-n", "5"});
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(has(r.err, "offscreen-bench-fleet: n1: failed (FAILED): job ")) << r.err;
  EXPECT_TRUE(has(r.err, ", exit code 7:0; its output ends:\n    broken node: -n")) << r.err;
  EXPECT_TRUE(has(r.err, "offscreen-bench-fleet: n3: failed (COMPLETED): job ")) << r.err;
  EXPECT_TRUE(has(r.err, " wrote no export that can be compared: No such file or directory"))
      << r.err;
  EXPECT_TRUE(has(r.out, "Incomplete: n1 (failed, FAILED), n3 (failed, COMPLETED).")) << r.out;
  EXPECT_EQ(mode_of(dir / "out/n1.json"), 0u);
  EXPECT_NE(mode_of(dir / "out/n2.json"), 0u);
  EXPECT_EQ(mode_of(dir / "out/n3.json"), 0u);
}

// Whether a process that is not a zombie has path in its command line.
bool runs_with(const std::string& path) {
  DIR* proc = opendir("/proc");
  bool found = false;
  while (const dirent* e = proc != nullptr ? readdir(proc) : nullptr) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline, status;
    {
      std::ifstream in("/proc/" + pid + "/cmdline");
      cmdline.assign(std::istreambuf_iterator<char>(in), {});
      std::ifstream st("/proc/" + pid + "/status");
      status.assign(std::istreambuf_iterator<char>(st), {});
    }
    if (has(cmdline, path) && !has(status, "\nState:\tZ")) found = true;
  }
  if (proc != nullptr) closedir(proc);
  return found;
}

// SIGINT while the jobs run: every job is cancelled and gone from the queue,
// nothing the jobs started still runs, and the fleet ends by the signal.
TEST(fleet_slurm, sigint_cancels_every_job) {
  NEED_CLUSTER();
  temp_dir dir;
  write_file(dir / "forever", "#!/bin/sh\nwhile :; do sleep 1; done\n", 0755);
  const std::size_t count = nodes().size();
  bool all_ran = false;
  const run_result r =
      run_fleet({"--slurm", "--output", dir / "out", "--", dir / "forever"}, [&](int pid) {
        // Interrupted once every job runs, or after 60 s anyway.
        for (int i = 0; i < 600 && !all_ran; ++i) {
          std::size_t running = 0;
          for (const std::string& line : queued()) running += has(line, " RUNNING");
          all_ran = running == count;
          if (!all_ran) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        kill(pid, SIGINT);
      });
  EXPECT_TRUE(all_ran);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGINT) << r.err;
  EXPECT_TRUE(queued().empty()) << joined_lines(queued());
  EXPECT_FALSE(runs_with(dir / "forever"));
  EXPECT_EQ(mode_of(dir / "out/n1.json"), 0u);
}

}  // namespace
