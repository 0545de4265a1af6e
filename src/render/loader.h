// Finding and loading the back-end modules.
//
// A module is loaded with RTLD_LOCAL into a program that links no GL library
// of its own, so the module's gl* calls and the toolkit's resolve through the
// module's own dependencies, in the order its link put them: OSMesa ahead of
// libGL for the OSMesa back end (libglut depends on libGL, a dispatcher that
// would draw nothing there), libOpenGL for EGL. A process loads at most one
// back end: the toolkit library is shared by all modules and binds its gl*
// calls in the scope of the first one that loaded it.
#pragma once

#include <string>
#include <vector>

#include "render/backend.h"
#include "render/backend_list.h"

namespace render {

// Loads the named back end's module. Null, with why set, when the name is
// not a back end of this build, the module cannot be loaded or is of another
// build, or a different back end was loaded before in this process.
backend* load_backend(const std::string& name, failure& why);

}  // namespace render
