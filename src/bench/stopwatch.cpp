#include "bench/stopwatch.h"

namespace bench {

double elapsed_seconds(int first, int second) {
  // Without glutInit() the readings are large; unsigned arithmetic gives the
  // right difference across the wrap where int subtraction would overflow.
  const unsigned milliseconds = static_cast<unsigned>(second) - static_cast<unsigned>(first);
  return milliseconds * 0.001;
}

}  // namespace bench
