// Each of several groups of runs against the median of all the groups'
// medians, with a bootstrap interval: how far one machine of a fleet lies
// from the fleet's middle.
#pragma once

#include <cstdint>
#include <vector>

#include "stats/median_ratio.h"

namespace stats {

// The median of the groups' medians: the middle one, or the mean of the two
// in the middle; NaN when no group has a figure. Empty groups take no part.
double median_of_medians(const std::vector<std::vector<double>>& groups);

// For each group, median(group) / median_of_medians(groups), with a
// percentile bootstrap interval: each of `resamples` rounds draws every
// group's runs anew, with replacement and on its own, and takes the ratio of
// that group's median to the median of all the medians drawn, so that the
// interval carries the fleet median's own uncertainty as well as the
// group's. The middle `confidence` of the ratios is the interval. An empty
// group, or groups whose median of medians is not above 0, get NaN; the draws
// come from a fixed seed, so the same figures always give the same intervals.
std::vector<ratio_interval> ratios_to_median_of_medians(
    const std::vector<std::vector<double>>& groups, int resamples = bootstrap_resamples,
    std::uint64_t seed = bootstrap_seed);

}  // namespace stats
