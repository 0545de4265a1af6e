/*
 * Renders the same scene list in two forms, padded text for a reader and JSON for scripts, the
 * latter with the limits on image size and mesh files.
 */
#include "bench/scene_list.h"

#include <nlohmann/json.hpp>

#include "output/json_text.h"
#include "render/mesh.h"
#include "render/scene.h"

namespace bench {

std::string scene_list_text() {
  std::string text;
  for (const render::scene_entry& e : render::scene_list()) {
    std::string name = e.name;
    // Pads the name to the column where the second line's indent ends: "spheres" gets five spaces.
    // A name over 12 characters would be cut.
    name.resize(12, ' ');
    text +=
        name + e.what + "\n" + std::string(12, ' ') + "first image of a context: " + e.setup + "\n";
  }
  return text;
}

std::string scene_list_json() {
  using json = nlohmann::ordered_json;
  json list = json::array();
  for (const render::scene_entry& e : render::scene_list())
    list.push_back({{"name", e.name}, {"description", e.what}, {"setup", e.setup}});
  // The default size is read from a default-constructed image_size, so it follows that type
  // without a second copy here.
  return output::json_text(json({{"scenes", list},
                                 {"size",
                                  {{"default", render::image_size{}.text()},
                                   {"min_side", render::min_image_side},
                                   {"max_side", render::max_image_side}}},
                                 {"mesh",
                                  {{"max_file_bytes", render::max_mesh_file_bytes},
                                   {"max_triangles", render::max_mesh_triangles}}}}));
}

}  // namespace bench
