// A user's Wavefront OBJ mesh, read before any context exists, so that a
// file that cannot be drawn fails at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "render/scene.h"

namespace render {

// The bounds of a mesh, stated in --help and the manual: a larger file, or
// one of more triangles, is refused before it is read whole. A triangle
// takes 72 bytes as the back end draws it (three positions and normals),
// once in the program and once more in each of the four contexts, so a
// mesh at the bound takes about 360 MB.
constexpr std::size_t max_mesh_file_bytes = std::size_t(128) << 20;
constexpr std::size_t max_mesh_triangles = 1000000;

// Reads the OBJ file at path (its materials are not read: the mesh is drawn
// in the scene's own colour), triangulates its faces as fans, takes each
// vertex's normal from the file where every vertex of the face has one and
// the face's own otherwise, then moves and scales the positions so that the
// centre of their bounding box is the origin and the farthest lies at
// mesh_radius. Null, with why set ("mesh FILE: reason"), for a path that is
// not a regular file that can be read, an empty or too large file, one that
// the library cannot parse, a face with an index out of range or fewer
// than three vertices, a position that is not a finite number, no face at
// all, all vertices at one point, or more than max_mesh_triangles.
std::shared_ptr<const mesh_data> read_mesh(const std::string& path, std::string& why);

// What a process that renders the scene with `slots` slots on `backend`
// checks before any of Mesa is loaded: the mesh read whole and checked
// where the scene is one, and the slots' memory at its size. False, with
// why set, when either fails.
bool prepare_scene(scene_choice& choice, const std::string& backend, int slots, std::string& why);

// The scene and size that a configuration names (none: the defaults), read
// and prepared as prepare_scene() does: false, with why set, when either
// cannot be read, the mesh cannot be drawn or the slots would not fit.
bool load_scene(const std::optional<std::string>& scene, const std::optional<std::string>& size,
                const std::string& backend, int slots, scene_choice& choice, std::string& why);

}  // namespace render
