/*
 * Words the progress of a work and the spread of its figures. rounds_text() gives the count that
 * progress_text() sets in a sentence and csv_with_progress() in a column, after the state's
 * progress_word(). A finished work adds nothing: its text is "" and its CSV comes back unchanged.
 */
#include "output/wording.h"

#include <cmath>

#include "common/number_text.h"
#include "output/cells.h"

namespace output {

namespace {

std::string rounds_text(const progress& p) {
  const std::string unit = std::string(" ") + p.unit;
  // With a plan the unit is plural throughout, "1 of 5 rounds"; without one it follows the count,
  // "1 round" or "2 rounds".
  return p.planned > 0 ? std::to_string(p.rounds) + " of " + std::to_string(p.planned) + unit + "s"
                       : std::to_string(p.rounds) + unit + (p.rounds == 1 ? "" : "s");
}

}  // namespace

std::string progress_text(const progress& p) {
  switch (p.now) {
    case progress::state::finished: return "";
    case progress::state::running:
      return "Unfinished: written after " + rounds_text(p) +
             ", while the command was still measuring.";
    case progress::state::interrupted:
      return "Interrupted after " + rounds_text(p) + ": the figures are those of the " + p.unit +
             "s that finished.";
    case progress::state::failed:
      return "Stopped by a failure after " + rounds_text(p) + ": the figures are those of the " +
             p.unit + "s that finished.";
  }
  return "";
}

const char* progress_word(progress::state now) {
  switch (now) {
    case progress::state::finished: return "finished";
    case progress::state::running: return "running";
    case progress::state::interrupted: return "interrupted";
    case progress::state::failed: return "failed";
  }
  return "finished";
}

std::string csv_with_progress(const std::string& csv, const progress& p) {
  if (p.now == progress::state::finished) return csv;
  const std::string value =
      csv_field(std::string(progress_word(p.now)) + " after " + rounds_text(p));
  std::string out;
  bool quoted = false, header = true;  // a quoted field may hold a CR LF
  for (std::size_t i = 0; i < csv.size(); ++i) {
    // A doubled quote inside a field flips this twice, which leaves it as it was.
    if (csv[i] == '"') quoted = !quoted;
    if (!quoted && csv.compare(i, 2, "\r\n") == 0) {
      // The field goes in before the line's CR LF, "progress" on the first line and the value on
      // the others. A last line without CR LF would get none.
      out += "," + (header ? std::string("progress") : value);
      header = false;
    }
    out += csv[i];
  }
  return out;
}

std::string percent(double fraction) {
  // Takes a fraction, not a percentage: 0.125 gives "12.5%". NaN and infinities give
  // missing_figure without a percent sign.
  return std::isfinite(fraction) ? common::decimal_text(100 * fraction, 1) + "%"
                                 : common::missing_figure;
}

std::string wide_spread_text(const std::string& what, double spread, double limit) {
  return what + " vary widely: standard deviation " + percent(spread) + " of the mean (limit " +
         percent(limit) + "); " + noise_advice;
}

}  // namespace output
