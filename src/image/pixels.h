// Comparing two images pixel by pixel, whatever holds them: a slot's RGBA
// buffer in main memory, or the RGB pixels of a PPM file read back.
#pragma once

#include <cstddef>

namespace image {

// How a pixel lies in memory: one byte a channel, in this order.
enum class channels : std::size_t { rgb = 3, rgba = 4 };

// An image's pixels, width x height of them one after another.
struct pixel_view {
  const void* pixels = nullptr;
  std::size_t width = 0, height = 0;
  channels layout = channels::rgba;
};

// How many pixels differ between a and b: a pixel differs when any of its
// channels does, alpha too where there is one. Images of different sizes or
// layouts differ in every pixel of the larger.
std::size_t pixels_differing_in_any_channel(const pixel_view& a, const pixel_view& b);

}  // namespace image
