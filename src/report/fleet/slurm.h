// The fleet's measurement run on a Slurm cluster: one job per node, pinned to
// it, each running the same command with an export of its own; the jobs
// watched until they end, their exports gathered, and the jobs cancelled on
// an interrupt. Slurm's tools are run as argument vectors, never through a
// shell, and what they say of nodes and jobs is data.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"
#include "report/fleet/fleet.h"

namespace report::fleet {

// The quoted form of a word for a POSIX shell: in single quotes, each quote
// in it as '\''. Whatever the word holds, the shell reads it back as that one
// word.
std::string shell_quoted(const std::string& word);

// The job script that runs the command on a node: the command's words, each
// quoted, then --json and the script's first argument, the export's path.
std::string job_script(const std::vector<std::string>& command);

// A node's state as sinfo gives it ("idle", "drained", "down*", "mixed~"):
// whether a job pinned to the node can start there.
bool node_can_run(const std::string& state);

// A job's state as squeue or scontrol gives it: whether it has ended.
bool job_ended(const std::string& state);

// What Slurm did, and each node's export gathered into the output
// directory. ok false when nothing could be run (no sbatch, no nodes, an
// output directory that cannot be made), with error saying why.
struct slurm_run {
  bool ok = false;
  std::string error;
  std::string output_dir;
  std::vector<node_result> nodes;
};

// Runs opts.command on the nodes that opts names (every node of the cluster
// or of the partition by default) and waits, showing each node's state on
// out, until every job has ended; each export is checked as --gather checks
// it and kept as OUTPUT/NODE.json, each job's output in OUTPUT/jobs/. After
// a stop signal the jobs are cancelled with scancel and waited for until
// Slurm lists none of them.
slurm_run run_on_slurm(const fleet_options& opts, cli::console& out);

}  // namespace report::fleet
