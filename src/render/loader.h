// Finding and loading the back-end modules.
//
// A module is loaded with RTLD_LOCAL into a program that links no GL library,
// so that its gl* calls and the toolkit's resolve in the module's own link
// order; a process loads at most one back end, since the toolkit binds its
// calls in the scope of the first. Why: docs/architecture.md, "The link
// order".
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
