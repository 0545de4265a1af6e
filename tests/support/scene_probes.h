// Test support: probes of every scene at any image size, each expected
// colour computed from the scene's geometry as the test sees it (analytic
// spheres and a cube ray-cast under the scene's light, the fill scene's
// blending redone in 8 bits, the draws scene's grid), not read from the
// renderer. A probe sits only where a pixel's colour does not depend on
// rasterisation rules: away from every silhouette by more than a pixel.
#pragma once

#include <string>
#include <vector>

#include "probes.h"

struct scene_probe_set {
  std::vector<probe> probes;
  int tolerance;  // per channel
};

// The probes of a scene as --scene names it ("spheres", "shaded", "fill",
// "draws"), or "cube" for the mesh scene drawing the cube of
// cube_obj_text(), at width x height.
scene_probe_set probes_of(const std::string& scene, int width, int height);

// A cube of side 2 about the origin as a Wavefront OBJ file, its faces
// quads, no normals: the mesh scene must find each face's own.
std::string cube_obj_text();

// Readers over an image of the given size: a slot buffer (RGBA, bottom row
// first) and a binary PPM file's content (RGB, top row first; fails the
// current test if the header is not of that size).
pixel_reader sized_buffer_reader(const unsigned char* rgba, int width);
pixel_reader sized_ppm_reader(const std::string& ppm_content, int width, int height);

// The image with its red and blue channels swapped: what a wrong pixel
// format or a wrongly ordered read-back would leave.
std::vector<unsigned char> red_blue_swapped(const unsigned char* rgba, int width, int height);
