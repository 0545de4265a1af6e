// The words and number formats of the scaling command's exports, the same
// in the text and the Markdown; those that every command's exports share
// are in output/wording.h.
#pragma once

#include <string>
#include <vector>

#include "scaling/results.h"

namespace scaling {

// "61.8" with the given decimals, or common::missing_figure where there is
// no figure.
std::string fixed(double value, int decimals);

// One mode's figures at one K, as cells.
struct mode_cells {
  bool measured = false;
  std::string images_per_second, range, speedup, efficiency, first_image;
};

// One K of a configuration's table: a cell set per mode, in the order of
// modes_measured().
struct table_row {
  int workers = 0;
  std::vector<mode_cells> modes;
};

// The modes that some point measured, threads, processes, then hybrid.
std::vector<mode> modes_measured(const scaling_data& data);
// Those of them that a configuration's table shows side by side, by K:
// threads and processes (the hybrid mode has several points at one K).
std::vector<mode> side_by_side_modes(const scaling_data& data);
// A configuration's table of those modes, K ascending.
std::vector<table_row> table_of(const scaling_data& data, std::size_t config);

// A row of a configuration's hybrid table: "2x4", K and the figures.
struct shape_row {
  std::string shape;
  int workers = 0;
  mode_cells cells;
};
// The hybrid points of a configuration, by K then P; empty without them.
std::vector<shape_row> hybrid_table_of(const scaling_data& data, std::size_t config);

// "3 runs per point, interleaved; 16 images per worker after its first".
std::string runs_line(const scaling_data& data);
// GL_RENDERER and GL_VERSION of the configuration's lone worker.
std::string renderer_text(const configuration& c);
// Its device as it names it and where the lone worker found it:
// "software: EGL device 0 (software, nodes -)"; "" without a device.
std::string device_text(const configuration& c);

// What the columns mean, one sentence each, naming them as the format
// titles them: "eff." and "first" in the text's narrow columns, otherwise
// "efficiency" and "first image".
std::vector<std::string> column_notes(const scaling_data& data, bool narrow_titles);

// "processes, K=4", "hybrid, 2x4", which names a point within its
// configuration's tables.
std::string point_in_table(const point& p);
// A warning or a note about a point as a sentence, without the point's name
// or the "Warning: " or "Note: " before it.
std::string finding_text(const scaling_data& data, const point& p, const finding& f);
// The findings of a configuration's points, warnings first, as lines such as
// "Warning: processes, K=4: the efficiency of 130.2% is within the noise: …";
// the points whose images per second vary widely share one line when they
// are several.
std::vector<std::string> finding_lines(const scaling_data& data, std::size_t config);

// The back ends of the configurations: "osmesa", "osmesa and egl".
std::string measured_backends(const scaling_data& data);
// The warning of a search that measured too little to compare two points.
std::string too_little_text(const scaling_data& data);

// What --recommend found, as lines of a label and a text (the label ""
// for a line that goes on from the one before); empty without it.
struct labelled_line {
  std::string label, text;
};
// "52 points, 147 runs, in 118.3 s of a budget of 120 s", and what limited
// the search.
std::string search_summary(const scaling_data& data);
// Recommended, Fastest (where another), Runner-up, Tie, Reproduce.
std::vector<labelled_line> recommendation_lines(const scaling_data& data);
// With several scenes: each scene's recommended point, and how far apart
// the scenes' best are ("at draws 512x512's best (processes 8x1,
// LP_NUM_THREADS=4): 71.0% (95% interval 66.2% … 76.1%) of the images/s of
// its own fastest"); empty with one scene.
std::vector<labelled_line> scene_recommendation_lines(const scaling_data& data);
// What the per-scene lines are: "each searched apart, in an equal share of
// the budget; the recommendation above is the first scene's".
std::string per_scene_note();
// A share of the fastest with its interval: "71.0% (95% interval 66.2% …
// 76.1%)", "100.0%" for the fastest itself, or "71.0% (no interval: a point
// of one run)".
std::string share_text(const stats::log_ratio_interval& share);
// "312.4 images/s, 95% interval 305.1 … 320.0 over 6 runs".
std::string rate_text(const point& p);

}  // namespace scaling
