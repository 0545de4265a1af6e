// The OSMesa back end: Mesa's off-screen interface, which renders straight
// into the slot's buffer.
#pragma once

#include "render/backend.h"

namespace backends {

render::backend& osmesa_backend();

}  // namespace backends
