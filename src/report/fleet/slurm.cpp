#include "report/fleet/slurm.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "common/clock.h"
#include "machine/machine.h"
#include "output/cells.h"
#include "process/child.h"
#include "process/interrupts.h"
#include "report/fleet/gather.h"

namespace report::fleet {

namespace {

// How often the jobs are looked at while they run.
constexpr double poll_seconds = 0.5;
// How long Slurm's tools get to answer; slurmctld answers in milliseconds
// and retries a lost message for about ten seconds.
constexpr double tool_seconds = 60;
// How long the jobs get to leave the queue after scancel.
constexpr double cancel_seconds = 60;
// The lines of a job's output shown with its failure.
constexpr std::size_t tail_lines = 10;

struct tool_result {
  bool ok = false;
  std::string out, why;
};

// Runs one of Slurm's tools to its end: true when it exited with 0, its
// standard output in out; otherwise why, with what it said on stderr.
// After a stop signal only the clean-up runs (outlasts).
tool_result run_tool(const std::vector<std::string>& argv, bool outlasts = false) {
  tool_result r;
  process::child_options options;
  options.program = process::program_in_path(argv[0]);
  if (options.program.empty()) {
    r.why = argv[0] + ": not found in PATH (is Slurm's client installed?)";
    return r;
  }
  options.argv = argv;
  options.timeout_seconds = tool_seconds;
  options.outlasts_interrupt = outlasts;
  const process::child_result ended = process::run_child(options);
  r.out = ended.out;
  if (ended.started && ended.exited && ended.exit_code == 0) {
    r.ok = true;
    return r;
  }
  std::string said = ended.err;
  while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
  r.why =
      argv[0] + " " +
      (ended.started ? ended.timed_out ? "did not answer within " +
                                             std::to_string(static_cast<int>(tool_seconds)) + " s"
                                       : process::describe_end(ended)
                     : ended.start_error) +
      (said.empty() ? "" : ": " + said);
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The nodes asked for, in Slurm's order, each once.
tool_result node_names(const fleet_options& opts, std::vector<std::string>& names) {
  tool_result r = !opts.nodes.empty() ? run_tool({"scontrol", "show", "hostnames", opts.nodes})
                  : !opts.partition.empty()
                      ? run_tool({"sinfo", "--noheader", "--Node", "--partition", opts.partition,
                                  "--format", "%N"})
                      : run_tool({"sinfo", "--noheader", "--Node", "--format", "%N"});
  if (!r.ok) return r;
  for (const std::string& n : lines_of(r.out))
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  return r;
}

// Each node's state, by name, as sinfo gives it.
std::map<std::string, std::string> node_states() {
  std::map<std::string, std::string> states;
  const tool_result r = run_tool({"sinfo", "--noheader", "--Node", "--format", "%N|%t"});
  for (const std::string& line : lines_of(r.out)) {
    const std::size_t bar = line.rfind('|');
    if (bar != std::string::npos) states[line.substr(0, bar)] = line.substr(bar + 1);
  }
  return states;
}

// The directory made for the fleet's files, absolute: the jobs run elsewhere.
bool make_output_dir(const std::string& given, std::string& dir, std::string& why) {
  const std::string name = given.empty()
                               ? "fleet-" +
                                     [] {
                                       std::string t = machine::utc_now();
                                       t.erase(std::remove(t.begin(), t.end(), '-'), t.end());
                                       t.erase(std::remove(t.begin(), t.end(), ':'), t.end());
                                       return t;
                                     }()
                               : given;
  if (mkdir(name.c_str(), 0755) != 0 && errno != EEXIST) {
    why = "cannot make the output directory " + name + ": " + std::strerror(errno);
    return false;
  }
  char resolved[PATH_MAX];
  if (realpath(name.c_str(), resolved) == nullptr) {
    why = "cannot use the output directory " + name + ": " + std::strerror(errno);
    return false;
  }
  dir = resolved;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = "cannot use the output directory " + name + ": not a directory";
    return false;
  }
  const std::string jobs = dir + "/jobs";
  if (mkdir(jobs.c_str(), 0755) != 0) {
    why = "cannot make " + jobs + ": " +
          (errno == EEXIST ? std::string("it exists (from an earlier fleet: use a new --output)")
                           : std::string(std::strerror(errno)));
    return false;
  }
  return true;
}

// A file written whole, or false with why.
bool write_file(const std::string& path, const std::string& content, mode_t mode,
                std::string& why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  bool ok = fd >= 0;
  std::size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  if (fd >= 0 && close(fd) != 0) ok = false;
  if (!ok) why = "cannot write " + path + ": " + std::strerror(errno);
  return ok;
}

// The command's program: one of this program's siblings by its bare name
// (offscreen-bench-report), so that every node runs the same build, where
// it is there; otherwise as given, for the node's PATH.
std::vector<std::string> resolved_command(std::vector<std::string> command) {
  if (command[0].find('/') != std::string::npos) return command;
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return command;
  std::string dir(self, static_cast<std::size_t>(n));
  dir = dir.substr(0, dir.rfind('/'));
  const std::string sibling = dir + "/" + command[0];
  if (access(sibling.c_str(), X_OK) == 0) command[0] = sibling;
  return command;
}

// The last lines of a job's output file, at most 64 KiB of it.
std::string tail_of(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  std::string text;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t from = st.st_size > 65536 ? st.st_size - 65536 : 0;
    char buffer[65536];
    const ssize_t n = pread(fd, buffer, sizeof buffer, from);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::size_t start = text.size();
  for (std::size_t lines = 0; start > 0 && lines < tail_lines; --start)
    if (text[start - 1] == '\n' && ++lines == tail_lines) break;
  return text.substr(start);
}

// A path as sbatch's --output takes it literally: its "%" doubled, as the
// file name patterns (%j, %N) would expand it otherwise, unless it holds a
// backslash, which turns the patterns off.
std::string literal_pattern(const std::string& path) {
  if (path.find('\\') != std::string::npos) return path;
  std::string literal;
  for (char c : path) literal += c == '%' ? std::string("%%") : std::string(1, c);
  return literal;
}

// One node's job as the fleet follows it.
struct job {
  std::size_t node;       // index into the nodes
  std::string id;         // Slurm's job id; "" when it was not submitted
  std::string state;      // as squeue or scontrol last said
  std::string reason;     // squeue's reason while it waits
  std::string exit_code;  // scontrol's ExitCode, "1:0"
  bool ended = false;
};

// A field of scontrol's one-line job record ("JobState=FAILED"), or "".
std::string field(const std::string& record, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = 0;
  while ((at = record.find(key, at)) != std::string::npos) {
    if (at == 0 || record[at - 1] == ' ') {
      const std::size_t end = record.find(' ', at);
      return record.substr(at + key.size(),
                           end == std::string::npos ? std::string::npos : end - at - key.size());
    }
    at += key.size();
  }
  return "";
}

// A pending job that can never start: its node went away after the check.
bool cannot_start(const std::string& reason) {
  for (const char* r : {"ReqNodeNotAvail", "NodeDown", "PartitionDown", "PartitionInactive",
                        "BadConstraints", "PartitionNodeLimit", "InvalidAccount", "InvalidQOS"})
    if (reason.find(r) != std::string::npos) return true;
  return false;
}

std::string ids_of(const std::vector<job>& jobs, bool running_only) {
  std::string ids;
  for (const job& j : jobs)
    if (!j.id.empty() && (!running_only || !j.ended)) ids += (ids.empty() ? "" : ",") + j.id;
  return ids;
}

// Looks at every job that has not ended: squeue for those queued or
// running, scontrol for those that left the queue.
void look_at(std::vector<job>& jobs) {
  const std::string ids = ids_of(jobs, true);
  if (ids.empty()) return;
  const tool_result queue =
      run_tool({"squeue", "--noheader", "--jobs", ids, "--format", "%i|%T|%r"});
  if (!queue.ok) return;  // asked again at the next look
  std::map<std::string, std::pair<std::string, std::string>> listed;
  for (const std::string& line : lines_of(queue.out)) {
    const std::size_t a = line.find('|'), b = line.rfind('|');
    if (a == std::string::npos || b == a) continue;
    listed[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
  }
  for (job& j : jobs) {
    if (j.id.empty() || j.ended) continue;
    const auto found = listed.find(j.id);
    if (found != listed.end() && !job_ended(found->second.first)) {
      j.state = found->second.first;
      j.reason = found->second.second;
      continue;
    }
    const tool_result record = run_tool({"scontrol", "--oneliner", "show", "job", j.id});
    j.state = record.ok ? field(record.out, "JobState") : "";
    j.exit_code = record.ok ? field(record.out, "ExitCode") : "";
    if (j.state.empty()) j.state = found != listed.end() ? found->second.first : "UNKNOWN";
    j.ended = job_ended(j.state) || j.state == "UNKNOWN";
  }
}

const char* phase_of(const job& j) {
  if (j.id.empty()) return "failed";
  if (!j.ended) return j.state == "PENDING" ? "queued" : "running";
  return j.state == "COMPLETED" ? "done" : "failed";
}

// "queued 1, running 2, done 0, failed 0: n1 queued, n2 running, n3 running".
std::string progress_text(const std::vector<job>& jobs, const std::vector<node_result>& nodes) {
  std::map<std::string, int> counts;
  std::string each;
  for (const job& j : jobs) {
    ++counts[phase_of(j)];
    each += (each.empty() ? "" : ", ") + nodes[j.node].name + " " + phase_of(j);
  }
  return "queued " + std::to_string(counts["queued"]) + ", running " +
         std::to_string(counts["running"]) + ", done " + std::to_string(counts["done"]) +
         ", failed " + std::to_string(counts["failed"]) + ": " + each;
}

// After a stop signal: every job cancelled, and waited for until the queue
// lists none of them, so that nothing of the fleet runs on any node.
void cancel_all(const std::vector<job>& jobs, cli::console& out) {
  const std::string ids = ids_of(jobs, false);
  if (ids.empty()) return;
  std::vector<std::string> argv = {"scancel", "--full"};
  for (const job& j : jobs)
    if (!j.id.empty()) argv.push_back(j.id);
  const tool_result cancelled = run_tool(argv, true);
  if (!cancelled.ok) out.error("cannot cancel the jobs " + ids + ": " + cancelled.why);
  const double until = common::monotonic_seconds() + cancel_seconds;
  while (common::monotonic_seconds() < until) {
    const tool_result queue =
        run_tool({"squeue", "--noheader", "--jobs", ids, "--format", "%i"}, true);
    if (queue.ok && lines_of(queue.out).empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  out.error("the jobs " + ids + " are still in Slurm's queue " +
            std::to_string(static_cast<int>(cancel_seconds)) + " s after scancel");
}

// A job that ended: its export checked and kept as OUTPUT/NODE.json, or the
// node marked failed with its state and the end of its output.
void gather_job(const job& j, const std::string& dir, int dir_fd, node_result& n) {
  const std::string jobs = dir + "/jobs/";
  const std::string index = std::to_string(j.node + 1);
  n.state = j.state;
  if (j.state != "COMPLETED") {
    n.outcome = node_outcome::failed;
    n.reason = "job " + j.id + (j.exit_code.empty() ? "" : ", exit code " + j.exit_code);
    n.output_tail = tail_of(jobs + index + ".out");
    return;
  }
  std::string content;
  const int jobs_fd = openat(dir_fd, "jobs", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  node_result read =
      read_node_export(jobs_fd, index + ".json", jobs + index + ".json", n.name, &content);
  if (jobs_fd >= 0) close(jobs_fd);
  if (read.outcome != node_outcome::compared) {
    n.outcome = node_outcome::failed;
    n.reason = "job " + j.id + " wrote no export that can be compared: " + read.reason;
    n.output_tail = tail_of(jobs + index + ".out");
    return;
  }
  // Written beside, then renamed over the name: a link planted at the name
  // is replaced, never followed.
  const std::string name = export_file_name(n.name);
  const std::string temporary = jobs + index + ".kept";
  std::string why;
  if (!write_file(temporary, content, 0644, why) ||
      renameat(AT_FDCWD, temporary.c_str(), dir_fd, name.c_str()) != 0) {
    n.outcome = node_outcome::failed;
    n.reason = why.empty() ? "cannot keep " + dir + "/" + name + ": " + std::strerror(errno) : why;
    return;
  }
  n.outcome = node_outcome::compared;
  n.file = dir + "/" + name;
  n.data = std::move(read.data);
  n.data.path = n.file;
}

}  // namespace

std::string shell_quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string job_script(const std::vector<std::string>& command) {
  std::string line = "exec";
  for (const std::string& word : command) line += " " + shell_quoted(word);
  return "#!/bin/sh\n"
         "# offscreen-bench-fleet's job: the command, each word quoted, with the path\n"
         "# of this node's export, the script's first argument.\n" +
         line + " --json \"$1\"\n";
}

bool node_can_run(const std::string& state) {
  if (state.empty() || state.back() == '*') return false;  // not responding
  std::string base = state;
  while (!base.empty() && std::strchr("~#!%$@^-", base.back()) != nullptr) base.pop_back();
  for (const char* usable : {"idle", "mix", "mixed", "alloc", "allocated", "comp", "completing",
                             "plnd", "planned", "resv", "reserved"})
    if (base == usable) return true;
  return false;
}

bool job_ended(const std::string& state) {
  for (const char* ended : {"COMPLETED", "FAILED", "TIMEOUT", "CANCELLED", "NODE_FAIL",
                            "OUT_OF_MEMORY", "PREEMPTED", "BOOT_FAIL", "DEADLINE", "REVOKED"})
    if (state.compare(0, std::strlen(ended), ended) == 0) return true;
  return false;
}

slurm_run run_on_slurm(const fleet_options& opts, cli::console& out) {
  slurm_run run;
  std::vector<std::string> names;
  const tool_result listed = node_names(opts, names);
  if (!listed.ok) {
    run.error = "cannot list the nodes: " + listed.why;
    return run;
  }
  if (names.empty()) {
    run.error = "Slurm lists no nodes" +
                (opts.partition.empty() ? std::string() : " in the partition " + opts.partition);
    return run;
  }
  if (!make_output_dir(opts.output_dir, run.output_dir, run.error)) return run;
  const std::string& dir = run.output_dir;
  const std::string script = dir + "/jobs/job.sh";
  if (!write_file(script, job_script(resolved_command(opts.command)), 0755, run.error)) return run;

  const std::map<std::string, std::string> states = node_states();
  std::vector<job> jobs;
  for (const std::string& name : names) {
    node_result n;
    n.name = name;
    const auto state = states.find(name);
    n.state = state == states.end() ? "unknown" : state->second;
    if (!node_can_run(n.state)) {
      n.outcome = node_outcome::not_run;
      n.reason =
          state == states.end() ? "Slurm does not list it" : "Slurm will not start a job on it";
      out.error(output::visible_text(name) + ": not run, it is " + output::visible_text(n.state));
    } else {
      jobs.push_back({run.nodes.size(), "", "", "", "", false});
    }
    run.nodes.push_back(std::move(n));
  }

  for (job& j : jobs) {
    if (process::interrupt_signal() != 0) break;
    const std::string index = std::to_string(j.node + 1);
    const std::string jobs = dir + "/jobs/";
    std::vector<std::string> argv = {"sbatch",
                                     "--parsable",
                                     "--job-name=offscreen-bench-fleet",
                                     "--nodes=1",
                                     "--ntasks=1",
                                     "--nodelist=" + run.nodes[j.node].name,
                                     "--output=" + literal_pattern(jobs + index + ".out"),
                                     "--chdir=" + jobs};
    if (!opts.partition.empty()) argv.push_back("--partition=" + opts.partition);
    if (opts.exclusive) argv.push_back("--exclusive");
    if (opts.time_limit_minutes > 0)
      argv.push_back("--time=" + std::to_string(static_cast<int>(opts.time_limit_minutes)));
    argv.insert(argv.end(), {script, jobs + index + ".json"});
    const tool_result submitted = run_tool(argv);
    const std::string id = submitted.out.substr(0, submitted.out.find_first_of(";\n"));
    if (!submitted.ok || id.empty() || id.find_first_not_of("0123456789") != std::string::npos) {
      node_result& n = run.nodes[j.node];
      n.outcome = node_outcome::failed;
      n.state = "not submitted";
      n.reason = submitted.ok ? "sbatch gave no job id" : submitted.why;
      j.ended = true;
      continue;
    }
    j.id = id;
    j.state = "PENDING";
  }

  std::map<std::size_t, std::string> shown;
  while (process::interrupt_signal() == 0) {
    look_at(jobs);
    for (job& j : jobs) {
      if (!j.ended && j.state == "PENDING" && cannot_start(j.reason)) {
        run_tool({"scancel", j.id});
        j.ended = true;
        j.state = "PENDING (" + j.reason + ")";
      }
      const std::string phase = phase_of(j) + (j.ended ? " (" + j.state + ")" : std::string());
      if (shown[j.node] != phase) {
        shown[j.node] = phase;
        out.error(output::visible_text(run.nodes[j.node].name) + ": " + phase +
                  (j.id.empty() ? "" : ", job " + j.id));
      }
    }
    out.progress(output::visible_text(progress_text(jobs, run.nodes)));
    if (std::all_of(jobs.begin(), jobs.end(), [](const job& j) { return j.ended; })) break;
    std::this_thread::sleep_for(std::chrono::duration<double>(poll_seconds));
  }
  out.clear_progress();
  if (process::interrupt_signal() != 0) {
    cancel_all(jobs, out);
    run.error = "interrupted: the jobs are cancelled";
    return run;
  }

  const int dir_fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const job& j : jobs)
    if (!j.id.empty()) gather_job(j, dir, dir_fd, run.nodes[j.node]);
  if (dir_fd >= 0) close(dir_fd);
  run.ok = true;
  return run;
}

}  // namespace report::fleet
