#include "scaling/search.h"

#include <algorithm>
#include <cmath>

#include "stats/summary.h"

namespace scaling::search {

namespace {

// The shares of the budget after which the coarse pass and the refinement
// start nothing more: the rest is for the repetitions that tell the best
// apart.
constexpr double coarse_share = 0.5, refinement_share = 0.75;
// A run's time varies with the load: it is started only when this many
// times its predicted time still fits.
constexpr double cost_margin = 1.2;
// The repetitions end after this many rounds even when nothing is told
// apart, whatever the budget: a clock that does not move cannot keep the
// search going for ever.
constexpr int max_rounds = 100;

// The settings of a candidate, one at a time.
enum class setting { processes, threads, lp_threads };

// The values of LP_NUM_THREADS that the search tries: 0 (rasterising in
// the worker's own thread), the powers of two below the CPUs, and unset (a
// rasteriser thread per CPU), in that order. The search moves along their
// positions in this list.
std::vector<int> lp_values(int cpus) {
  std::vector<int> values = {0};
  for (int v = 1; v < cpus; v *= 2) values.push_back(v);
  values.push_back(lp_unset);
  return values;
}

int lp_position(int lp, int cpus) {
  const std::vector<int> values = lp_values(cpus);
  const auto at = std::find(values.begin(), values.end(), lp);
  return static_cast<int>(at - values.begin());
}

int value_of(const candidate& c, setting s, int cpus) {
  switch (s) {
    case setting::processes: return c.shape.processes;
    case setting::threads: return c.shape.threads;
    case setting::lp_threads: return lp_position(c.lp_threads, cpus);
  }
  return 0;
}

candidate with_value(candidate c, setting s, int value, int cpus) {
  switch (s) {
    case setting::processes: c.shape.processes = value; break;
    case setting::threads: c.shape.threads = value; break;
    case setting::lp_threads:
      c.lp_threads = lp_values(cpus)[static_cast<std::size_t>(value)];
      break;
  }
  return c;
}

// The same point but for that setting.
bool same_line(const candidate& a, const candidate& b, setting s) {
  return a.config == b.config &&
         (s == setting::processes || a.shape.processes == b.shape.processes) &&
         (s == setting::threads || a.shape.threads == b.shape.threads) &&
         (s == setting::lp_threads || a.lp_threads == b.lp_threads);
}

// The values a setting may take with the others of c: P and T from 1 to
// what keeps P × T within the CPUs, LP_NUM_THREADS any of lp_values() (by
// position).
std::pair<int, int> domain(const candidate& c, setting s, int cpus) {
  switch (s) {
    case setting::processes: return {1, std::max(1, cpus / c.shape.threads)};
    case setting::threads: return {1, std::max(1, cpus / c.shape.processes)};
    case setting::lp_threads: return {0, static_cast<int>(lp_values(cpus).size()) - 1};
  }
  return {1, 1};
}

// The value strictly between a and b nearest their middle, or -1 when
// there is none: the geometric middle for counts of processes and threads,
// as their effect is a ratio; the middle position for LP_NUM_THREADS,
// whose values already double.
int between(int a, int b, setting s) {
  if (b - a < 2) return -1;
  if (s == setting::lp_threads) return (a + b) / 2;
  const double middle = std::sqrt(static_cast<double>(a) * b);
  return std::clamp(static_cast<int>(std::lround(middle)), a + 1, b - 1);
}

bool is_searched(const space& s, std::size_t config) {
  return config < s.searches_lp.size() && s.searches_lp[config];
}

// The power of two nearest the square root of cpus: the middle of the
// rasteriser threads' range on a logarithmic scale.
int middle_power(int cpus) {
  int p = 1;
  while (p * 2 <= std::lround(std::sqrt(static_cast<double>(cpus)) * std::sqrt(2.0))) p *= 2;
  return p;
}

class searcher {
 public:
  searcher(const space& s, const limits& l, const measure_fn& measure, const clock_fn& clock)
      : space_(s), limits_(l), measure_(measure), clock_(clock), start_(clock()) {}

  outcome run() {
    if (!coarse_pass() || !refine() || !repeat_the_best()) result_.failed = true;
    choose();
    result_.seconds = clock_() - start_;
    return result_;
  }

 private:
  double elapsed() const { return clock_() - start_; }

  std::size_t index_of(const candidate& c) const {
    for (std::size_t i = 0; i < result_.points.size(); ++i)
      if (result_.points[i].point == c) return i;
    return none;
  }

  // One more run of c, if it fits before `until` seconds from the start.
  // False only when the measurer failed.
  bool run_once(const candidate& c, phase p, double until, bool& started) {
    started = false;
    if (elapsed() + cost_margin * predicted_cost(result_.points, c) > until) {
      result_.budget_ended = result_.budget_ended || until >= limits_.budget_seconds;
      return true;
    }
    const double before = clock_();
    sample s;
    if (!measure_(c, s)) return false;
    started = true;
    std::size_t i = index_of(c);
    if (i == none) {
      result_.points.push_back({c, p, {}, {}, {}, 0, true});
      i = result_.points.size() - 1;
    }
    measured& m = result_.points[i];
    m.runs.push_back(s);
    m.costs.push_back(clock_() - before);
    std::vector<double> rates, times;
    for (const sample& r : m.runs) {
      rates.push_back(r.images_per_second);
      times.push_back(r.image_seconds);
    }
    m.rate = stats::geometric_interval(rates);
    m.image_seconds = stats::median(times);
    m.eligible = m.image_seconds < limits_.max_latency_seconds;
    return true;
  }

  // Measures each point not yet measured that fits in the phase's share of
  // the budget; counts those that do not. False only when the measurer
  // failed; `any` says whether it started one.
  bool measure_new(const std::vector<candidate>& points, phase p, double share, bool& any) {
    any = false;
    for (const candidate& c : points) {
      if (index_of(c) != none) continue;
      bool started = false;
      if (!run_once(c, p, share * limits_.budget_seconds, started)) return false;
      any = any || started;
      if (!started) {
        if (std::find(left_out_.begin(), left_out_.end(), c) == left_out_.end())
          left_out_.push_back(c);
        result_.left_out = left_out_.size();
        result_.budget_ended = true;
      }
    }
    return true;
  }

  bool coarse_pass() {
    const std::vector<int> counts = default_workers(space_.cpus);
    std::vector<candidate> points;
    for (std::size_t k = 0; k < std::max<std::size_t>(space_.searches_lp.size(), 1); ++k) {
      std::vector<int> lps = {lp_unset};
      if (is_searched(space_, k)) {
        lps = {1, lp_unset};
        const int middle = middle_power(space_.cpus);
        if (middle > 1 && middle < space_.cpus) lps.insert(lps.begin() + 1, middle);
      }
      std::vector<worker_shape> shapes;
      for (int p : counts)
        for (int t : counts)
          if (p * t <= space_.cpus) shapes.push_back({p, t});
      std::sort(shapes.begin(), shapes.end());
      for (int lp : lps)
        for (const worker_shape& shape : shapes) points.push_back({k, lp, shape});
      // LP_NUM_THREADS=0, each worker rasterising in its own thread, keeps
      // the CPUs busy only with as many workers: the shapes of half the
      // CPUs or more. Refinement reaches 0 only from a best at 1, and here
      // once missed the fastest point that way (15 processes, 383 images/s
      // against 348 for the one recommended).
      if (is_searched(space_, k))
        for (const worker_shape& shape : shapes)
          if (2 * shape.workers() >= space_.cpus) points.push_back({k, 0, shape});
    }
    bool any = false;
    return measure_new(points, phase::coarse, coarse_share, any);
  }

  // The eligible point of the highest images per second, or none.
  std::size_t best() const {
    std::size_t b = none;
    for (std::size_t i = 0; i < result_.points.size(); ++i) {
      const measured& m = result_.points[i];
      if (m.eligible && (b == none || m.rate.centre > result_.points[b].rate.centre)) b = i;
    }
    return b;
  }

  // The points between the best and its nearest measured neighbours, one
  // setting at a time; at an end without a neighbour, the end itself.
  std::vector<candidate> around(const candidate& c) const {
    std::vector<candidate> next;
    for (setting s : {setting::processes, setting::threads, setting::lp_threads}) {
      if (s == setting::lp_threads && !is_searched(space_, c.config)) continue;
      const int v = value_of(c, s, space_.cpus);
      const auto [lowest, highest] = domain(c, s, space_.cpus);
      int below = lowest - 1, above = highest + 1;
      for (const measured& m : result_.points) {
        if (!same_line(m.point, c, s)) continue;
        const int w = value_of(m.point, s, space_.cpus);
        if (w < v) below = std::max(below, w);
        if (w > v) above = std::min(above, w);
      }
      const int down = below < lowest ? (v > lowest ? lowest : -1) : between(below, v, s);
      const int up = above > highest ? (v < highest ? highest : -1) : between(v, above, s);
      for (int w : {down, up})
        if (w >= lowest && w <= highest) next.push_back(with_value(c, s, w, space_.cpus));
    }
    return next;
  }

  bool refine() {
    for (;;) {
      const std::size_t b = best();
      if (b == none) return true;
      std::vector<candidate> next;
      for (const candidate& c : around(result_.points[b].point))
        if (index_of(c) == none) next.push_back(c);
      bool any = false;
      if (!measure_new(next, phase::refinement, refinement_share, any)) return false;
      // Nothing between, or nothing more that fits.
      if (!any) return true;
    }
  }

  // The eligible points by images per second, highest first; those run
  // often enough to compare before the others, whose figure may be luck.
  std::vector<std::size_t> ranked() const {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < result_.points.size(); ++i)
      if (result_.points[i].eligible) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const measured &ma = result_.points[a], &mb = result_.points[b];
      if (compared(ma.rate) != compared(mb.rate)) return compared(ma.rate);
      return ma.rate.centre > mb.rate.centre;
    });
    return order;
  }

  // Whether the fastest's interval is clear above p's.
  bool clear_of(const measured& fastest, const measured& p) const {
    return compared(fastest.rate) && compared(p.rate) && fastest.rate.low > p.rate.high;
  }

  bool within_noise(const measured& fastest, const measured& p) const {
    return search::within_noise(fastest.rate, p.rate);
  }

  // The simplest of the fastest and the points within its noise; with
  // `established`, only of those run often enough to compare, as a
  // recommendation must be: the others are candidates to run again.
  std::size_t simplest_near(const std::vector<std::size_t>& order, bool established) const {
    std::size_t simplest = order[0];
    const measured& fastest = result_.points[order[0]];
    for (std::size_t i : order) {
      const measured& m = result_.points[i];
      if ((!established || compared(m.rate)) && within_noise(fastest, m) &&
          simpler(m.point, result_.points[simplest].point))
        simplest = i;
    }
    return simplest;
  }

  // The best few, and the simplest of those within the fastest's noise,
  // so that a tie is measured as often as what it ties with.
  bool repeat_the_best() {
    std::vector<candidate> finalists;
    for (std::size_t i : ranked()) {
      if (finalists.size() == limits_.finalists) break;
      finalists.push_back(result_.points[i].point);
    }
    auto join = [&](std::vector<candidate>& rotation, const candidate& c) {
      if (std::find(rotation.begin(), rotation.end(), c) == rotation.end()) rotation.push_back(c);
    };
    if (finalists.size() < 2) return true;
    for (int round = 0; round < max_rounds; ++round) {
      for (std::size_t i = 0; i < finalists.size(); ++i) {
        const candidate& c = finalists[(static_cast<std::size_t>(round) + i) % finalists.size()];
        bool started = false;
        if (!run_once(c, phase::final, limits_.budget_seconds, started)) return false;
        if (!started) return true;
      }
      // Those told apart from the fastest leave the rotation, as does one
      // that the latency limit now rules out; the simplest within its noise
      // joins it, so that a tie is measured as often as what it ties with.
      const std::vector<std::size_t> order = ranked();
      if (order.empty()) return true;
      const measured& fastest = result_.points[order[0]];
      std::vector<candidate> still;
      for (const candidate& c : finalists) {
        const measured& m = result_.points[index_of(c)];
        if (m.eligible && (&m == &fastest || !clear_of(fastest, m))) still.push_back(c);
      }
      join(still, result_.points[simplest_near(order, true)].point);
      join(still, result_.points[simplest_near(order, false)].point);
      // So does the point run too few times to compare whose figure lies
      // highest above the fastest: it may be faster still.
      std::size_t contender = none;
      for (std::size_t i : order) {
        const measured& m = result_.points[i];
        if (!compared(m.rate) && m.rate.centre > fastest.rate.centre &&
            (contender == none || m.rate.centre > result_.points[contender].rate.centre))
          contender = i;
      }
      if (contender != none) join(still, result_.points[contender].point);
      finalists = still;
      if (finalists.size() < 2) return true;
    }
    return true;
  }

  void choose() {
    const std::vector<std::size_t> order = ranked();
    if (order.empty()) return;
    result_.fastest = order[0];
    if (order.size() > 1) {
      result_.runner_up = order[1];
      result_.told_apart = clear_of(result_.points[order[0]], result_.points[order[1]]);
    }
    result_.simplest = result_.recommended = simplest_near(order, true);
  }

  const space& space_;
  const limits& limits_;
  const measure_fn& measure_;
  const clock_fn& clock_;
  const double start_;
  outcome result_;
  std::vector<candidate> left_out_;  // those not measured for the budget
};

}  // namespace

outcome run_search(const space& s, const limits& l, const measure_fn& measure,
                   const clock_fn& clock) {
  return searcher(s, l, measure, clock).run();
}

mode mode_of(const worker_shape& shape) {
  if (shape.processes == 1) return mode::threads;
  return shape.threads == 1 ? mode::processes : mode::hybrid;
}

const char* phase_name(phase p) {
  switch (p) {
    case phase::coarse: return "coarse";
    case phase::refinement: return "refinement";
    case phase::final: return "final";
  }
  return "";
}

double predicted_cost(const std::vector<measured>& points, const candidate& c) {
  double start = 0;  // the most that a run took beyond its rendering
  const measured* nearest = nullptr;
  auto distance = [&](const measured& m) {
    return std::abs(std::log(static_cast<double>(m.point.shape.workers()) / c.shape.workers()));
  };
  auto kin = [&](const measured* m) {
    return m != nullptr && m->point.config == c.config && m->point.lp_threads == c.lp_threads;
  };
  for (const measured& m : points) {
    if (m.point == c) return stats::mean(m.costs);
    for (std::size_t r = 0; r < m.runs.size(); ++r)
      start = std::max(start, m.costs[r] - m.runs[r].seconds);
    if (nearest == nullptr || (kin(&m) && !kin(nearest)) ||
        (kin(&m) == kin(nearest) && distance(m) < distance(*nearest)))
      nearest = &m;
  }
  if (nearest == nullptr) return 0;
  std::vector<double> rendering;
  for (const sample& r : nearest->runs) rendering.push_back(r.seconds);
  return start + stats::mean(rendering) * c.shape.workers() / nearest->point.shape.workers();
}

bool compared(const stats::log_interval& r) { return r.count >= compared_runs; }

bool within_noise(const stats::log_interval& fastest, const stats::log_interval& p) {
  if (!compared(fastest) || p.count == 0) return false;
  // Overlapping intervals alone would take a point 10% below a fastest of
  // wide interval for a tie and recommend it: its figure must also be one
  // that the fastest's interval admits.
  if (compared(p)) return p.overlaps(fastest) && fastest.low <= p.centre;
  // The fastest's interval is t s / sqrt(n) either side of its mean of n
  // logarithms; the mean of m runs of the same rate differs from it by t s
  // sqrt(1/m + 1/n) at most, 95% of the time.
  const double half = std::log(fastest.high / fastest.centre);
  const double n = static_cast<double>(fastest.count), m = static_cast<double>(p.count);
  return std::abs(std::log(p.centre / fastest.centre)) <= half * std::sqrt(n / m + 1);
}

bool simpler(const candidate& a, const candidate& b) {
  if (a.shape.processes != b.shape.processes) return a.shape.processes < b.shape.processes;
  if (a.shape.threads != b.shape.threads) return a.shape.threads < b.shape.threads;
  if (a.config != b.config) return a.config < b.config;
  if ((a.lp_threads == lp_unset) != (b.lp_threads == lp_unset)) return a.lp_threads == lp_unset;
  return a.lp_threads < b.lp_threads;
}

}  // namespace scaling::search
