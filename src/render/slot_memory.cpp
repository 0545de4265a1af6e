/*
 * Estimates what the render slots will take and compares it with two bounds: the address-space
 * limit of the process, then the memory that the machine reports as available. The sum is an exact
 * count of bytes, turned into double for the comparisons and the message. A bound that cannot be
 * read counts as no bound.
 */
#include "render/slot_memory.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "common/messages.h"

namespace render {

namespace {

constexpr double mib = 1024.0 * 1024.0;

// MemAvailable in bytes, or -1 where /proc/meminfo does not say.
double available_bytes() {
  std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
  if (meminfo == nullptr) return -1;
  char line[256];
  double kib = -1;
  // Lines of other fields do not match the literal text and leave kib at -1, which then also
  // serves as the answer if the field is absent.
  while (std::fgets(line, sizeof line, meminfo) != nullptr)
    if (std::sscanf(line, "MemAvailable: %lf kB", &kib) == 1) break;
  std::fclose(meminfo);
  return kib < 0 ? -1 : kib * 1024;
}

}  // namespace

// Colour and depth are both counted at 4 bytes a pixel. At 512x512 a buffer is 1 MiB, so four
// slots take 4 * 3 = 12 MiB with "egl" and 4 * 2 = 8 MiB with any other name.
std::size_t slot_memory_bytes(const std::string& backend, const image_size& size, int slots) {
  const std::size_t per_buffer = size.buffer_bytes();
  const std::size_t per_slot = per_buffer * (backend == "egl" ? 3 : 2);
  return per_slot * static_cast<std::size_t>(slots);
}

bool slot_memory_allows(const std::string& backend, const image_size& size, int slots,
                        failure& why) {
  const double need = static_cast<double>(slot_memory_bytes(backend, size, slots));
  const auto refuse = [&](const char* bound, double have) {
    why = common::formatted(
        "cannot render %d slot%s of %s: their buffers need %.0f MiB, more than %s of %.0f MiB",
        slots, slots == 1 ? "" : "s", size.text().c_str(), need / mib, bound, have / mib);
    return false;
  };
  // The limit first: it is the process's own, and says the same on any machine.
  rlimit limit;
  // RLIM_INFINITY means no limit and must be ruled out before its value is compared as a number.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      need > static_cast<double>(limit.rlim_cur))
    return refuse("the address-space limit (ulimit -v)", static_cast<double>(limit.rlim_cur));
  const double available = available_bytes();
  if (available >= 0 && need > available)
    return refuse("the memory available (MemAvailable)", available);
  return true;
}

}  // namespace render
