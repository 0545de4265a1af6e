// The node a measurement ran on: the scheduler's names for it and for the
// job, and the facts that tell one machine of a fleet from another. Made once
// per export and shown by every format, so that exports gathered from many
// nodes say which is which even where every host calls itself the same.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace machine {

// Every fact is "" where it is not known (outside a Slurm job, the
// scheduler's three).
struct node_facts {
  std::string scheduler_node;  // SLURMD_NODENAME
  std::string job_id;          // SLURM_JOB_ID
  std::string array_job_id;    // SLURM_ARRAY_JOB_ID
  std::string array_task_id;   // SLURM_ARRAY_TASK_ID
  std::string host_name;       // uname's nodename
  std::string cpu_model;       // /proc/cpuinfo's first "model name"
  std::string kernel;          // "Linux 6.1.0-28-amd64"
  std::string cpu_set;         // the CPUs this process may use, "0-3,8"
  bool operator==(const node_facts& other) const;
};

// The facts of this process's node now.
node_facts read_node_facts();

// The CPUs of an affinity mask as ranges, "0-3,8"; "" for none.
std::string cpu_set_text(const std::vector<int>& cpus);

// The facts as an export's "node" object, each unknown one null.
nlohmann::ordered_json node_json(const node_facts& facts);
// The facts an export's "node" holds: whatever is not a string there, or is
// missing (an export made before nodes were recorded), is unknown.
node_facts node_from_json(const nlohmann::ordered_json& node);

// The known facts on one line: "n3 (Slurm job 1042, array task 1041_2),
// host vm, CPU set 0-3, Intel(R) Xeon(R) ..., Linux 6.1.0-28-amd64".
std::string node_text(const node_facts& facts);

// The known facts as names and values for the text, the Markdown and the
// pages: "Node" ("n3, Slurm job 1042, array task 1041_2"), "Host", "CPU
// model", "Kernel", "CPU set".
std::vector<std::pair<std::string, std::string>> node_fact_lines(const node_facts& facts);

}  // namespace machine
