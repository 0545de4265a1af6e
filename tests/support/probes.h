// Test support: colour probes on a rendered image, in the manner of GL
// conformance suites. Each probe names a pixel and the colour expected there;
// checking reports every probe that misses by more than the tolerance.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct rgb {
  int r, g, b;
};

struct probe {
  std::string what;  // e.g. "red sphere in front of blue"
  int x, row;        // row 0 is the bottom of the image
  rgb expected;
  bool on_sphere;  // false for background probes
};

// Reads the pixel at (x, row), row counted from the bottom.
using pixel_reader = std::function<rgb(int x, int row)>;

// Probes of the three-sphere scene: background corners, and points on each
// sphere where it is the front surface, with the colour that the lighting
// (one white directional light from (1, 1, 1), the default global ambient of
// 0.2, the sphere's material) gives there.
std::vector<probe> scene_probes();

// One message per probe whose observed colour differs from the expected one
// by more than tolerance in any channel; empty when all match.
std::vector<std::string> failed_probes(const pixel_reader& read, const std::vector<probe>& probes,
                                       int tolerance);

// A reader over a slot buffer (RGBA, row 0 first and at the bottom).
pixel_reader buffer_reader(const unsigned char* rgba);

// A reader over the pixel data of a 512 x 512 binary PPM file's content
// (RGB, top row first). Fails the current test if the header is not the
// benchmark's.
pixel_reader ppm_reader(const std::string& ppm_content);

// All messages joined, one per line, for a test failure.
std::string joined(const std::vector<std::string>& messages);
