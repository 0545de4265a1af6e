// The facts of the machine that a measurement records beside its figures.
#pragma once

#include <string>
#include <vector>

#include "machine/environment.h"
#include "machine/node.h"

namespace machine {

// The facts of the machine and of its environment that every export of a
// measurement records and every format shows, made once and handed to all.
struct facts {
  // The inherited variables that change what Mesa does (environment.h).
  std::vector<variable> mesa_environment;
  // The node: the scheduler's names for it and the job, host, CPU model,
  // kernel, CPU set (node.h).
  node_facts node;
};
facts read_facts();

// The time now in UTC, ISO 8601: "2026-12-21T10:29:00Z".
std::string utc_now();

// The machine's host name as the kernel has it (uname's nodename), so that
// exports of many machines can be told apart; "" when it has none.
std::string host_name();

// The 1-, 5- and 15-minute load averages now into load; known tells
// whether the system gave them.
void read_load(double load[3], bool& known);

// "0.52, 0.61, 0.70".
std::string load_text(const double load[3]);

// The CPUs as the text exports show them: "15 (load average 0.52, 0.61,
// 0.70)", or "15" when the load is not known.
std::string cpus_text(long cpus, bool load_known, const double load[3]);

// "0.52, 0.61, 0.70 at the start, 1.02, 0.71, 0.72 at the end".
std::string load_span_text(const double start[3], const double end[3]);

}  // namespace machine
