// Every run as a CSV row, for spreadsheets and scripts.
#include <string>

#include "common/number_text.h"
#include "output/cells.h"
#include "report/export/exporters.h"
#include "report/export/wording.h"

namespace report {

namespace {

using output::csv_field;

// RFC 4180 ends every record with CR LF.
constexpr const char* record_end = "\r\n";

std::string row(const configuration& c, const run_record& r) {
  std::string speedup;
  if (r.times.threaded_centis > 0)
    speedup = common::significant_text(r.times.single_seconds() / r.times.threaded_seconds(), 6);
  // The figures in ns, whole, where the run has them.
  auto ns = [&](double value) {
    return r.figures.known ? std::to_string(static_cast<long long>(value + 0.5)) : std::string();
  };
  return csv_field(c.label()) + "," + (r.number == 0 ? "warm-up" : "measured") + "," +
         std::to_string(r.number) + "," + fixed(r.times.single_seconds(), 2) + "," +
         fixed(r.times.threaded_seconds(), 2) + "," + speedup + "," + ns(r.figures.steady_ns) +
         "," + ns(r.figures.threaded_ns) + "," + ns(r.figures.first_use_ns) + "," +
         (r.figures.serial_ns > 0 ? ns(r.figures.serial_ns) : std::string()) + "," +
         (r.figures.cpu_known() ? ns(r.figures.cpu_image_ns) : std::string()) + "," +
         (r.figures.cpu_known() ? ns(r.figures.cpu_threaded_ns) : std::string()) + "," + record_end;
}

// --metric instructions: the configuration's counted run, a run of its own
// kind with its count alone.
std::string counted_row(const configuration& c) {
  return csv_field(c.label()) + ",counted,,,,,,,,,,," + count_text(c.counted.per_image) +
         record_end;
}

class csv_export : public report_exporter {
 public:
  std::string text(const report_data& data) const override {
    std::string out = std::string("configuration,run_kind,run,single_thread_seconds,"
                                  "multithreaded_seconds,speedup,steady_image_ns,"
                                  "multithreaded_ns,first_use_ns,serial_image_ns,cpu_image_ns,"
                                  "cpu_multithreaded_ns,counted_instructions_per_image") +
                      record_end;
    for (const configuration& c : data.configurations) {
      out += row(c, c.warmup);
      if (c.counted.known()) out += counted_row(c);
      for (const run_record& r : c.runs) out += row(c, r);
    }
    out = output::csv_with_progress(out, data.progress);
    return out;
  }
};

}  // namespace

std::unique_ptr<const report_exporter> csv_exporter() { return std::make_unique<csv_export>(); }

}  // namespace report
