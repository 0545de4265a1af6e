// The CPUs this process may use.
#pragma once

namespace machine {

// The CPUs this process may run on (its affinity mask, which taskset and
// cgroups narrow), at least 1.
long usable_cpus();

}  // namespace machine
