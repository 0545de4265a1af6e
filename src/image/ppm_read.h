// Reading the benchmark's binary PPM files back.
#pragma once

#include <cstddef>
#include <string>

#include "image/pixels.h"

namespace image {

struct ppm_image {
  int width = 0, height = 0;
  std::string pixels;  // width * height RGB triples, top row first
};

struct loaded_image {
  bool ok = false;
  ppm_image image;
  std::string error;
};

// Parses a binary PPM ("P6") with 8-bit channels: the magic, then width,
// height and maximum value separated by whitespace and "#" comment lines, one
// whitespace character, and exactly width * height * 3 bytes.
loaded_image parse_ppm(const std::string& content);
loaded_image read_ppm(const std::string& path);

// The image's pixels, to compare with pixels_differing_in_any_channel().
pixel_view pixels_of(const ppm_image& image);

// A fingerprint of an image, to tell later whether one is the same: the
// 64-bit FNV-1a hash of "WIDTHxHEIGHT\n" and the pixels, as 16 hex digits.
// It finds changes, not forgeries: no one gains by making two images alike.
std::string pixel_hash(const ppm_image& image);

}  // namespace image
