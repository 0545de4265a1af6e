// Render slots: four off-screen contexts, each drawing into a 512 x 512 RGBA
// buffer in main memory that the program allocates and owns.
#pragma once

#include <GL/osmesa.h>

#include <cstddef>

constexpr int slot_count = 4;
constexpr int image_width = 512;
constexpr int image_height = 512;
constexpr int bytes_per_pixel = 4;  // red, green, blue, alpha
constexpr std::size_t row_bytes = std::size_t(image_width) * bytes_per_pixel;
constexpr std::size_t buffer_bytes = row_bytes * image_height;  // 0x100000
static_assert(buffer_bytes == 0x100000, "a slot buffer is 1 MiB");

// Slot i owns ctx[i] and buffers[i] from create_slots() until release_slot(i).
// Row 0 of a buffer is the bottom row of the image.
extern OSMesaContext ctx[slot_count];
extern unsigned char* buffers[slot_count];

// Creates the contexts and buffers of slots 0 to 3 in order. On failure it
// reports on stderr, releases whatever it had created and returns false.
bool create_slots();

// Makes slot i current in the calling thread and points rendering at its
// buffer. Returns false (after reporting it) when the library refuses.
bool bind_slot(int slot);

// Renders one image into slot i in the calling thread: bind, clear colour and
// depth, render_image(). If the binding is refused nothing is drawn (so no
// other slot that the thread had bound before is touched) and it returns false.
bool render_into_slot(int slot);

// Destroys slot i's context and frees its buffer.
void release_slot(int slot);
