/*
 * Gathers what a measurement records about its machine and words it for the text exports.
 * read_facts() leaves the load averages and the Mesa version unknown for the caller to fill, the
 * loads by way of read_load(). load_text() and load_span_text() print whatever numbers they are
 * given, so their callers must look at known first.
 */
#include "machine/machine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "common/number_text.h"
#include "machine/cpus.h"
#include "output/cells.h"

namespace machine {

// Compares the numbers exactly, so a NaN, which a null in a saved export becomes, makes the loads
// unequal even to themselves.
bool load_averages::operator==(const load_averages& other) const {
  return known == other.known && std::equal(start, start + 3, other.start) &&
         std::equal(end, end + 3, other.end);
}

bool facts::operator==(const facts& other) const {
  return started == other.started && host_name == other.host_name && cpu_count == other.cpu_count &&
         load == other.load && mesa_version == other.mesa_version &&
         mesa_environment == other.mesa_environment && node == other.node;
}

facts read_facts() {
  facts f;
  f.started = utc_now();
  f.host_name = host_name();
  f.cpu_count = usable_cpus();
  f.mesa_environment = mesa_environment();
  f.node = read_node_facts();
  return f;
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts;
  // Stays "" when the time cannot be converted; a stamp with a four-digit year takes 20 characters
  // and the terminator.
  char text[32] = "";
  if (gmtime_r(&now, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::string host_name() {
  struct utsname names;
  if (uname(&names) != 0) return "";
  return names.nodename;
}

// getloadavg() returns how many samples it got, or -1; fewer than three count as unknown, even if
// part of load was filled.
void read_load(double load[3], bool& known) { known = getloadavg(load, 3) == 3; }

std::string load_text(const double load[3]) {
  return common::decimal_text(load[0], 2) + ", " + common::decimal_text(load[1], 2) + ", " +
         common::decimal_text(load[2], 2);
}

std::string cpus_text(const facts& f) {
  return std::to_string(f.cpu_count) +
         (f.load.known ? " (load average " + load_text(f.load.start) + ")" : "");
}

std::string load_span_text(const load_averages& load) {
  return load_text(load.start) + " at the start, " + load_text(load.end) + " at the end";
}

std::string load_at_end_lines(const facts& f) {
  return f.load.known ? "\nLoad average at the end: " + load_text(f.load.end) + "\n" : "";
}

std::string host_beside_node(const facts& f) { return f.node.host_name.empty() ? f.host_name : ""; }

// A list that is absent and one that is empty read differently: "not recorded" against "none of
// Mesa's variables".
std::string environment_text(const facts& f) {
  return f.mesa_environment ? environment_text(*f.mesa_environment) : "not recorded";
}

}  // namespace machine
