// Scaling data made from fixed timings, for the tests of the figures and of
// the export formats.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "scaling/results.h"

// A worker whose first image takes first_ms and whose later images take
// image_ms each, one after the other from the common start.
inline scaling::worker_record worker_of(int worker, double first_ms, double image_ms, int images) {
  scaling::worker_record w;
  w.worker = worker;
  w.first = {0, static_cast<std::int64_t>(first_ms * 1e6), 0};
  for (int i = 0; i < images; ++i)
    w.images.push_back({static_cast<std::int64_t>(i * image_ms * 1e6),
                        static_cast<std::int64_t>((i + 1) * image_ms * 1e6), 0});
  return w;
}

// A run in which worker w (from 1) renders its images in image_ms[w - 1]
// each, its first in first_ms.
inline scaling::run_record run_of(int number, const std::vector<double>& image_ms, int images,
                                  double first_ms = 40) {
  scaling::run_record r;
  r.number = number;
  for (std::size_t w = 0; w < image_ms.size(); ++w)
    r.workers.push_back(worker_of(static_cast<int>(w) + 1, first_ms, image_ms[w], images));
  return r;
}

inline scaling::point point_of(std::size_t config, scaling::mode how, int workers,
                               std::vector<scaling::run_record> runs) {
  scaling::point p;
  p.config = config;
  p.how = how;
  p.workers = workers;
  p.processes = how == scaling::mode::processes ? workers : 1;
  p.runs = std::move(runs);
  return p;
}

// A point whose runs render at the given images per second: in each, its K
// workers render `images` images each, all at the same pace.
inline scaling::point rated_point(std::size_t config, scaling::mode how, int workers,
                                  const std::vector<double>& rates, int images = 2) {
  std::vector<scaling::run_record> runs;
  for (std::size_t r = 0; r < rates.size(); ++r)
    runs.push_back(
        run_of(static_cast<int>(r) + 1,
               std::vector<double>(static_cast<std::size_t>(workers), 1000.0 * workers / rates[r]),
               images));
  return point_of(config, how, workers, std::move(runs));
}
