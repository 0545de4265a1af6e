// The node's facts: read from Slurm's variables and the system, the CPU set
// as ranges, the JSON and back, and the words that the exports show.
#include <sched.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/node.h"

namespace {

using machine::node_facts;

TEST(node, the_cpu_set_is_written_as_ranges) {
  const std::pair<std::vector<int>, const char*> cases[] = {{{}, ""},
                                                            {{0}, "0"},
                                                            {{0, 1, 2, 3}, "0-3"},
                                                            {{0, 2, 4}, "0,2,4"},
                                                            {{1, 2, 5, 7, 8, 9}, "1-2,5,7-9"},
                                                            {{14}, "14"}};
  for (const auto& [cpus, text] : cases) EXPECT_EQ(machine::cpu_set_text(cpus), text) << text;
}

// Inside a Slurm job the scheduler's names are read; the CPU set is the
// one this process may use, whatever taskset or the scheduler left it.
TEST(node, facts_are_read_from_the_job_and_the_system) {
  setenv("SLURMD_NODENAME", "gpu-7", 1);
  setenv("SLURM_JOB_ID", "1042", 1);
  setenv("SLURM_ARRAY_JOB_ID", "1041", 1);
  setenv("SLURM_ARRAY_TASK_ID", "2", 1);
  cpu_set_t before, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const node_facts facts = machine::read_node_facts();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  for (const char* name :
       {"SLURMD_NODENAME", "SLURM_JOB_ID", "SLURM_ARRAY_JOB_ID", "SLURM_ARRAY_TASK_ID"})
    unsetenv(name);

  EXPECT_EQ(facts.scheduler_node, "gpu-7");
  EXPECT_EQ(facts.job_id, "1042");
  EXPECT_EQ(facts.array_job_id, "1041");
  EXPECT_EQ(facts.array_task_id, "2");
  EXPECT_EQ(facts.cpu_set, std::to_string(first));
  EXPECT_EQ(facts.kernel.rfind("Linux ", 0), 0u) << facts.kernel;
  EXPECT_FALSE(facts.host_name.empty());
  EXPECT_EQ(machine::node_text(facts).rfind("gpu-7 (Slurm job 1042, array task 1041_2), host ", 0),
            0u)
      << machine::node_text(facts);

  // Outside a job there is no scheduler to name.
  const node_facts outside = machine::read_node_facts();
  EXPECT_EQ(outside.scheduler_node, "");
  EXPECT_EQ(outside.job_id, "");
  EXPECT_EQ(machine::node_text(outside).rfind("host ", 0), 0u) << machine::node_text(outside);
}

// The JSON holds every fact, null where unknown, and reads back the same;
// what is not a string in a file read back is unknown, never an error.
TEST(node, facts_go_to_json_and_back) {
  node_facts facts;
  facts.scheduler_node = "n\"1\n<x>";
  facts.job_id = "7";
  facts.host_name = "vm";
  facts.cpu_set = "0-3";
  const nlohmann::ordered_json json = machine::node_json(facts);
  EXPECT_TRUE(json["array_job_id"].is_null());
  EXPECT_EQ(json["scheduler_node"], "n\"1\n<x>");
  const node_facts back = machine::node_from_json(nlohmann::ordered_json::parse(json.dump()));
  EXPECT_EQ(back.scheduler_node, facts.scheduler_node);
  EXPECT_EQ(back.job_id, "7");
  EXPECT_EQ(back.cpu_set, "0-3");
  EXPECT_EQ(back.kernel, "");

  const node_facts odd = machine::node_from_json({{"scheduler_node", 3}, {"host_name", {1, 2}}});
  EXPECT_EQ(odd.scheduler_node, "");
  EXPECT_EQ(odd.host_name, "");
  EXPECT_EQ(machine::node_text(machine::node_from_json(nullptr)), "unknown");
  EXPECT_EQ(machine::node_fact_lines(facts),
            (std::vector<std::pair<std::string, std::string>>{
                {"Node", "n\"1\n<x> (Slurm job 7)"}, {"Host", "vm"}, {"CPU set", "0-3"}}));
}

}  // namespace
