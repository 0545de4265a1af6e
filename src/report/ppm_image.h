// Reading the benchmark's binary PPM files back and comparing their pixels.
#pragma once

#include <cstddef>
#include <string>

namespace report {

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

// How many pixels differ between two images of the same size; a pixel differs
// when any of its channels does. Images of different sizes differ in every
// pixel of the larger.
std::size_t differing_pixels(const ppm_image& a, const ppm_image& b);

// A fingerprint of an image, to tell later whether one is the same: the
// 64-bit FNV-1a hash of "WIDTHxHEIGHT\n" and the pixels, as 16 hex digits.
// It finds changes, not forgeries: no one gains by making two images alike.
std::string pixel_hash(const ppm_image& image);

}  // namespace report
