/*
 * Translates between the text of the scene and size options and the values that the renderer uses.
 * One table, scene_list(), serves parsing, naming and the list in the error message, so a new
 * scene needs an entry there to be recognised at all. The mesh scene is the exception: it is
 * matched by its prefix, and the rest of the text is kept as a path that is not opened here. The
 * parsers report a refusal through why and leave the caller's value as it was.
 */
#include "render/scene.h"

#include <charconv>

namespace render {

namespace {

constexpr const char* mesh_prefix = "mesh:";

}  // namespace

std::string image_size::text() const {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string scene_names() {
  std::string names;
  for (const scene_entry& e : scene_list())
    names += std::string(names.empty() ? "" : ", ") + e.name;
  return names;
}

// Gives back text that parse_scene() accepts for the same scene. For a mesh the real path takes
// the place of the table's "mesh:FILE".
std::string scene_choice::name() const {
  for (const scene_entry& e : scene_list())
    if (e.kind == kind) return kind == scene_kind::mesh ? mesh_prefix + mesh_path : e.name;
  return "";
}

// Built on the first call and shared from then on, so references to its entries stay valid. The
// order here is the order in which messages list the scenes.
const std::vector<scene_entry>& scene_list() {
  static const std::vector<scene_entry> list = {
      {"spheres", scene_kind::spheres,
       "three fixed-function lit spheres, drawn 20 times over (the default)",
       "the fixed-function shaders that Mesa makes"},
      {"shaded", scene_kind::shaded,
       "the same spheres from vertex buffers, lit per pixel by a GLSL program, 20 times over",
       "compiling the GLSL program, uploading the vertex buffers"},
      {"fill", scene_kind::fill, "32 full-screen textured quads blended over one another",
       "uploading the 256x256 texture"},
      {"draws", scene_kind::draws, "4096 small squares, one draw call each with its own transform",
       "compiling the GLSL program, uploading the vertex buffer"},
      {"mesh:FILE", scene_kind::mesh,
       "a Wavefront OBJ mesh, normalised into view and lit as shaded, 4 times over",
       "compiling the GLSL program, uploading the mesh"},
  };
  return list;
}

bool parse_scene(const std::string& given, scene_choice& choice, std::string& why) {
  const std::string prefix = mesh_prefix;
  // compare() on a text shorter than the prefix looks at what there is, so "mesh" alone does not
  // match and ends as an unknown scene.
  if (given.compare(0, prefix.size(), prefix) == 0) {
    if (given.size() == prefix.size()) {
      why = "'mesh:' needs a file (mesh:FILE)";
      return false;
    }
    choice.kind = scene_kind::mesh;
    choice.mesh_path = given.substr(prefix.size());
    return true;
  }
  for (const scene_entry& e : scene_list()) {
    if (e.kind != scene_kind::mesh && given == e.name) {
      choice.kind = e.kind;
      // Drops a path left by an earlier parse into the same choice.
      choice.mesh_path.clear();
      return true;
    }
  }
  why = "unknown scene '" + given + "' (" + scene_names() + ")";
  return false;
}

bool parse_size(const std::string& given, image_size& size, std::string& why) {
  const std::string bounds = " (WxH, each side " + std::to_string(min_image_side) + " to " +
                             std::to_string(max_image_side) + ", such as 1920x1080)";
  // Splits at the first 'x'. A second one, as in "10x20x30", lands in the height part and fails
  // the digits test.
  const auto x = given.find('x');
  int sides[2] = {0, 0};
  bool ok = x != std::string::npos && x > 0 && x + 1 < given.size();
  const std::string parts[2] = {ok ? given.substr(0, x) : "", ok ? given.substr(x + 1) : ""};
  for (int i = 0; ok && i < 2; ++i) {
    const std::string& p = parts[i];
    // Digits only: from_chars would take a sign, and a number too long for
    // an int is out of bounds all the same.
    ok = !p.empty() && p.find_first_not_of("0123456789") == std::string::npos;
    if (!ok) break;
    // Five digits reach at most 99999, which fits an int, so from_chars() below cannot overflow.
    // Anything longer is given a value just over the maximum and so gets the "out of bounds"
    // message rather than "malformed".
    if (p.size() > 5) {
      sides[i] = max_image_side + 1;
      continue;
    }
    std::from_chars(p.data(), p.data() + p.size(), sides[i]);
  }
  if (!ok) {
    why = "malformed size '" + given + "'" + bounds;
    return false;
  }
  for (int side : sides) {
    if (side < min_image_side || side > max_image_side) {
      why = "size '" + given + "' out of bounds" + bounds;
      return false;
    }
  }
  // Written once both sides have passed, so a refused text changes neither.
  size.width = sides[0];
  size.height = sides[1];
  return true;
}

}  // namespace render
