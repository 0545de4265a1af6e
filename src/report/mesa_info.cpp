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
// report itself. Prints the probe's lines, or on standard error why not.
int print_mesa_strings(const std::string& backend_name, const std::optional<std::string>& given) {
  render::failure why;
  render::device_choice choice;
  render::probe_report report;
  render::backend* backend = render::load_backend(backend_name, why);
  const bool ok = backend != nullptr && (!given || render::parse_device(*given, choice, why)) &&
                  render::choose_device(*backend, choice, report.device, why) &&
                  backend->start(why);
  if (!ok) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 3;
  }
  const bool described = backend->describe(report.gl, why);
  backend->stop();
  if (!described) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 4;
  }
  std::printf("%s", render::probe_lines(report).c_str());
  return std::fflush(stdout) == 0 ? 0 : 5;
}

// The child's last line of standard error, which is its own after any the
// library wrote: ": <why>", or "" where it said nothing.
std::string child_reason(std::string err) {
  while (!err.empty() && err.back() == '\n') err.pop_back();
  const std::size_t start = err.rfind('\n');
  const std::string line = start == std::string::npos ? err : err.substr(start + 1);
  return line.empty() ? "" : ": " + line;
}

}  // namespace

mesa_info query_mesa(const std::string& backend, const std::optional<std::string>& device,
                     const std::vector<process::env_setting>& env, double timeout_seconds) {
  process::child_options options;
  options.run = [&backend, &device] { return print_mesa_strings(backend, device); };
  options.env = env;
  options.timeout_seconds = timeout_seconds;
  const process::child_result result = process::run_child(options);

  mesa_info info;
  std::size_t rest = 0;
  if (!result.started) {
    info.error = result.start_error;
  } else if (result.timed_out) {
    info.error = "the query did not end within the time limit";
  } else if (render::probe_report report; result.exited && result.exit_code == 0 &&
                                          render::read_probe_lines(result.out, report, rest)) {
    info.ok = true;
    info.gl = report.gl;
    info.device = report.device;
  } else if (!result.exited) {
    info.error = std::string("the library crashed (") + strsignal(result.signal) + ")";
  } else {
    info.error = "no off-screen context could be created" + child_reason(result.err);
  }
  return info;
}

}  // namespace report
