// The back ends built with this program: the one list that the programs'
// options, their help and the tests' parameters all read.
#pragma once

#include <string>
#include <vector>

namespace render {

// Their names, in order of preference.
const std::vector<std::string>& built_backends();
// The first of them: osmesa where it was built, otherwise egl.
const std::string& default_backend();
// Whether the named back end is one of them.
bool backend_built(const std::string& name);

}  // namespace render
