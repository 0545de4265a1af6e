// The colour buffer that every render slot owns, whatever its back end.
#pragma once

#include "render/backend.h"

namespace backends {

// Allocates slot `index`'s buffer of the size's bytes with the C
// allocator, uninitialised: the first clear of the slot fills it. Null,
// with why set, when there is no memory for it.
unsigned char* allocate_slot_buffer(int index, const render::image_size& size,
                                    render::failure& why);
void free_slot_buffer(unsigned char* buffer);

}  // namespace backends
