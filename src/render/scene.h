// What the benchmark draws, and how large: the scene that each image is and
// the size of the images. The programs read them from the command line and
// hand them to the back end before its slots are made.
//
// A scene is named as --scene takes it:
//   spheres      three fixed-function lit spheres, drawn 20 times over (the default)
//   shaded       the same spheres from vertex buffers, lit per pixel by a GLSL program
//   fill         layers of full-screen textured quads blended over one another
//   draws        thousands of small squares, one draw call each with its own transform
//   mesh:FILE    a Wavefront OBJ mesh, normalised into view and lit as shaded
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace render {

enum class scene_kind { spheres, shaded, fill, draws, mesh };

// A mesh as the back end draws it: triangles, three vertices each, every
// vertex a position and a unit normal. The positions lie within a sphere
// of radius mesh_radius about the origin, so that the scene's view holds
// the mesh however it is turned.
struct mesh_data {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> normals;    // x, y, z per vertex
  std::size_t triangles() const { return positions.size() / 9; }
};
constexpr float mesh_radius = 2.0f;

struct image_size {
  int width = 512, height = 512;
  // One slot's buffer: RGBA, rows packed.
  std::size_t buffer_bytes() const { return std::size_t(width) * std::size_t(height) * 4; }
  bool is_default() const { return width == 512 && height == 512; }
  // "512x512", as --size takes it and the banner shows it.
  std::string text() const;
};
constexpr int min_image_side = 16;
constexpr int max_image_side = 8192;

struct scene_choice {
  scene_kind kind = scene_kind::spheres;
  std::string mesh_path;                  // mesh: the FILE as given
  std::shared_ptr<const mesh_data> mesh;  // mesh: read before any context
  image_size size;

  bool is_default() const { return kind == scene_kind::spheres && size.is_default(); }
  // The scene as --scene names it: "spheres", "mesh:FILE".
  std::string name() const;
};

// One scene of the list that --list-scenes prints.
struct scene_entry {
  const char* name;  // as --scene takes it; "mesh:FILE" for the mesh
  scene_kind kind;
  const char* what;   // one line
  const char* setup;  // what the first image of each context pays for
};
const std::vector<scene_entry>& scene_list();
// Their names, as a message lists them: "spheres, shaded, ..., mesh:FILE".
std::string scene_names();

// Reads --scene NAME into choice (kind and mesh_path; the mesh is read
// later, by read_mesh). False, with why set ("unknown scene 'x' (...)"),
// for an unknown name or an empty mesh path.
bool parse_scene(const std::string& given, scene_choice& choice, std::string& why);

// Reads --size WxH: two decimal numbers from min_image_side to
// max_image_side joined by 'x'. False, with why set, otherwise.
bool parse_size(const std::string& given, image_size& size, std::string& why);

}  // namespace render
