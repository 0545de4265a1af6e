// The words and number formats that the text and Markdown exports share.
#pragma once

#include <string>

#include "common/messages.h"
#include "report/results.h"

namespace report {

// "0.45" with the given decimals, or "n/a" for NaN.
std::string fixed(double value, int decimals);
// "0.450 s", or "n/a".
std::string secs(double value);

// GL_VERSION of the unchanged environment (configuration 1), or why not.
std::string mesa_version(const report_data& data);
std::string renderer(const configuration& c);

// "10 per configuration, after one warm-up run each[, configurations
// interleaved run by run]".
std::string settings_line(const report_data& data);

// "single-thread" or "multithreaded", as the sentences use them.
const char* phase_word(phase_id phase);

// A warning or note as a sentence without the "Warning: " or "Note: ".
std::string finding_text(const finding& f);

// What a comparison with the baseline found, for a time ("faster",
// "slower") or for the speed-up ("higher", "lower"); "no clear change", or
// "n/a" without a ratio.
const char* verdict_text(change verdict, bool is_time);
// "0.98 … 1.05", or "n/a"; an unbounded end is "∞".
std::string interval_text(const ratio_interval& r);
// The sentence of a phase slower than --fail-if-slower allows.
std::string breach_text(const report_data& data, const gate_breach& b);
// "5%", "2.5%".
std::string percent_text(double percent);

}  // namespace report
