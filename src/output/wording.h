// The words and number formats that the exports of every command share;
// each command's own are in its export/wording.h.
#pragma once

#include <string>

namespace output {

// "11.7%" for 0.117: one decimal, so that an efficiency just above 100%
// does not read as 100%.
std::string percent(double fraction);

// The advice after a warning about noisy figures.
constexpr const char* noise_advice = "the machine may be busy, or more runs may help";

// "<what> vary widely: standard deviation 11.7% of the mean (limit 10.0%);
// the machine may be busy, or more runs may help", what being, say, "the
// single-thread times".
std::string wide_spread_text(const std::string& what, double spread, double limit);

}  // namespace output
