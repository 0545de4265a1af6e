#include "scene_probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double pi = 3.14159265358979323846;

struct vec3 {
  double x, y, z;
};

double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// glRotatef's turn about the x axis, then about y.
vec3 turn_x(vec3 v, double degrees) {
  const double c = std::cos(degrees * pi / 180), s = std::sin(degrees * pi / 180);
  return {v.x, c * v.y - s * v.z, s * v.y + c * v.z};
}
vec3 turn_y(vec3 v, double degrees) {
  const double c = std::cos(degrees * pi / 180), s = std::sin(degrees * pi / 180);
  return {c * v.x + s * v.z, v.y, -s * v.x + c * v.z};
}

const vec3 light = {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)};

rgb lit(const double material[3], vec3 normal) {
  const double diffuse = std::max(0.0, dot(normal, light));
  auto channel = [&](double m) {
    return static_cast<int>(std::lround(255.0 * std::min(1.0, m * (0.2 + diffuse))));
  };
  return {channel(material[0]), channel(material[1]), channel(material[2])};
}

// The scene's view: -2.5 to 2.5 on the shorter side, widened on the longer.
struct view {
  int width, height;
  double half_width, half_height;
  view(int w, int h) : width(w), height(h) {
    const double aspect = double(w) / h;
    half_width = 2.5 * std::max(1.0, aspect);
    half_height = 2.5 / std::min(1.0, aspect);
  }
  double pixel() const { return 2 * half_width / width; }  // world units a pixel
  // The pixel that holds a world point, and that pixel's centre.
  int column(double x) const {
    return int(std::floor((x + half_width) / (2 * half_width) * width));
  }
  int row(double y) const {
    return int(std::floor((y + half_height) / (2 * half_height) * height));
  }
  double centre_x(int c) const { return (c + 0.5) / width * 2 * half_width - half_width; }
  double centre_y(int r) const { return (r + 0.5) / height * 2 * half_height - half_height; }
};

struct sphere {
  vec3 centre;  // eye space
  double radius;
  double material[3];
  const char* name;
};

std::vector<sphere> spheres() {
  const auto eye = [](vec3 offset) { return turn_x(offset, 20); };
  return {{eye({-0.75, 0.5, 0.0}), 1.5, {1.0, 0.2, 0.2}, "red sphere"},
          {eye({-0.75, -0.5, 0.0}), 1.0, {0.2, 1.0, 0.2}, "green sphere"},
          {eye({0.75, 0.0, -1.0}), 1.0, {0.2, 0.2, 1.0}, "blue sphere"}};
}

// A grid of points over the view, each probed where the front surface (or
// the background) is clear of every edge by margin: a silhouette, or the
// curve where two spheres cross.
scene_probe_set sphere_probes(const view& v, int tolerance) {
  // hit points into it: it outlives the loops.
  const std::vector<sphere> all = spheres();
  scene_probe_set set{{}, tolerance};
  const double margin = std::max(0.12, 1.5 * v.pixel());
  const rgb black = {0, 0, 0};
  constexpr int steps = 14;
  for (int i = 0; i < steps; ++i)
    for (int j = 0; j < steps; ++j) {
      const int c = v.column(-v.half_width + 2 * v.half_width * (i + 0.5) / steps);
      const int r = v.row(-v.half_height + 2 * v.half_height * (j + 0.5) / steps);
      const double x = v.centre_x(c), y = v.centre_y(r);
      double front = -1e9, second = -1e9, edge = 1e9;
      const sphere* hit = nullptr;
      vec3 normal{};
      for (const sphere& s : all) {
        const double dx = x - s.centre.x, dy = y - s.centre.y;
        const double d = std::sqrt(dx * dx + dy * dy);
        edge = std::min(edge, std::abs(d - s.radius));
        if (d >= s.radius) continue;
        const double dz = std::sqrt(s.radius * s.radius - d * d);
        const double z = s.centre.z + dz;
        if (z > front) {
          second = front;
          front = z;
          hit = &s;
          normal = {dx / s.radius, dy / s.radius, dz / s.radius};
        } else {
          second = std::max(second, z);
        }
      }
      if (edge < margin || front - second < margin) continue;
      if (hit == nullptr)
        set.probes.push_back({"background", c, r, black, false});
      else
        set.probes.push_back({hit->name, c, r, lit(hit->material, normal), true});
    }
  return set;
}

// The cube of cube_obj_text(), as the mesh scene normalises it (its
// farthest corner at 2) and turns it (20 degrees about x after -30 about
// y): a probe at the centre of each face that faces the viewer, and around
// it, and the background in the corners.
scene_probe_set cube_probes(const view& v) {
  scene_probe_set set{{}, 10};
  const double half = 2 / std::sqrt(3.0), material[3] = {0.9, 0.6, 0.2};
  const auto eye = [](vec3 p) { return turn_x(turn_y(p, -30), 20); };
  const vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const char* names[3] = {"cube, face x", "cube, face y", "cube, face z"};
  for (int a = 0; a < 3; ++a)
    for (int sign : {1, -1}) {
      const vec3 n = {sign * axes[a].x, sign * axes[a].y, sign * axes[a].z};
      const vec3 n_eye = eye(n);
      if (n_eye.z < 0.2) continue;  // facing away, or too steep to probe
      const vec3 u = axes[(a + 1) % 3], w = axes[(a + 2) % 3];
      for (const auto& [du, dw] : {std::pair{0.0, 0.0}, {0.45, 0.45}, {-0.45, 0.3}}) {
        const vec3 p = {half * (n.x + du * u.x + dw * w.x), half * (n.y + du * u.y + dw * w.y),
                        half * (n.z + du * u.z + dw * w.z)};
        const vec3 e = eye(p);
        set.probes.push_back({names[a], v.column(e.x), v.row(e.y), lit(material, n_eye), true});
      }
    }
  for (const auto& [c, r] :
       {std::pair{1, 1}, {v.width - 2, 1}, {1, v.height - 2}, {v.width - 2, v.height - 2}})
    set.probes.push_back({"background, corner", c, r, {0, 0, 0}, false});
  return set;
}

// The fill scene's 32 layers redone in 8 bits: the texture's 8 x 8 squares,
// light (255, 255, 255) and dark (64, 128, 32), shifted by one square a
// layer, times layer k's colour (1, k even ? 0.5 : 1, (k % 4) / 3) at alpha
// 0.25, blended over black.
scene_probe_set fill_probes(const view& v) {
  scene_probe_set set{{}, 3};
  for (int bx = 0; bx < 8; ++bx)
    for (int by = 0; by < 8; by += 3) {
      const int c = int((bx + 0.5) / 8 * v.width), r = int((by + 0.5) / 8 * v.height);
      double dst[3] = {0, 0, 0};
      for (int k = 0; k < 32; ++k) {
        const bool light_square = (bx + k + by) % 2 == 0;
        const double texel[3] = {light_square ? 1.0 : 64 / 255.0, light_square ? 1.0 : 128 / 255.0,
                                 light_square ? 1.0 : 32 / 255.0};
        const double colour[3] = {1.0, k % 2 == 0 ? 0.5 : 1.0, (k % 4) / 3.0};
        for (int ch = 0; ch < 3; ++ch)
          dst[ch] = std::round((texel[ch] * colour[ch] * 0.25 + dst[ch] * 0.75) * 255) / 255;
      }
      set.probes.push_back({"fill, square " + std::to_string(bx) + "," + std::to_string(by),
                            c,
                            r,
                            {int(std::lround(dst[0] * 255)), int(std::lround(dst[1] * 255)),
                             int(std::lround(dst[2] * 255))},
                            true});
    }
  return set;
}

// The draws scene's 64 x 64 squares, square (x, y) of colour (4x + 2, 4y + 2,
// 128): probed at its centre where a cell is 2 pixels or more, and between
// four squares, where none reaches, where a cell is 8 pixels or more.
scene_probe_set draws_probes(const view& v) {
  scene_probe_set set{{}, 2};
  const double cell_x = v.width / 64.0, cell_y = v.height / 64.0;
  for (int x = 1; x < 64; x += 5)
    for (int y = 2; y < 64; y += 7) {
      if (std::min(cell_x, cell_y) >= 2)
        set.probes.push_back({"square " + std::to_string(x) + "," + std::to_string(y),
                              int((x + 0.5) * cell_x),
                              int((y + 0.5) * cell_y),
                              {4 * x + 2, 4 * y + 2, 128},
                              true});
      if (std::min(cell_x, cell_y) >= 8)
        set.probes.push_back(
            {"between squares", int(x * cell_x), int(y * cell_y), {0, 0, 0}, false});
    }
  return set;
}

}  // namespace

scene_probe_set probes_of(const std::string& scene, int width, int height) {
  const view v(width, height);
  // Lit per vertex, the spheres' 15 slices miss the true shading by up to
  // 17 levels where the light grazes them; per pixel, by a few.
  if (scene == "spheres") return sphere_probes(v, 20);
  if (scene == "shaded") return sphere_probes(v, 10);
  if (scene == "cube") return cube_probes(v);
  if (scene == "fill") return fill_probes(v);
  if (scene == "draws") return draws_probes(v);
  ADD_FAILURE() << "no probes for scene " << scene;
  return {{}, 0};
}

std::string cube_obj_text() {
  return "# a cube of side 2\n"
         "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\n"
         "v -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
         "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n";
}

pixel_reader sized_buffer_reader(const unsigned char* rgba, int width) {
  return [rgba, width](int x, int row) {
    const unsigned char* p = rgba + (std::size_t(row) * width + x) * 4;
    return rgb{p[0], p[1], p[2]};
  };
}

pixel_reader sized_ppm_reader(const std::string& content, int width, int height) {
  const std::size_t pixel_bytes = std::size_t(width) * height * 3;
  const std::string dimensions =
      "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  const bool header_ok = content.size() >= 3 + dimensions.size() + pixel_bytes &&
                         content.compare(0, 3, "P6\n") == 0 &&
                         content.compare(content.size() - pixel_bytes - dimensions.size(),
                                         dimensions.size(), dimensions) == 0;
  EXPECT_TRUE(header_ok) << "not a " << width << "x" << height << " PPM of the benchmark";
  auto pixels = std::make_shared<std::string>(
      header_ok ? content.substr(content.size() - pixel_bytes) : std::string(pixel_bytes, '\0'));
  return [pixels, width, height](int x, int row) {
    const std::size_t at = (std::size_t(height - 1 - row) * width + x) * 3;
    const auto* p = reinterpret_cast<const unsigned char*>(pixels->data() + at);
    return rgb{p[0], p[1], p[2]};
  };
}

std::vector<unsigned char> red_blue_swapped(const unsigned char* rgba, int width, int height) {
  std::vector<unsigned char> out(rgba, rgba + std::size_t(width) * height * 4);
  for (std::size_t i = 0; i < out.size(); i += 4) std::swap(out[i], out[i + 2]);
  return out;
}
