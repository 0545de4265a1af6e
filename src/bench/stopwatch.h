// The benchmark's stopwatch: the toolkit's millisecond clock.
#pragma once

// A reading: milliseconds on the toolkit's own time base, as an int.
int stopwatch_reading();

// Seconds between two readings. The readings may lie on either side of the
// int's wrap-around; the difference is taken in whole milliseconds first.
double elapsed_seconds(int first, int second);
