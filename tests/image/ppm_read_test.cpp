// Reading the benchmark's PPM files back, and comparing images pixel by
// pixel, as the report checks every slot's image and the scaling command
// every worker's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/pixels.h"
#include "image/ppm_read.h"

namespace {

using namespace image;

std::string ppm_of(const std::string& header, const std::string& pixels) { return header + pixels; }

TEST(ppm_read, parses_the_header_and_takes_the_pixels) {
  const std::string pixels = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c";
  const loaded_image plain = parse_ppm(
      ppm_of("P6\n# ppm-file created by /some where/offscreen-bench\n2 2\n255\n", pixels));
  ASSERT_TRUE(plain.ok) << plain.error;
  EXPECT_EQ(plain.image.width, 2);
  EXPECT_EQ(plain.image.height, 2);
  EXPECT_EQ(plain.image.pixels, pixels);

  // Any whitespace and comments between the fields; pixel bytes that look
  // like whitespace right after the single separator are data.
  const loaded_image spaced = parse_ppm(ppm_of("P6 #c\n 2\t#c\n1\r255 ", "\n\n\n ab"));
  ASSERT_TRUE(spaced.ok) << spaced.error;
  EXPECT_EQ(spaced.image.width, 2);
  EXPECT_EQ(spaced.image.height, 1);
  EXPECT_EQ(spaced.image.pixels, "\n\n\n ab");
}

TEST(ppm_read, rejects_what_is_not_an_8_bit_binary_ppm) {
  const std::string four(12, 'x');
  const struct {
    const char* what;
    std::string content;
    const char* error;
  } cases[] = {
      {"text PPM", ppm_of("P3\n2 2\n255\n", four), "no \"P6\""},
      {"empty", "", "no \"P6\""},
      {"P6 glued to more", ppm_of("P62 2\n255\n", four), "no \"P6\""},
      {"16-bit channels", ppm_of("P6\n2 2\n65535\n", four + four), "8-bit"},
      {"zero width", ppm_of("P6\n0 2\n255\n", ""), "malformed"},
      {"header cut short", "P6\n2 2\n", "malformed"},
      {"no separator after the maximum", "P6\n2 2\n255", "malformed"},
      {"one byte short", ppm_of("P6\n2 2\n255\n", four.substr(1)), "11 bytes"},
      {"one byte long", ppm_of("P6\n2 2\n255\n", four + "y"), "13 bytes"},
  };
  for (const auto& c : cases) {
    const loaded_image loaded = parse_ppm(c.content);
    EXPECT_FALSE(loaded.ok) << c.what;
    EXPECT_NE(loaded.error.find(c.error), std::string::npos) << c.what << ": " << loaded.error;
  }
  const loaded_image missing = read_ppm("/nonexistent/slot0.ppm");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("/nonexistent/slot0.ppm"), std::string::npos);
}

TEST(pixels, counts_pixels_not_bytes) {
  ppm_image a{3, 1, std::string(9, '\0')};
  ppm_image b = a;
  auto differing = [](const ppm_image& x, const ppm_image& y) {
    return pixels_differing_in_any_channel(pixels_of(x), pixels_of(y));
  };
  EXPECT_EQ(differing(a, b), 0u);
  b.pixels[3] = 1;  // pixel 1, red and green
  b.pixels[4] = 1;
  EXPECT_EQ(differing(a, b), 1u);
  b.pixels[8] = 9;  // pixel 2, blue
  EXPECT_EQ(differing(a, b), 2u);
  EXPECT_EQ(differing(b, a), 2u);
  const ppm_image taller{3, 2, std::string(18, '\0')};
  EXPECT_EQ(differing(a, taller), 6u);
}

// In a slot's buffer alpha is a channel like the others: an image that
// differs only there differs, and the same bytes read as RGB are other
// pixels, which never compare equal to RGBA ones.
TEST(pixels, alpha_counts_where_there_is_one) {
  std::vector<unsigned char> a(4 * 3, 0), b = a;
  const pixel_view rgba_a{a.data(), 3, 1, channels::rgba};
  const pixel_view rgba_b{b.data(), 3, 1, channels::rgba};
  b[3] = 255;  // pixel 0, alpha only
  b[10] = 1;   // pixel 2, blue
  EXPECT_EQ(pixels_differing_in_any_channel(rgba_a, rgba_b), 2u);
  EXPECT_EQ(pixels_differing_in_any_channel(rgba_a, rgba_a), 0u);
  const pixel_view rgb_a{a.data(), 3, 1, channels::rgb};
  EXPECT_EQ(pixels_differing_in_any_channel(rgb_a, rgba_a), 3u);
  const pixel_view empty{nullptr, 0, 0, channels::rgba};
  EXPECT_EQ(pixels_differing_in_any_channel(empty, empty), 0u);
}

}  // namespace
