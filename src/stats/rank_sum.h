// The Wilcoxon rank-sum test of whether one set of runs lies above another.
#pragma once

#include <cstddef>
#include <vector>

namespace stats {

// The chance that each of `above` values lies above each of `below` others
// when all of them are independent draws from one continuous distribution,
// 1 / C(above + below, above): the smallest p-value that rank_sum_p_value()
// can give sets of these sizes. 1 when either set is empty.
double chance_all_above(std::size_t above, std::size_t below);

// The one-sided p-value of the Wilcoxon rank-sum (Mann-Whitney) test that
// `higher` tends to lie above `lower`: the chance, when all the values are
// independent draws from one continuous distribution, of a U at least as
// large as theirs, U being the number of pairs (one value of each set) in
// which the value of `higher` is the larger; a tie does not count, so that
// ties never speak for `higher`. Exact
// while the sets' sizes multiply to at most rank_sum_exact_pairs, from a
// normal approximation with a continuity correction beyond. 1 when either
// set is empty.
constexpr std::size_t rank_sum_exact_pairs = 2500;
double rank_sum_p_value(const std::vector<double>& higher, const std::vector<double>& lower);

}  // namespace stats
