// The words and number formats that the exports of every command share;
// each command's own are in its export/wording.h.
#pragma once

#include <string>

namespace output {

// How far a command's measuring had got when its text and exports were
// made: to its end, or `rounds` rounds of the `planned` ones (0: none
// planned, as in a search) while it went on measuring, in an export
// replaced after each round, when a stop signal ended it, or when a
// failure did.
struct progress {
  enum class state { finished, running, interrupted, failed };
  state now = state::finished;
  int rounds = 0;
  int planned = 0;
  const char* unit = "round";  // or "run": what rounds counts
};

// "" when finished; otherwise the sentence that heads every format:
// "Interrupted after 3 of 10 rounds: the figures are those of the rounds
// that finished.", "Stopped by a failure after 3 of 10 rounds: ..." or
// "Unfinished: written after 3 of 10 rounds, while the command was still
// measuring."
std::string progress_text(const progress& p);
// "running", "interrupted" or "failed", for JSON and CSV; "finished".
const char* progress_word(progress::state now);
// A CSV document (records ending in CR LF, a header first) with a last
// column, "progress", that says on every row how far the work had got
// ("interrupted after 3 of 10 rounds"); as it is for a finished work.
std::string csv_with_progress(const std::string& csv, const progress& p);

// "11.7%" for 0.117: one decimal, so that an efficiency just above 100%
// does not read as 100%; common::missing_figure for NaN and infinities. The
// percent of every figure the programs compute; a percent that the user gave
// (--fail-if-slower 2.5) is shown as given, as common::short_number() writes
// it.
std::string percent(double fraction);

// The advice after a warning about noisy figures.
constexpr const char* noise_advice = "the machine may be busy, or more runs may help";

// "<what> vary widely: standard deviation 11.7% of the mean (limit 10.0%);
// the machine may be busy, or more runs may help", what being, say, "the
// single-thread times".
std::string wide_spread_text(const std::string& what, double spread, double limit);

}  // namespace output
