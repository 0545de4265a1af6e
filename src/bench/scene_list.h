// The scenes as offscreen-bench --list-scenes prints them: one line of text
// per scene, or one JSON document for scripts.
#pragma once

#include <string>

namespace bench {

// "spheres     three fixed-function lit spheres, ...", then an indented
// line of what the first image of each context pays for.
std::string scene_list_text();

// {"scenes": [{"name", "description", "setup"}, ...], "size": {"default",
// "min_side", "max_side"}, "mesh": {"max_file_bytes", "max_triangles"}}.
std::string scene_list_json();

}  // namespace bench
