// The figures of each point on fixed timings, and the lines that the
// command and its workers exchange.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixed_points.h"
#include "scaling/protocol.h"
#include "scaling/results.h"

namespace {

using namespace scaling;

// Two configurations; the first measured in both modes, the second only at
// K = 2, so that it has no speed-up.
scaling_data sample() {
  scaling_data data;
  data.images = 4;
  data.runs = 3;
  data.configs.resize(2);
  data.configs[0].backend = "osmesa";
  data.configs[1].backend = "egl";
  data.points = {
      // 4 images of 25, 20 and 30 ms: 40, 50 and 33.3 images per second.
      point_of(0, mode::threads, 1,
               {run_of(1, {25}, 4, 30), run_of(2, {20}, 4, 40), run_of(3, {30}, 4, 50)}),
      // The last worker ends the run: 100, 80 and 160 ms for 8 images.
      point_of(0, mode::threads, 2,
               {run_of(1, {20, 25}, 4), run_of(2, {20, 20}, 4), run_of(3, {40, 30}, 4)}),
      point_of(0, mode::threads, 4, {run_of(1, {40, 40, 40, 40}, 4)}),
      // Its own K = 1, not that of the threads: 20 images per second.
      point_of(0, mode::processes, 1, {run_of(1, {50}, 4)}),
      point_of(0, mode::processes, 2, {run_of(1, {50, 50}, 4)}),
      point_of(1, mode::threads, 2, {run_of(1, {25, 25}, 4, 60)}),
  };
  analyse(data);
  return data;
}

struct figure_case {
  std::size_t point;
  double median, min, max, speedup, efficiency;
  double first_ms, image_ms;
};

TEST(scaling_figures, from_fixed_timings) {
  const double none = no_figure;
  const figure_case cases[] = {
      {0, 40, 100.0 / 3, 50, 1, 1, 40, 25},
      {1, 80, 50, 100, 2, 1, 40, 22.5},
      {2, 100, 100, 100, 2.5, 0.625, 40, 40},
      {3, 20, 20, 20, 1, 1, 40, 50},
      {4, 40, 40, 40, 2, 1, 40, 50},
      {5, 80, 80, 80, none, none, 60, 25},
  };
  const scaling_data data = sample();
  auto near = [](double expected, double actual) {
    return std::isnan(expected) ? std::isnan(actual)
                                : std::fabs(expected - actual) < 1e-9 * (1 + std::fabs(expected));
  };
  for (const figure_case& c : cases) {
    const point& p = data.points[c.point];
    SCOPED_TRACE(point_name(data, p));
    const point_figures& f = p.figures;
    EXPECT_TRUE(near(c.median, f.median)) << f.median;
    EXPECT_TRUE(near(c.min, f.min)) << f.min;
    EXPECT_TRUE(near(c.max, f.max)) << f.max;
    EXPECT_TRUE(near(c.speedup, f.speedup)) << f.speedup;
    EXPECT_TRUE(near(c.efficiency, f.efficiency)) << f.efficiency;
    EXPECT_TRUE(near(c.first_ms / 1000, f.first_image)) << f.first_image;
    EXPECT_TRUE(near(c.image_ms / 1000, f.image)) << f.image;
  }
  EXPECT_EQ(point_name(data, data.points[4]), "osmesa, processes, K=2, unchanged environment");
}

TEST(scaling_figures, a_differing_pixel_anywhere_means_the_images_disagree) {
  scaling_data data = sample();
  EXPECT_TRUE(data.images_agree());
  data.points[2].runs[0].workers[3].images[1].differing = 1;
  EXPECT_FALSE(data.images_agree());
  data = sample();
  data.points[1].runs[2].workers[0].first.differing = 7;
  EXPECT_FALSE(data.images_agree());
}

TEST(scaling_protocol, every_message_reads_back_as_written) {
  const std::vector<image_record> images = {{5, 16000000, 0}, {16000001, 33000000, 3}};
  worker_message m;
  ASSERT_TRUE(parse_message("ready", m));
  EXPECT_EQ(m.what, worker_message::kind::ready);

  std::string line = first_line(3, images[1]);
  ASSERT_EQ(line.back(), '\n');
  line.pop_back();
  ASSERT_TRUE(parse_message(line, m)) << line;
  EXPECT_EQ(m.what, worker_message::kind::first);
  EXPECT_EQ(m.worker, 3);
  ASSERT_EQ(m.images.size(), 1u);
  EXPECT_EQ(m.images[0].start_ns, 16000001);
  EXPECT_EQ(m.images[0].end_ns, 33000000);
  EXPECT_EQ(m.images[0].differing, 3u);

  line = images_line(12, images);
  line.pop_back();
  ASSERT_TRUE(parse_message(line, m)) << line;
  EXPECT_EQ(m.what, worker_message::kind::images);
  EXPECT_EQ(m.worker, 12);
  ASSERT_EQ(m.images.size(), 2u);
  EXPECT_EQ(m.images[1].differing, 3u);

  line = fail_line(2, "cannot bind\nthe context");
  line.pop_back();
  ASSERT_TRUE(parse_message(line, m)) << line;
  EXPECT_EQ(m.what, worker_message::kind::fail);
  EXPECT_EQ(m.worker, 2);
  EXPECT_EQ(m.text, "cannot bind the context");

  std::int64_t at = 0;
  line = go_line(1234567890123);
  line.pop_back();
  ASSERT_TRUE(parse_go(line, at));
  EXPECT_EQ(at, 1234567890123);
}

TEST(scaling_protocol, refuses_what_a_worker_does_not_say) {
  const char* lines[] = {
      "", "ready now", "hello", "first", "first 1", "first 1 5 6", "first 1 6 5 0",
      "first 0 1 2 0", "first -1 1 2 0", "first 1 1 2 -1", "first 1 1 2 0 3 4 0",
      "first 1 1 2 0 ", "first 1  1 2 0", "first x 1 2 0", "images 1", "images 1 1 2",
      "images 1 1 2 0 ", "images 1 1 2 0x", "fail", "fail x text",
      "first 1 1 99999999999999999999 0",
  };
  for (const char* line : lines) {
    worker_message m;
    EXPECT_FALSE(parse_message(line, m)) << "'" << line << "'";
  }
  const char* gos[] = {"", "go", "go ", "go -5", "go 12x", "go 1 2", "ready", "go 1 "};
  for (const char* line : gos) {
    std::int64_t at;
    EXPECT_FALSE(parse_go(line, at)) << "'" << line << "'";
  }
}

}  // namespace
