#include "output/wording.h"

#include "common/number_text.h"
#include "output/cells.h"

namespace output {

std::string percent(double fraction) { return common::decimal_text(100 * fraction, 1) + "%"; }

std::string wide_spread_text(const std::string& what, double spread, double limit) {
  return what + " vary widely: standard deviation " + percent(spread) + " of the mean (limit " +
         percent(limit) + "); " + noise_advice;
}

}  // namespace output
