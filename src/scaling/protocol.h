// What the command and its worker processes say to each other on their
// control channels, one line per message.
//
//   to a worker process:  "go AT"  the next common start is at AT,
//                                  nanoseconds of CLOCK_MONOTONIC
//   from it:              "ready"  its slots exist, its threads wait
//                         "first W S E D"  worker W's first image
//                         "images W S E D S E D ..."  its N later images
//                         "fail W TEXT"  worker W cannot go on: TEXT
//
// S and E are the start and the end of an image in nanoseconds from its
// common start (the first image's, or the N images'), D the pixels in which
// it differs from the reference image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scaling/results.h"

namespace scaling {

std::string go_line(std::int64_t at_ns);
// False when the line is not a "go" message.
bool parse_go(const std::string& line, std::int64_t& at_ns);

struct worker_message {
  enum class kind { ready, first, images, fail } what = kind::ready;
  int worker = 0;
  std::vector<image_record> images;  // one for first, N for images
  std::string text;                  // for fail
};

std::string ready_line();
std::string first_line(int worker, const image_record& image);
std::string images_line(int worker, const std::vector<image_record>& images);
// Line breaks in the text become spaces.
std::string fail_line(int worker, const std::string& text);

// Reads one line (without its line feed). False when it is none of the
// above.
bool parse_message(const std::string& line, worker_message& message);

}  // namespace scaling
