#include "bench/images.h"

#include "bench/standard_output.h"
#include "common/benchmark_format.h"
#include "common/messages.h"
#include "image/ppm_write.h"
#include "process/interrupts.h"

namespace bench {

namespace {

bool stop_requested() { return process::interrupt_signal() != 0; }

bool write_slot(const render::slot& slot, const std::string& path, const std::string& comment) {
  const process::default_stop_actions stop_at_once(image::written_in_place(path.c_str()));
  const auto announce = [&] {
    if (stop_requested()) return false;
    print_out(common::write_line_format, slot.index(), path.c_str());
    return true;
  };
  std::string why;
  if (image::write_ppm(slot.pixels(), slot.size().width, slot.size().height, path.c_str(), comment,
                       why, announce))
    return true;
  // After a stop signal a failure is its consequence (an open that it
  // interrupted), not a fault of its own.
  if (!stop_requested()) common::report_error_text(why);
  return false;
}

}  // namespace

bool write_images(slot_set& set, const std::vector<std::string>& paths,
                  const std::string& comment) {
  // From here on a stop signal lets the file in hand be completed or
  // dropped first, so that no temporary file is left behind.
  process::install_interrupt_handlers();
  bool all_written = true;
  for (int i = 0; i < common::slot_count; ++i) {
    if (static_cast<std::size_t>(i) < paths.size() && !stop_requested() &&
        !write_slot(*set.slots[i], paths[i], comment))
      all_written = false;
    set.slots[i].reset();
  }
  return all_written;
}

}  // namespace bench
