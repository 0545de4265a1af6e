// The facts of the machine that a measurement records beside its figures.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "machine/environment.h"
#include "machine/node.h"

namespace machine {

// The 1-, 5- and 15-minute load averages at the start of a measurement and
// at its end; known tells whether the system gave them.
struct load_averages {
  bool known = false;
  double start[3] = {0, 0, 0}, end[3] = {0, 0, 0};
  bool operator==(const load_averages& other) const;
};

// The facts of the machine and of its environment that every export of a
// measurement records and every format shows, made once and handed to all;
// a saved export's, read back (envelope.h), with what it does not say
// unknown.
struct facts {
  std::string started;    // ISO 8601, UTC; "" when unknown
  std::string host_name;  // "" when unknown
  long cpu_count = -1;    // the CPUs it could use; -1 when unknown
  load_averages load;
  // The GL_VERSION of its first configuration, which names the Mesa: none
  // where the export keeps it with each configuration instead (the scaling
  // command's), "" where it is not known.
  std::optional<std::string> mesa_version;
  // The inherited variables that change what Mesa does (environment.h);
  // none where an export of an earlier version did not record them.
  std::optional<std::vector<variable>> mesa_environment = std::vector<variable>{};
  // The node: the scheduler's names for it and the job, host, CPU model,
  // kernel, CPU set (node.h).
  node_facts node;
  bool operator==(const facts& other) const;
};
// This process's facts now: the time it starts, the host, its CPUs, its
// Mesa environment and its node; the load and Mesa are the caller's to add.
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
// 0.70)", the load at the start, or "15" when the load is not known.
std::string cpus_text(const facts& f);

// "0.52, 0.61, 0.70 at the start, 1.02, 0.71, 0.72 at the end".
std::string load_span_text(const load_averages& load);

// The inherited variables as environment_text() gives them, or "not
// recorded".
std::string environment_text(const facts& f);

// The last lines of a text export: "\nLoad average at the end: 1.02, 0.71,
// 0.72\n", or "" when the load is not known.
std::string load_at_end_lines(const facts& f);

// The host name where the node's facts do not name it, which a page shows as
// a fact of its own; "" otherwise.
std::string host_beside_node(const facts& f);

}  // namespace machine
