/*
 * Turns measured points, their findings and the search's recommendation into table cells and
 * sentences, leaving the layout to the caller. The table functions pick one configuration's
 * points, put them in order and pass each through cells_of, while the sentence functions combine a
 * point's name with its rate or finding. No state is kept between calls: the functions read the
 * scaling_data they are given and return new strings. The figures and findings must be in the
 * points beforehand, since they are read here and not computed. search_summary and too_little_text
 * dereference data.recommended unchecked, so a caller must test it first, as recommendation_lines
 * does.
 */
#include "scaling/export/wording.h"

#include "common/number_text.h"
#include "render/device.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/messages.h"
#include "output/cells.h"
#include "output/wording.h"
#include "render/device.h"
#include "scaling/search.h"

namespace scaling {

namespace {

using output::percent;

std::string range_text(const point_figures& f) { return fixed(f.min, 1) + " … " + fixed(f.max, 1); }

// "16.7% of the time", "under 0.1% of the time".
std::string chance_text(double chance) {
  // A chance of 0.0004 reads "under 0.1%", where a percentage to one decimal would show zero.
  // Exactly 0.001 still goes to percent().
  return (chance < 0.001 ? std::string("under 0.1%") : percent(chance)) + " of the time";
}

}  // namespace

std::string fixed(double value, int decimals) { return common::figure_text(value, decimals); }

std::vector<mode> modes_measured(const scaling_data& data) {
  std::vector<mode> modes;
  // The outer loop goes over the modes and not the points, so the result has this order however
  // the points are ordered, and the search in modes keeps each mode to one entry.
  for (mode m : {mode::threads, mode::processes, mode::hybrid})
    for (const point& p : data.points)
      if (p.how == m && std::find(modes.begin(), modes.end(), m) == modes.end()) modes.push_back(m);
  return modes;
}

std::vector<mode> side_by_side_modes(const scaling_data& data) {
  std::vector<mode> modes = modes_measured(data);
  modes.erase(std::remove(modes.begin(), modes.end(), mode::hybrid), modes.end());
  return modes;
}

namespace {

mode_cells cells_of(const point& p) {
  const point_figures& f = p.figures;
  mode_cells cells;
  cells.measured = true;
  cells.images_per_second = fixed(f.median, 1);
  cells.range = range_text(f);
  cells.speedup = fixed(f.speedup, 2);
  // Tested here rather than left to fixed(), because the unit would otherwise be appended to the
  // missing figure. The values are held as a ratio and in seconds: an efficiency of 0.873 becomes
  // "87%" and a first image of 0.0123 s becomes "12.3 ms".
  cells.efficiency =
      std::isfinite(f.efficiency) ? fixed(100 * f.efficiency, 0) + "%" : common::missing_figure;
  cells.first_image = std::isfinite(f.first_image) ? fixed(1000 * f.first_image, 1) + " ms"
                                                   : common::missing_figure;
  return cells;
}

}  // namespace

std::vector<table_row> table_of(const scaling_data& data, std::size_t config) {
  // The modes come from the points of all configurations, so each configuration's table has the
  // same columns. Cells are matched to modes by position, and the caller must take its headings
  // from side_by_side_modes() too.
  const std::vector<mode> modes = side_by_side_modes(data);
  std::vector<int> counts;
  for (const point& p : data.points)
    if (p.config == config && p.how != mode::hybrid) counts.push_back(p.workers);
  // std::unique removes only neighbouring duplicates, hence the sort before it. Threads at K = 1,
  // 2, 4 and processes at 1, 4, 8 give the rows 1, 2, 4, 8.
  std::sort(counts.begin(), counts.end());
  counts.erase(std::unique(counts.begin(), counts.end()), counts.end());

  std::vector<table_row> rows;
  for (int k : counts) {
    table_row row;
    row.workers = k;
    for (mode m : modes) {
      // Starts as unmeasured and stays so when this configuration has no point for the mode at
      // this K. Should several points match, the last one is shown.
      mode_cells cells;
      for (const point& p : data.points)
        if (p.config == config && p.how == m && p.workers == k) cells = cells_of(p);
      row.modes.push_back(cells);
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<shape_row> hybrid_table_of(const scaling_data& data, std::size_t config) {
  // Pointers into data.points, so that sorting moves no points and leaves the data's own order as
  // it is.
  std::vector<const point*> points;
  for (const point& p : data.points)
    if (p.config == config && p.how == mode::hybrid) points.push_back(&p);
  std::sort(points.begin(), points.end(),
            [](const point* a, const point* b) { return a->shape() < b->shape(); });
  std::vector<shape_row> rows;
  for (const point* p : points) rows.push_back({shape_text(p->shape()), p->workers, cells_of(*p)});
  return rows;
}

std::string runs_line(const scaling_data& data) {
  // A search gives its points differing numbers of runs, so no single count from the options is
  // stated in this case.
  if (data.recommended)
    return "runs per point as --recommend chose them, the best interleaved; " +
           std::to_string(data.opts.images) + (data.opts.images == 1 ? " image" : " images") +
           " per worker after its first";
  return std::to_string(data.opts.runs) + (data.opts.runs == 1 ? " run" : " runs") +
         " per point, interleaved; " + std::to_string(data.opts.images) +
         (data.opts.images == 1 ? " image" : " images") + " per worker after its first";
}

std::string renderer_text(const configuration& c) { return c.gl.renderer + "; " + c.gl.version; }

std::string device_text(const configuration& c) {
  return c.settings.device ? render::chosen_device_text(*c.settings.device, c.device) : "";
}

std::vector<std::string> column_notes(const scaling_data& data, bool narrow_titles) {
  const std::string efficiency = narrow_titles ? "eff." : "efficiency";
  const std::string first = narrow_titles ? "first" : "first image";
  // With 320 images/s at K = 4 and 100 at K = 1 in the same mode, the speed-up is 3.20 and the
  // efficiency 80%.
  return {
      "images/s: K × " + std::to_string(data.opts.images) +
          " images over the time from the common start to the end of the last, the "
          "median over the runs, and its range",
      "speed-up: that median over the median of K = 1 in the same mode (1x1 for "
      "hybrid, P processes of T threads, K = P × T); " +
          efficiency + ": speed-up / K",
      first + ": the median time of a worker's first image, which carries the first use "
              "of its context",
  };
}

std::string point_in_table(const point& p) {
  return std::string(mode_name(p.how)) + ", " + point_size(p);
}

std::string finding_text(const scaling_data& data, const point& p, const finding& f) {
  const std::string k = point_size(p);
  const point* one = lone_point(data, p);
  // There may be no lone point to compare with. The ranges are then left empty, and the text about
  // too few runs falls back to 0 runs at "K=1".
  const std::string runs = one == nullptr
                               ? ""
                               : point_size(*one) + "'s runs range " + range_text(one->figures) +
                                     " images/s and " + k + "'s " + range_text(p.figures) +
                                     ", efficiencies of " + percent(f.low) + " to " +
                                     percent(f.high) + " when paired";
  // f.value depends on the kind: an efficiency for the three efficiency kinds, but for wide_spread
  // the deviation of the images per second as a share of their mean. This string is therefore used
  // only by the former.
  const std::string efficiency = "the efficiency of " + percent(f.value);
  const std::string linear = " when the scaling is exactly linear";
  switch (f.kind) {
    case finding_kind::wide_spread:
      return output::wide_spread_text("the images per second", f.value, f.limit);
    case finding_kind::efficiency_within_noise:
      return efficiency + " is within the noise: " + runs +
             "; runs this far apart come from noise alone " + chance_text(f.chance) + linear +
             "; more runs may help";
    case finding_kind::efficiency_on_few_runs:
      return efficiency + " rests on too few runs: with " +
             common::plural(one == nullptr ? 0 : one->figures.runs, "run", "runs") + " at " +
             (one == nullptr ? "K=1" : point_size(*one)) + " and " +
             std::to_string(p.figures.runs) + " at " + k +
             ", even runs wholly apart come from noise alone " + chance_text(f.chance) + linear +
             "; more runs may help";
    case finding_kind::efficiency_above_linear:
      return efficiency + " is measured, not noise: " + runs +
             "; runs this far apart come from noise alone only " + chance_text(f.chance) + linear +
             ". K workers rendered more than K times as fast as one, which rendering alone "
             "does not do: something outside it held the lone worker back, such as more of "
             "the machine's other work during the runs at K=1";
  }
  return "";
}

std::vector<std::string> finding_lines(const scaling_data& data, std::size_t config) {
  // Points whose runs vary widely, by mode: on a busy machine they are many,
  // and one line for them all reads better than a line each.
  std::vector<std::pair<const point*, const finding*>> spread;
  // The points are gathered in the order of the data, which the joined line below relies on: a
  // mode is named once for a stretch of neighbouring points, and named again if its points are not
  // adjacent.
  for (const point& p : data.points)
    for (const finding& f : p.findings)
      if (p.config == config && f.kind == finding_kind::wide_spread) spread.push_back({&p, &f});
  std::vector<std::string> lines;
  if (spread.size() == 1) {
    lines.push_back("Warning: " + point_in_table(*spread[0].first) + ": " +
                    finding_text(data, *spread[0].first, *spread[0].second));
  } else if (!spread.empty()) {
    std::string where;
    const point* previous = nullptr;
    // A comma joins points of one mode, and a semicolon starts the next mode with its name:
    // "threads K=4 (12.0%), K=8 (15.0%); processes K=2 (11.0%)".
    for (const auto& [p, f] : spread) {
      const bool same_mode = previous != nullptr && previous->how == p->how;
      where += previous == nullptr ? "" : same_mode ? ", " : "; ";
      if (!same_mode) where += std::string(mode_name(p->how)) + " ";
      where += point_size(*p) + " (" + percent(f->value) + ")";
      previous = p;
    }
    // The limit printed is that of the first finding and speaks for all of them, so the sentence
    // holds only while wide_spread findings share one limit.
    lines.push_back("Warning: the images per second vary widely at " + where +
                    ": standard deviations above " + percent(spread[0].second->limit) +
                    " of the mean; " + output::noise_advice);
  }
  // Two passes over the points put each warning before the first note, with the points in data
  // order within a pass. Wide spreads are skipped because they have their line already.
  for (bool warnings : {true, false})
    for (const point& p : data.points) {
      if (p.config != config) continue;
      for (const finding& f : p.findings)
        if (f.is_warning() == warnings && f.kind != finding_kind::wide_spread)
          lines.push_back(std::string(warnings ? "Warning: " : "Note: ") + point_in_table(p) +
                          ": " + finding_text(data, p, f));
    }
  return lines;
}

std::string rate_text(const point& p) {
  const stats::log_interval r = rate_interval(p);
  // The tables give the median over the runs; this, what the search ranks.
  std::string text = fixed(r.centre, 1) + " images/s (geometric mean of its runs)";
  text += r.has_interval() ? ", 95% interval " + fixed(r.low, 1) + " … " + fixed(r.high, 1) +
                                 " over " + std::to_string(r.count) + " runs"
                           : " in its one run";
  // The image time comes from the point's figures, in seconds, and not from the interval above:
  // 0.0125 s reads "12.5 ms".
  return text + "; median image " + fixed(1000 * p.figures.image, 1) + " ms";
}

std::string search_summary(const scaling_data& data) {
  const recommendation& r = *data.recommended;
  std::size_t runs = 0;
  for (const point& p : data.points) runs += p.runs.size();
  std::string text = common::plural(data.points.size(), "point", "points") + ", " +
                     common::plural(runs, "run", "runs") + ", in " + fixed(r.seconds, 1) +
                     " s of a budget of " + common::decimal_text(r.budget_seconds, 0) + " s";
  if (r.left_out > 0)
    text += "; " + common::plural(r.left_out, "point", "points") +
            " left out, as they would not have fitted";
  if (r.budget_ended)
    text += r.told_apart ? "; the budget ended, after the best were told apart"
                         : "; the budget ended before the best were told apart";
  // A limit that is not finite means that none was set, and nothing is said of it.
  if (std::isfinite(r.max_latency_seconds)) {
    std::size_t over = 0;
    // Each false entry adds one, so this counts the points that the limit ruled out.
    for (bool ok : r.eligible) over += !ok;
    text += "; only points whose median image took under " +
            common::short_number(1000 * r.max_latency_seconds) + " ms (--max-latency), which " +
            common::plural(over, "point", "points") + " did not";
  }
  return text;
}

std::string measured_backends(const scaling_data& data) {
  std::vector<std::string> names;
  for (const configuration& c : data.configurations)
    if (std::find(names.begin(), names.end(), c.backend) == names.end()) names.push_back(c.backend);
  std::string text;
  // The test for the first name comes before that for the last, so a lone name gets no separator.
  // Three names come out as "a, b and c".
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

std::string too_little_text(const scaling_data& data) {
  std::size_t runs = 0;
  for (const point& p : data.points) runs += p.runs.size();
  const recommendation& r = *data.recommended;
  return "the budget of " + common::decimal_text(r.budget_seconds, 0) + " s measured " +
         common::plural(data.points.size(), "point", "points") + " in " +
         common::plural(runs, "run", "runs") +
         ", too little to compare any two (two points of two runs each at the least): the "
         "recommendation is one measurement, not the answer of a search; give a longer "
         "--budget (the default is " +
         common::decimal_text(default_budget_seconds, 0) + " s)";
}

std::vector<labelled_line> recommendation_lines(const scaling_data& data) {
  if (!data.recommended) return {};
  const recommendation& r = *data.recommended;
  std::vector<labelled_line> lines;
  // no_point is not an index, so this case has to return before anything below looks up
  // data.points.
  if (r.recommended == no_point) {
    lines.push_back({"Recommended", "none: no point measured kept its median image under " +
                                        common::short_number(1000 * r.max_latency_seconds) +
                                        " ms (--max-latency)"});
    return lines;
  }
  auto named = [&](std::size_t i) {
    return point_name(data, data.points[i]) + ": " + rate_text(data.points[i]);
  };
  const point& fastest = data.points[r.fastest];
  // The fastest point's centre is the base of both percentages below, whichever point is
  // recommended.
  const double best = rate_interval(fastest).centre;
  lines.push_back({"Recommended", named(r.recommended)});
  if (r.too_little) lines.push_back({"Warning", too_little_text(data)});
  for (const std::string& b : r.backends_not_measured)
    lines.push_back({"Not measured", b + ", a back end built here: this answer is for " +
                                         measured_backends(data) +
                                         " alone (one --backend for each to search)"});
  for (const std::string& c : r.configurations_not_measured)
    lines.push_back({"Not measured", c + ": the budget ended before it"});
  // When the simpler point is chosen over the fastest, both are shown with the price of the
  // choice: centres of 294 and 300 images/s give "2.0% below it".
  if (r.recommended != r.fastest) {
    lines.push_back({"", "the simplest of the points within the noise of the fastest (fewest "
                         "processes, then fewest threads), " +
                             percent(1 - rate_interval(data.points[r.recommended]).centre / best) +
                             " below it"});
    lines.push_back({"Fastest", named(r.fastest)});
  }
  if (r.runner_up != no_point) {
    const point& second = data.points[r.runner_up];
    const stats::log_interval a = rate_interval(fastest), b = rate_interval(second);
    // The order of the tests matters: overlap is given as the reason only when both intervals have
    // enough runs to be compared, and otherwise the shortage of runs is the reason.
    std::string verdict = r.told_apart ? "told apart by their intervals"
                          : search::compared(a) && search::compared(b)
                              ? "not told apart: their intervals overlap"
                              : "not told apart: too few runs (" +
                                    std::to_string(search::compared_runs) + " each are needed)";
    lines.push_back({"Runner-up", named(r.runner_up)});
    lines.push_back({"", percent(1 - b.centre / best) + " slower than the fastest, " + verdict});
  }
  // Counts the other eligible points within the noise of the fastest, which is itself left out.
  // The text adds it back: 3 here reads "the fastest and the 3 points".
  std::size_t tied = 0;
  for (std::size_t i = 0; i < data.points.size(); ++i)
    if (i != r.fastest && r.eligible[i] &&
        search::within_noise(rate_interval(fastest), rate_interval(data.points[i])))
      ++tied;
  // A single point is tested for first, since tied is 0 then as well and the line would speak of
  // other points that do not exist.
  lines.push_back(
      {"Simplest within the noise",
       point_name(data, data.points[r.simplest]) +
           (data.points.size() == 1 ? " (the only point measured)"
            : tied == 0             ? " (no other point lies within the fastest's noise)"
                        : " (of the fastest and the " + common::plural(tied, "point", "points") +
                              " within its noise: their intervals overlap, and their figures lie "
                              "within the fastest's interval)")});
  lines.push_back({"Reproduce", r.command});
  return lines;
}

std::vector<labelled_line> scene_recommendation_lines(const scaling_data& data) {
  std::vector<labelled_line> lines;
  const auto& all = data.per_scene;
  for (std::size_t g = 0; g < all.size(); ++g) {
    const scene_recommendation& s = all[g];
    const std::string scene = s.scene + " " + s.size;
    // A scene without a recommendation gets this one line and no comparisons, as there is no point
    // to look up.
    if (s.found.recommended == no_point) {
      lines.push_back({scene, "none: no point met --max-latency"});
      continue;
    }
    const point& best = data.points[s.found.recommended];
    lines.push_back({scene, point_name(data, best) + ": " + rate_text(best)});
    for (std::size_t j = 0; j < all.size(); ++j) {
      // Skips the scene itself and those without a best point, whose no_point must not be used as
      // an index.
      if (j == g || all[j].found.recommended == no_point) continue;
      const point& other = data.points[all[j].found.recommended];
      // at_others_best runs parallel to per_scene: entry j is how this scene fared at the best
      // point of scene j.
      const stats::log_ratio_interval& share = s.at_others_best[j];
      // Stays "unset" unless the other point's configuration lists the variable in its
      // environment. The thread count is part of the setting compared, so the line names it beside
      // the shape.
      std::string lp = "LP_NUM_THREADS unset";
      for (const auto& e : data.configurations[other.config].settings.environment)
        if (e.name == "LP_NUM_THREADS") lp = "LP_NUM_THREADS=" + e.value;
      const std::string where = "at " + all[j].scene + " " + all[j].size + "'s best (" +
                                mode_name(other.how) + " " + shape_text(other.shape()) + ", " + lp +
                                ")";
      // A ratio that is not finite means that this scene has no figure at the other's best point,
      // so words stand in for the percentage.
      lines.push_back({"", where + ": " +
                               (std::isfinite(share.ratio)
                                    ? share_text(share) + " of the images/s of its own fastest"
                                    : std::string("not measured for this scene"))});
    }
  }
  return lines;
}

std::string per_scene_note() {
  return "each searched apart, in an equal share of the budget; the recommendation above is "
         "the first scene's";
}

std::string share_text(const stats::log_ratio_interval& share) {
  // A width of exactly zero leaves no interval worth showing, as when the fastest is compared with
  // itself, and the share stands alone.
  if (share.half_width == 0) return percent(share.ratio);
  // Without this test a share that has no finite lower bound would be printed with meaningless
  // limits.
  if (!std::isfinite(share.low)) return percent(share.ratio) + " (no interval: a point of one run)";
  return percent(share.ratio) + " (95% interval " + percent(share.low) + " … " +
         percent(share.high) + ")";
}

}  // namespace scaling
