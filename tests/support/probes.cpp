/*
 * Works out on the CPU which colours a 512 x 512 image of three lit spheres should show at chosen
 * pixels, and compares them with what an image holds. scene_probes() projects the spheres with
 * place() and shades each listed pixel with lit(); failed_probes() then asks a pixel_reader for
 * the same pixels and words each miss. The two readers hide the layout of their source, four bytes
 * a pixel from the bottom row or three from the top row, so that probes count rows from the bottom
 * throughout.
 */
#include "probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// The probe coordinates in scene_probes() and the header text in ppm_reader() are written for this
// size and have to change with it.
constexpr int size = 512;
constexpr double pi = 3.14159265358979323846;

// Screen position of a sphere: the scene tilts each sphere's offset by 20
// degrees about the x axis, and the orthographic projection maps -2.5 .. 2.5
// onto the 512 pixels.
struct sphere_on_screen {
  double cx, cy, radius;  // pixels
  double m[3];            // material colour
};

// Depth is dropped after the tilt, so nothing here knows which sphere hides another. For the red
// sphere, y = 0.5 tilts to 0.470, and (0.470 + 2.5) * 102.4 puts cy at 304.1; cx is 1.75 * 102.4 =
// 179.2.
sphere_on_screen place(double x, double y, double z, double radius, double r, double g, double b) {
  const double tilt = 20.0 * pi / 180.0;
  const double ty = y * std::cos(tilt) - z * std::sin(tilt);
  const double scale = size / 5.0;
  return {(x + 2.5) * scale, (ty + 2.5) * scale, radius * scale, {r, g, b}};
}

// Rebuilds the unit normal from the pixel centre's offset within the disc, then applies ambient
// plus diffuse light. At the red sphere's pixel (179, 304) the normal is nearly (0, 0, 1), diffuse
// is 0.58, and the colour comes to (199, 40, 40).
rgb lit(const sphere_on_screen& s, int x, int row) {
  const double nx = (x + 0.5 - s.cx) / s.radius;
  const double ny = (row + 0.5 - s.cy) / s.radius;
  // The clamp keeps the square root real for a pixel just outside the disc.
  const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
  const double diffuse = std::max(0.0, (nx + ny + nz) / std::sqrt(3.0));
  auto channel = [&](double m) {
    return static_cast<int>(std::lround(255.0 * std::min(1.0, m * (0.2 + diffuse))));
  };
  return {channel(s.m[0]), channel(s.m[1]), channel(s.m[2])};
}

}  // namespace

std::vector<probe> scene_probes() {
  const sphere_on_screen red = place(-0.75, 0.5, 0.0, 1.5, 1.0, 0.2, 0.2);
  const sphere_on_screen green = place(-0.75, -0.5, 0.0, 1.0, 0.2, 1.0, 0.2);
  const sphere_on_screen blue = place(0.75, 0.0, -1.0, 1.0, 0.2, 0.2, 1.0);
  const rgb black = {0, 0, 0};
  std::vector<probe> probes = {
      {"background, bottom left", 5, 5, black, false},
      {"background, bottom right", 506, 5, black, false},
      {"background, top left", 5, 506, black, false},
      {"background, top right", 506, 506, black, false},
      {"background, right of the spheres", 480, 60, black, false},
  };
  // Nothing checks visibility: the pixel has to lie on s where s is the front surface, or the
  // expected colour belongs to a hidden one.
  auto on = [&](const char* what, const sphere_on_screen& s, int x, int row) {
    probes.push_back({what, x, row, lit(s, x, row), true});
  };
  on("red sphere, centre", red, 179, 304);
  on("red sphere, upper right", red, 240, 380);
  on("red sphere in front of green", red, 179, 208);
  on("red sphere in front of blue", red, 290, 291);
  on("green sphere, below red", green, 179, 125);
  on("green sphere, lower left", green, 125, 150);
  on("blue sphere, right of red", blue, 390, 291);
  on("blue sphere, lower right", blue, 370, 230);
  return probes;
}

std::vector<std::string> failed_probes(const pixel_reader& read, const std::vector<probe>& probes,
                                       int tolerance) {
  std::vector<std::string> failures;
  for (const probe& p : probes) {
    const rgb seen = read(p.x, p.row);
    const rgb& want = p.expected;
    // A difference equal to the tolerance still passes.
    if (std::abs(seen.r - want.r) > tolerance || std::abs(seen.g - want.g) > tolerance ||
        std::abs(seen.b - want.b) > tolerance) {
      char message[256];
      std::snprintf(message, sizeof message,
                    "%s: pixel (%d, %d): expected (%d, %d, %d) +-%d, "
                    "observed (%d, %d, %d)",
                    p.what.c_str(), p.x, p.row, want.r, want.g, want.b, tolerance, seen.r, seen.g,
                    seen.b);
      failures.push_back(message);
    }
  }
  return failures;
}

// The reader keeps the bare pointer, so the buffer must outlive it, and coordinates must lie
// within 0 to 511.
pixel_reader buffer_reader(const unsigned char* rgba) {
  return [rgba](int x, int row) {
    const unsigned char* p = rgba + (std::size_t(row) * size + x) * 4;
    return rgb{p[0], p[1], p[2]};
  };
}

pixel_reader ppm_reader(const std::string& content) {
  // "P6\n# comment\n512 512\n255\n", then the pixels.
  const std::size_t pixel_bytes = std::size_t(size) * size * 3;
  const std::string dimensions = "\n512 512\n255\n";
  // The size test comes first because the subtraction below would wrap on short content. Matching
  // the dimensions backwards from the pixels lets the comment line have any length.
  const bool header_ok = content.size() >= 3 + dimensions.size() + pixel_bytes &&
                         content.compare(0, 3, "P6\n") == 0 &&
                         content.compare(content.size() - pixel_bytes - dimensions.size(),
                                         dimensions.size(), dimensions) == 0;
  EXPECT_TRUE(header_ok) << "not a 512x512 PPM of the benchmark";
  // A failed EXPECT does not stop the test, so a bad file gets black pixels of full size and later
  // reads stay in bounds. Copies of the reader share this one string, which does not depend on
  // content.
  auto pixels = std::make_shared<std::string>(
      header_ok ? content.substr(content.size() - pixel_bytes) : std::string(pixel_bytes, '\0'));
  return [pixels](int x, int row) {
    // Flips the row: row 0 is the file's last, 511.
    const std::size_t at = (std::size_t(size - 1 - row) * size + x) * 3;
    const auto* p = reinterpret_cast<const unsigned char*>(pixels->data() + at);
    return rgb{p[0], p[1], p[2]};
  };
}

std::string joined(const std::vector<std::string>& messages) {
  std::string text;
  for (const auto& m : messages) text += m + "\n";
  return text;
}
