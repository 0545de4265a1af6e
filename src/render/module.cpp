// The entry point of a back-end module. Built once per back end, with
// BACKEND_FACTORY naming the function that returns it.
#include "common/messages.h"
#include "render/backend.h"
#include "render/egl.h"
#include "render/osmesa.h"

extern "C" __attribute__((visibility("default"))) render::backend* offscreen_bench_backend(
    int interface_version, const char* program) {
  static_assert(sizeof(&offscreen_bench_backend) == sizeof(render::backend_entry),
                "the entry point has the interface's type");
  if (interface_version != render::backend_interface_version) return nullptr;
  if (program != nullptr) set_program_name(program);
  return &render::BACKEND_FACTORY();
}
