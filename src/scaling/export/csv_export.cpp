// One CSV row per run and worker, for spreadsheets and scripts.
#include <algorithm>
#include <string>

#include "common/number_text.h"
#include "output/cells.h"
#include "scaling/export/exporters.h"

namespace scaling {

namespace {

// RFC 4180 ends every record with CR LF.
constexpr const char* record_end = "\r\n";

using common::decimal_text;
using output::csv_field;

// The kinds of the point's warnings or notes, separated by ";".
std::string kinds(const point& p, bool warnings) {
  std::string out;
  for (const finding& f : p.findings)
    if (f.is_warning() == warnings)
      out += (out.empty() ? "" : ";") + std::string(finding_name(f.kind));
  return out;
}

// run_figures: the run's seconds and images per second, the same in each
// of its rows and computed once, as they go over every worker's images;
// point_findings likewise.
std::string row(const scaling_data& data, const point& p, const run_record& r,
                const std::string& run_figures, const std::string& point_findings,
                const worker_record& w) {
  const configuration& c = data.configurations[p.config];
  std::size_t differing = w.first.differing != 0;
  double fastest = w.images.empty() ? 0 : w.images[0].seconds(), slowest = fastest;
  for (const image_record& i : w.images) {
    differing += i.differing != 0;
    fastest = std::min(fastest, i.seconds());
    slowest = std::max(slowest, i.seconds());
  }
  return csv_field(c.backend) + "," + mode_name(p.how) + "," +
         csv_field(c.settings.environment_label()) + "," + std::to_string(p.workers) + "," +
         std::to_string(r.number) + "," + std::to_string(w.worker) + "," + run_figures + "," +
         decimal_text(w.first.seconds(), 6) + "," + std::to_string(w.images.size()) + "," +
         decimal_text(w.seconds(), 6) + "," + decimal_text(fastest, 6) + "," +
         decimal_text(slowest, 6) + "," + std::to_string(differing) + "," + point_findings + "," +
         std::to_string(p.processes) + "," + std::to_string(p.threads()) + "," +
         csv_field(c.settings.device.value_or("")) + record_end;
}

class csv_export : public scaling_exporter {
 public:
  std::string text(const scaling_data& data) const override {
    std::string out = std::string("backend,mode,setting,workers,run,worker,run_seconds,"
                                  "run_images_per_second,first_image_seconds,images,worker_seconds,"
                                  "fastest_image_seconds,slowest_image_seconds,differing_images,"
                                  "point_warnings,point_notes,processes,threads,device") +
                      record_end;
    for (const point& p : data.points) {
      const std::string point_findings = kinds(p, true) + "," + kinds(p, false);
      for (const run_record& r : p.runs) {
        const std::string run_figures =
            decimal_text(r.seconds(), 6) + "," + decimal_text(r.images_per_second(), 3);
        for (const worker_record& w : r.workers)
          out += row(data, p, r, run_figures, point_findings, w);
      }
    }
    return output::csv_with_progress(out, data.progress);
  }
};

}  // namespace

std::unique_ptr<const scaling_exporter> csv_exporter() { return std::make_unique<csv_export>(); }

}  // namespace scaling
