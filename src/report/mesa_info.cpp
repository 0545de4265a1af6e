#include "report/mesa_info.h"

#include <cstdio>
#include <cstring>

#include "process/child.h"
#include "render/gl_probe.h"
#include "render/loader.h"

namespace report {

namespace {

// Runs in the child, a fresh copy of a process that has loaded no GL
// library: the back end is loaded here, so its threads never exist in the
// report itself. Prints the two strings' lines.
int print_mesa_strings(const std::string& backend_name) {
  render::failure why;
  render::backend* backend = render::load_backend(backend_name, why);
  if (backend == nullptr || !backend->start(why)) return 3;
  render::gl_strings strings;
  if (!backend->describe(strings, why)) return 4;
  backend->stop();
  std::printf("%s", render::gl_strings_lines(strings).c_str());
  return std::fflush(stdout) == 0 ? 0 : 5;
}

}  // namespace

mesa_info query_mesa(const std::string& backend,
                     const std::vector<process::env_setting>& env,
                     double timeout_seconds) {
  process::child_options options;
  options.run = [&backend] { return print_mesa_strings(backend); };
  options.env = env;
  options.timeout_seconds = timeout_seconds;
  const process::child_result result = process::run_child(options);

  mesa_info info;
  std::size_t rest = 0;
  if (!result.started) {
    info.error = result.start_error;
  } else if (result.timed_out) {
    info.error = "the query did not end within the time limit";
  } else if (result.exited && result.exit_code == 0 &&
             render::read_gl_strings_lines(result.out, info.gl, rest)) {
    info.ok = true;
  } else if (!result.exited) {
    info.error = std::string("the library crashed (") + strsignal(result.signal) + ")";
  } else {
    info.error = "no off-screen context could be created";
  }
  return info;
}

}  // namespace report
