/*
 * Counts the CPUs open to this process: its affinity mask first, then those online, then 1.
 */
#include "machine/cpus.h"

#include <sched.h>
#include <unistd.h>

namespace machine {

long usable_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? online : 1;
}

}  // namespace machine
