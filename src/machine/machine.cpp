#include "machine/machine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "common/number_text.h"
#include "output/cells.h"

namespace machine {

facts read_facts() { return {mesa_environment(), read_node_facts()}; }

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts;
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

void read_load(double load[3], bool& known) { known = getloadavg(load, 3) == 3; }

std::string load_text(const double load[3]) {
  return common::decimal_text(load[0], 2) + ", " + common::decimal_text(load[1], 2) + ", " +
         common::decimal_text(load[2], 2);
}

std::string cpus_text(long cpus, bool load_known, const double load[3]) {
  return std::to_string(cpus) + (load_known ? " (load average " + load_text(load) + ")" : "");
}

std::string load_span_text(const double start[3], const double end[3]) {
  return load_text(start) + " at the start, " + load_text(end) + " at the end";
}

}  // namespace machine
