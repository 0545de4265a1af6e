#include "machine/machine.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "output/cells.h"

namespace machine {

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts;
  char text[32] = "";
  if (gmtime_r(&now, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

void read_load(double load[3], bool& known) { known = getloadavg(load, 3) == 3; }

std::string load_text(const double load[3]) {
  return output::decimal(load[0], 2) + ", " + output::decimal(load[1], 2) + ", " +
         output::decimal(load[2], 2);
}

}  // namespace machine
