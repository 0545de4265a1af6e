#include "report/mesa_info.h"

#include <GL/osmesa.h>
#include <GL/gl.h>

#include <cstdio>
#include <cstring>

#include "process/child.h"

namespace report {

namespace {

// Runs in the child: prints the two strings on their own lines.
int print_mesa_strings() {
  constexpr int size = 8;
  static unsigned char buffer[size * size * 4];
  OSMesaContext context = OSMesaCreateContext(OSMESA_RGBA, nullptr);
  if (context == nullptr ||
      !OSMesaMakeCurrent(context, buffer, GL_UNSIGNED_BYTE, size, size))
    return 3;
  const GLubyte* version = glGetString(GL_VERSION);
  const GLubyte* renderer = glGetString(GL_RENDERER);
  if (version == nullptr || renderer == nullptr) return 4;
  std::printf("%s\n%s\n", reinterpret_cast<const char*>(version),
              reinterpret_cast<const char*>(renderer));
  OSMesaDestroyContext(context);
  return std::fflush(stdout) == 0 ? 0 : 5;
}

}  // namespace

mesa_info query_mesa(const std::vector<process::env_setting>& env,
                     double timeout_seconds) {
  process::child_spec spec;
  spec.run = print_mesa_strings;
  spec.env = env;
  spec.timeout_seconds = timeout_seconds;
  const process::child_result result = process::run_child(spec);

  mesa_info info;
  const std::string& text = result.out;
  const std::size_t first = text.find('\n');
  const std::size_t second =
      first == std::string::npos ? first : text.find('\n', first + 1);
  if (!result.started) {
    info.error = result.start_error;
  } else if (result.timed_out) {
    info.error = "the query did not end within the time limit";
  } else if (result.exited && result.exit_code == 0 && second != std::string::npos) {
    info.ok = true;
    info.version = text.substr(0, first);
    info.renderer = text.substr(first + 1, second - first - 1);
  } else if (!result.exited) {
    info.error = std::string("the library crashed (") + strsignal(result.signal) + ")";
  } else {
    info.error = "no off-screen context could be created";
  }
  return info;
}

}  // namespace report
