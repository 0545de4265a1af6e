// The entry point of a back-end module. Built once per back end, with
// BACKEND_FACTORY naming the function that returns it.
#include "backends/egl.h"
#include "backends/osmesa.h"
#include "common/messages.h"
#include "render/backend.h"

extern "C" __attribute__((visibility("default"))) render::backend* offscreen_bench_backend(
    int interface_version, const char* program) {
  static_assert(sizeof(&offscreen_bench_backend) == sizeof(render::backend_entry),
                "the entry point has the interface's type");
  if (interface_version != render::backend_interface_version) return nullptr;
  if (program != nullptr) common::set_program_name(program);
  return &backends::BACKEND_FACTORY();
}
