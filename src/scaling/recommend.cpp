#include "scaling/recommend.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "common/clock.h"
#include "common/number_text.h"
#include "output/shell_words.h"
#include "process/interrupts.h"
#include "render/backend_list.h"
#include "scaling/export/wording.h"
#include "scaling/run_loop.h"
#include "scaling/search.h"
#include "stats/summary.h"

namespace scaling {

namespace {

constexpr const char* lp_variable = "LP_NUM_THREADS";

// Whether the search may set LP_NUM_THREADS: the configuration leaves it
// unset, and its driver, if it names one, is llvmpipe (the default).
bool searches_lp(const configuration& c) {
  for (const auto& s : c.settings.environment) {
    if (s.name == lp_variable) return false;
    if (s.name == "GALLIUM_DRIVER" && s.value != "llvmpipe") return false;
  }
  return true;
}

void drop_unmeasured(scaling_data& data);

// The search's side of the run loop: its candidates as configurations and
// points of data, each made when first measured; after each run, what it
// has measured so far is handed to after_run.
class measurer {
 public:
  measurer(scaling_data& data, cli::console& out,
           const std::function<void(const scaling_data&)>& after_run)
      : data_(data), out_(out), after_run_(after_run), bases_(data.configurations.size()) {
    for (std::size_t k = 0; k < bases_; ++k) config_of_[{k, search::lp_unset}] = k;
  }

  bool measure(const search::candidate& c, search::sample& s) {
    std::size_t config = 0;
    if (!configuration_of(c, config)) return false;
    const std::size_t at = point_of(config, c.shape);
    out_.progress("--recommend, " + common::short_number(std::round(elapsed())) + " s of " +
                      common::short_number(data_.opts.budget_seconds) +
                      " s: " + point_name(data_, data_.points[at]) + ", run " +
                      std::to_string(data_.points[at].runs.size() + 1),
                  elapsed() / data_.opts.budget_seconds);
    if (!run_once_more(data_, at, out_)) return false;
    const run_record& r = data_.points[at].runs.back();
    std::vector<double> times;
    for (const worker_record& w : r.workers)
      for (const image_record& i : w.images) times.push_back(i.seconds());
    s.images_per_second = r.images_per_second();
    s.seconds = r.seconds();
    s.image_seconds = stats::median(times);
    if (after_run_ && process::interrupt_signal() == 0) {
      scaling_data so_far = data_;
      drop_unmeasured(so_far);
      after_run_(so_far);
    }
    return true;
  }

  double elapsed() const { return common::monotonic_seconds() - start_; }

  // The configuration of the command line that configuration `index` of
  // data is, or was made from with an LP_NUM_THREADS of the search's.
  std::size_t base_of(std::size_t index) const {
    for (const auto& [key, made] : config_of_)
      if (made == index) return key.first;
    return index;
  }

 private:
  // The configuration of the candidate's base with its LP_NUM_THREADS,
  // made with its reference image when first asked for.
  bool configuration_of(const search::candidate& c, std::size_t& index) {
    const auto key = std::make_pair(c.config, c.lp_threads);
    const auto found = config_of_.find(key);
    if (found != config_of_.end()) {
      index = found->second;
    } else {
      configuration derived = data_.configurations[c.config];
      derived.settings.environment.push_back({lp_variable, std::to_string(c.lp_threads)});
      // Its own lone worker, under its own settings.
      derived.reference.clear();
      derived.gl = {};
      data_.configurations.push_back(derived);
      index = config_of_[key] = data_.configurations.size() - 1;
    }
    configuration& made = data_.configurations[index];
    if (!made.reference.empty()) return true;
    out_.progress("--recommend: the reference image of " + made.label(),
                  elapsed() / data_.opts.budget_seconds);
    return make_reference_image(data_, made, out_);
  }

  std::size_t point_of(std::size_t config, const worker_shape& shape) {
    for (std::size_t i = 0; i < data_.points.size(); ++i)
      if (data_.points[i].config == config && data_.points[i].shape() == shape) return i;
    data_.points.push_back(point_at(config, search::mode_of(shape), shape));
    return data_.points.size() - 1;
  }

  scaling_data& data_;
  cli::console& out_;
  const std::function<void(const scaling_data&)>& after_run_;
  const std::size_t bases_;
  std::map<std::pair<std::size_t, int>, std::size_t> config_of_;
  const double start_ = common::monotonic_seconds();
};

// The back ends built here that no configuration runs on.
std::vector<std::string> backends_not_asked(const scaling_data& data) {
  std::vector<std::string> left;
  for (const std::string& b : render::built_backends())
    if (std::none_of(data.configurations.begin(), data.configurations.end(),
                     [&](const configuration& c) { return c.backend == b; }))
      left.push_back(b);
  return left;
}

// The labels of the configurations of the command line that no point
// measured, with or without an LP_NUM_THREADS of the search's: the budget
// ended before them.
std::vector<std::string> never_measured(const scaling_data& data, std::size_t asked,
                                        const measurer& m) {
  std::vector<std::string> labels;
  for (std::size_t k = 0; k < asked; ++k)
    if (std::none_of(data.points.begin(), data.points.end(),
                     [&](const point& p) { return m.base_of(p.config) == k; }))
      labels.push_back(data.configurations[k].label());
  return labels;
}

// Leaves out the configurations that no point measured (a budget too
// small for all), renumbering the points'.
void drop_unmeasured(scaling_data& data) {
  std::vector<std::size_t> renumbered(data.configurations.size(), no_point);
  std::vector<configuration> kept;
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const bool used = std::any_of(data.points.begin(), data.points.end(),
                                  [&](const point& p) { return p.config == k; });
    if (!used) continue;
    renumbered[k] = kept.size();
    kept.push_back(std::move(data.configurations[k]));
  }
  data.configurations = std::move(kept);
  for (point& p : data.points) p.config = renumbered[p.config];
}

// One search's findings, its indexes turned into data's points.
recommendation recommendation_of(const search::outcome& o, const std::vector<std::size_t>& points,
                                 const search::limits& limits) {
  recommendation r;
  auto index = [&](std::size_t i) { return i == search::none ? no_point : points[i]; };
  r.fastest = index(o.fastest);
  r.runner_up = index(o.runner_up);
  r.simplest = index(o.simplest);
  r.recommended = index(o.recommended);
  r.told_apart = o.told_apart;
  r.budget_seconds = limits.budget_seconds;
  r.max_latency_seconds = limits.max_latency_seconds;
  r.seconds = o.seconds;
  r.budget_ended = o.budget_ended;
  r.left_out = o.left_out;
  return r;
}

// The configurations of data grouped by the scene and size they draw, in
// the order of each group's first configuration.
std::vector<std::vector<std::size_t>> scene_groups(const scaling_data& data) {
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::pair<std::string, std::string>> keys;
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    const auto& s = data.configurations[k].settings;
    const std::pair<std::string, std::string> key = {s.scene_drawn(), s.size_drawn()};
    const auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) {
      keys.push_back(key);
      groups.push_back({k});
    } else {
      groups[static_cast<std::size_t>(at - keys.begin())].push_back(k);
    }
  }
  return groups;
}

// The rate of scene b's points at the shape and LP_NUM_THREADS of scene a's
// recommended point, over b's fastest, with its interval; a NaN ratio
// where b has no such point.
stats::log_ratio_interval at_best_of(const scaling_data& data, const search::outcome& a,
                                     const search::outcome& b,
                                     const std::vector<std::size_t>& b_points) {
  const stats::log_ratio_interval unknown;
  if (a.recommended == search::none || b.fastest == search::none) return unknown;
  const search::candidate& want = a.points[a.recommended].point;
  for (std::size_t i = 0; i < b.points.size(); ++i) {
    const search::candidate& c = b.points[i].point;
    if (c.shape == want.shape && c.lp_threads == want.lp_threads)
      // The fastest over itself is 1 exactly, not an interval about it.
      return i == b.fastest
                 ? stats::log_ratio_interval{1, 1, 1, 0}
                 : rate_ratio(data.points[b_points[i]], data.points[b_points[b.fastest]]);
  }
  return unknown;
}

}  // namespace

bool recommend(scaling_data& data, cli::console& out,
               const std::function<void(const scaling_data&)>& after_run) {
  const std::vector<std::vector<std::size_t>> groups = scene_groups(data);
  search::space all;
  // Never more workers than --workers would take.
  all.cpus =
      static_cast<int>(std::clamp(data.machine.cpu_count, 1L, static_cast<long>(max_workers)));
  for (const configuration& c : data.configurations) all.searches_lp.push_back(searches_lp(c));
  search::limits limits;
  limits.budget_seconds = data.opts.budget_seconds / static_cast<double>(groups.size());
  limits.max_latency_seconds = data.opts.max_latency_seconds;
  const std::size_t asked = data.configurations.size();
  measurer m(data, out, after_run);

  // Each scene's search measures its own configurations only: the
  // search's configuration i is the group's i-th. Its points are data's
  // points from where it started, in the same order: each was added when
  // first measured.
  std::vector<search::outcome> outcomes;
  std::vector<std::vector<std::size_t>> points_of;
  for (const std::vector<std::size_t>& group : groups) {
    search::space space;
    space.cpus = all.cpus;
    for (std::size_t k : group) space.searches_lp.push_back(all.searches_lp[k]);
    const std::size_t first_point = data.points.size();
    const double started = m.elapsed();
    search::outcome o = search::run_search(
        space, limits,
        [&](const search::candidate& c, search::sample& s) {
          search::candidate global = c;
          global.config = group[c.config];
          return m.measure(global, s);
        },
        [&] { return m.elapsed() - started; });
    if (o.failed) {
      out.clear_progress();
      drop_unmeasured(data);
      return false;
    }
    std::vector<std::size_t> indexes;
    for (std::size_t i = 0; i < o.points.size(); ++i) indexes.push_back(first_point + i);
    for (search::measured& p : o.points) p.point.config = group[p.point.config];
    outcomes.push_back(std::move(o));
    points_of.push_back(std::move(indexes));
  }
  out.clear_progress();

  std::vector<recommendation> found;
  for (std::size_t g = 0; g < groups.size(); ++g)
    found.push_back(recommendation_of(outcomes[g], points_of[g], limits));
  recommendation r = found[0];
  r.budget_seconds = data.opts.budget_seconds;
  r.seconds = 0;
  r.found.clear();
  r.eligible.clear();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    r.seconds += outcomes[g].seconds;
    r.budget_ended = r.budget_ended || outcomes[g].budget_ended;
    for (const search::measured& p : outcomes[g].points) {
      r.found.push_back(search::phase_name(p.found));
      r.eligible.push_back(p.eligible);
    }
  }
  if (groups.size() > 1) {
    for (std::size_t g = 0; g < groups.size(); ++g) {
      const auto& s = data.configurations[groups[g][0]].settings;
      scene_recommendation per{s.scene_drawn(), s.size_drawn(), found[g], {}};
      for (std::size_t j = 0; j < groups.size(); ++j)
        per.at_others_best.push_back(at_best_of(data, outcomes[j], outcomes[g], points_of[g]));
      data.per_scene.push_back(std::move(per));
    }
  }
  r.backends_not_measured = backends_not_asked(data);
  r.configurations_not_measured = never_measured(data, asked, m);
  drop_unmeasured(data);
  const std::size_t compared = static_cast<std::size_t>(std::count_if(
      data.points.begin(), data.points.end(), [](const point& p) { return p.runs.size() >= 2; }));
  r.too_little = compared < 2;
  if (r.recommended != no_point) r.command = reproduce_command(data, data.points[r.recommended]);
  for (scene_recommendation& per : data.per_scene)
    if (per.found.recommended != no_point)
      per.found.command = reproduce_command(data, data.points[per.found.recommended]);
  data.recommended = r;
  return true;
}

std::string reproduce_command(const scaling_data& data, const point& p) {
  const configuration& c = data.configurations[p.config];
  std::vector<std::string> words = {
      "offscreen-bench-scaling",
      "--backend",
      c.backend,
      "--modes",
      mode_name(p.how),
      "--workers",
      p.how == mode::hybrid ? shape_text(p.shape()) : std::to_string(p.workers)};
  if (!c.settings.unchanged()) {
    words.push_back("--config");
    words.push_back(c.settings.text());
  }
  words.insert(words.end(), {"--runs", std::to_string(std::max<std::size_t>(p.runs.size(), 1)),
                             "--images", std::to_string(data.opts.images)});
  if (data.opts.timeout_seconds != default_timeout_seconds)
    words.insert(words.end(), {"--timeout", common::short_number(data.opts.timeout_seconds)});
  return output::shell_words(words);
}

}  // namespace scaling
