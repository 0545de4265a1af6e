/*
 * Keeps an OSMesa context and a malloc'ed pixel buffer for each slot in two parallel arrays.
 * create_slots() has to succeed before a slot is bound, drawn into or released; drawing binds the
 * slot in the calling thread first.
 */
#include "slots.h"

#include <GL/gl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "report.h"
#include "scene.h"

OSMesaContext ctx[slot_count];
unsigned char* buffers[slot_count];

bool create_slots() {
  for (int i = 0; i < slot_count; ++i) {
    ctx[i] = OSMesaCreateContext(OSMESA_RGBA, nullptr);
    if (ctx[i] == nullptr) {
      report_error("cannot create off-screen context for slot %d", i);
      // Slots below i are complete: a failure at i = 2 releases 0 and 1.
      for (int k = 0; k < i; ++k) release_slot(k);
      return false;
    }
    errno = 0;
    buffers[i] = static_cast<unsigned char*>(std::malloc(buffer_bytes));
    if (buffers[i] == nullptr) {
      report_error("cannot allocate the buffer of slot %d: %s", i,
                   std::strerror(errno != 0 ? errno : ENOMEM));
      // Slot i has a context but no buffer yet, so it is undone here and not by release_slot().
      OSMesaDestroyContext(ctx[i]);
      for (int k = 0; k < i; ++k) release_slot(k);
      return false;
    }
  }
  return true;
}

bool bind_slot(int slot) {
  if (!OSMesaMakeCurrent(ctx[slot], buffers[slot], GL_UNSIGNED_BYTE,
                         image_width, image_height)) {
    report_error("cannot bind the context of slot %d", slot);
    return false;
  }
  return true;
}

bool render_into_slot(int slot) {
  if (!bind_slot(slot)) return false;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  render_image();
  return true;
}

void release_slot(int slot) {
  OSMesaDestroyContext(ctx[slot]);
  std::free(buffers[slot]);
}
