// The benchmark's stopwatch: the toolkit's millisecond clock, read through
// the back end (the toolkit lives beside the GL library it draws with).
#pragma once

namespace bench {

// Seconds between two readings. The readings may lie on either side of the
// int's wrap-around; the difference is taken in whole milliseconds first.
double elapsed_seconds(int first, int second);

}  // namespace bench
