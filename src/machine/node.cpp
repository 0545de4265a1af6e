/*
 * Gathers what identifies the machine and scheduler job of the running process, and turns it into
 * JSON and readable text. read_node_facts() fills a node_facts from the environment, the system
 * and /proc, with the empty string standing for an unknown fact. node_json() and node_from_json()
 * carry the facts through an export, while node_text() and node_fact_lines() leave unknown ones
 * out and share scheduler_text() for the job part.
 */
#include "machine/node.h"

#include <sched.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <fstream>

#include "machine/machine.h"
#include "output/json_text.h"

namespace machine {

namespace {

using output::text_or_empty;
using output::text_or_null;

std::string variable_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Reads up to the first "model name" line that has a colon; when the file cannot be opened,
// getline fails at once and the result is "".
std::string first_cpu_model() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.compare(0, 10, "model name") != 0) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // A value of nothing but blanks gives npos, which substr() would reject with an exception,
    // hence the test.
    const std::size_t start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? "" : line.substr(start);
  }
  return "";
}

std::string kernel_text() {
  struct utsname names;
  if (uname(&names) != 0) return "";
  return std::string(names.sysname) + " " + names.release;
}

}  // namespace

// Two unknown facts compare equal, since both are empty.
bool node_facts::operator==(const node_facts& other) const {
  return scheduler_node == other.scheduler_node && job_id == other.job_id &&
         array_job_id == other.array_job_id && array_task_id == other.array_task_id &&
         host_name == other.host_name && cpu_model == other.cpu_model && kernel == other.kernel &&
         cpu_set == other.cpu_set;
}

node_facts read_node_facts() {
  node_facts facts;
  facts.scheduler_node = variable_value("SLURMD_NODENAME");
  facts.job_id = variable_value("SLURM_JOB_ID");
  facts.array_job_id = variable_value("SLURM_ARRAY_JOB_ID");
  facts.array_task_id = variable_value("SLURM_ARRAY_TASK_ID");
  facts.host_name = host_name();
  facts.cpu_model = first_cpu_model();
  facts.kernel = kernel_text();
  facts.cpu_set = cpu_set_text(allowed_cpus());
  return facts;
}

// Scans the mask from CPU 0 upwards, so the list is ascending, as cpu_set_text() needs to join
// neighbours. A failed call gives an empty list, which becomes an unknown cpu_set.
std::vector<int> allowed_cpus() {
  std::vector<int> cpus;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

std::string cpu_set_text(const std::vector<int>& cpus) {
  std::string text;
  for (std::size_t i = 0; i < cpus.size();) {
    // j moves to the end of the consecutive run that starts at i: for 0,1,2,3,8 the first pass
    // stops at j = 3 and writes "0-3", then i = 4 adds ",8" without a dash because j stays at i.
    std::size_t j = i;
    while (j + 1 < cpus.size() && cpus[j + 1] == cpus[j] + 1) ++j;
    if (!text.empty()) text += ",";
    text += std::to_string(cpus[i]);
    if (j > i) text += "-" + std::to_string(cpus[j]);
    i = j + 1;
  }
  return text;
}

nlohmann::ordered_json node_json(const node_facts& facts) {
  return {{"scheduler_node", text_or_null(facts.scheduler_node)},
          {"job_id", text_or_null(facts.job_id)},
          {"array_job_id", text_or_null(facts.array_job_id)},
          {"array_task_id", text_or_null(facts.array_task_id)},
          {"host_name", text_or_null(facts.host_name)},
          {"cpu_model", text_or_null(facts.cpu_model)},
          {"kernel", text_or_null(facts.kernel)},
          {"cpu_set", text_or_null(facts.cpu_set)}};
}

node_facts node_from_json(const nlohmann::ordered_json& node) {
  node_facts facts;
  facts.scheduler_node = text_or_empty(node, "scheduler_node");
  facts.job_id = text_or_empty(node, "job_id");
  facts.array_job_id = text_or_empty(node, "array_job_id");
  facts.array_task_id = text_or_empty(node, "array_task_id");
  facts.host_name = text_or_empty(node, "host_name");
  facts.cpu_model = text_or_empty(node, "cpu_model");
  facts.kernel = text_or_empty(node, "kernel");
  facts.cpu_set = text_or_empty(node, "cpu_set");
  return facts;
}

namespace {

// "n3 (Slurm job 1042, array task 1041_2)", or as much of it as is known.
std::string scheduler_text(const node_facts& facts) {
  // Without a node name the job part stands alone, without brackets; without a job, the node name
  // does. Either array fact is enough to add the array part.
  std::string job;
  if (!facts.job_id.empty()) job = "Slurm job " + facts.job_id;
  if (!facts.array_job_id.empty() || !facts.array_task_id.empty())
    job += (job.empty() ? "" : ", ") + std::string("array task ") + facts.array_job_id + "_" +
           facts.array_task_id;
  if (facts.scheduler_node.empty()) return job;
  return job.empty() ? facts.scheduler_node : facts.scheduler_node + " (" + job + ")";
}

}  // namespace

std::string node_text(const node_facts& facts) {
  std::string text = scheduler_text(facts);
  // Captures text by reference, so each call sees whether something already stands there and puts
  // a comma only between known facts.
  const auto add = [&](const std::string& prefix, const std::string& value) {
    if (!value.empty()) text += (text.empty() ? "" : ", ") + prefix + value;
  };
  add("host ", facts.host_name);
  add("CPU set ", facts.cpu_set);
  add("", facts.cpu_model);
  add("", facts.kernel);
  return text.empty() ? "unknown" : text;
}

std::vector<std::pair<std::string, std::string>> node_fact_lines(const node_facts& facts) {
  std::vector<std::pair<std::string, std::string>> lines;
  const std::string scheduler = scheduler_text(facts);
  if (!scheduler.empty()) lines.push_back({"Node", scheduler});
  // Pointers avoid copying the strings; they point into facts, which outlives this array.
  const std::pair<const char*, const std::string*> rest[] = {{"Host", &facts.host_name},
                                                             {"CPU model", &facts.cpu_model},
                                                             {"Kernel", &facts.kernel},
                                                             {"CPU set", &facts.cpu_set}};
  for (const auto& [name, value] : rest)
    if (!value->empty()) lines.push_back({name, *value});
  return lines;
}

}  // namespace machine
