/*
 * Counts differing pixels in up to three steps: shape, whole buffer, then single pixels.
 */
#include "image/pixels.h"

#include <algorithm>
#include <cstring>

namespace image {

std::size_t pixels_differing_in_any_channel(const pixel_view& a, const pixel_view& b) {
  const std::size_t count = a.width * a.height;
  // Unlike shapes are settled before any pixel is read: 2 x 2 against 3 x 3 gives 9.
  if (a.width != b.width || a.height != b.height || a.layout != b.layout)
    return std::max(count, b.width * b.height);
  // The enumerator's value is the pixel's size in bytes, and so the stride below.
  const std::size_t size = static_cast<std::size_t>(a.layout);
  const auto* p = static_cast<const unsigned char*>(a.pixels);
  const auto* q = static_cast<const unsigned char*>(b.pixels);
  // Most images compared are alike: one comparison of the whole says so.
  if (count == 0 || std::memcmp(p, q, count * size) == 0) return 0;
  std::size_t differing = 0;
  for (std::size_t at = 0; at < count * size; at += size)
    differing += std::memcmp(p + at, q + at, size) != 0;
  return differing;
}

}  // namespace image
