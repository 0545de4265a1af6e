#include "report/mesa_info.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/loader.h"
#include "report/runner.h"

namespace report {

namespace {

// Runs in a fresh child of a process that has loaded no GL library: the
// back end is loaded here, so its threads never exist in the report itself.
[[noreturn]] void child_query(int fd, const std::vector<env_setting>& env) {
  for (const env_setting& s : env) setenv(s.name.c_str(), s.value.c_str(), 1);
  render::failure why;
  render::backend* backend = render::load_backend(render::default_backend(), why);
  render::gl_strings strings;
  if (backend == nullptr || !backend->start(why)) _exit(3);
  if (!backend->describe(strings, why)) _exit(4);
  backend->stop();
  const std::string text = strings.version + "\n" + strings.renderer + "\n";
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(5);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  _exit(0);
}

}  // namespace

mesa_info query_mesa(const std::vector<env_setting>& env) {
  mesa_info info;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    info.error = std::string("pipe: ") + std::strerror(errno);
    return info;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    info.error = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return info;
  }
  if (pid == 0) {
    close(fds[0]);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDERR_FILENO);  // the library's chatter
    child_query(fds[1], env);
  }
  close(fds[1]);
  std::string text;
  char chunk[512];
  for (;;) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR && interrupt_signal() == 0) {
      continue;
    } else {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const std::size_t first = text.find('\n');
  const std::size_t second =
      first == std::string::npos ? first : text.find('\n', first + 1);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      second != std::string::npos) {
    info.ok = true;
    info.version = text.substr(0, first);
    info.renderer = text.substr(first + 1, second - first - 1);
  } else if (WIFSIGNALED(status)) {
    info.error = std::string("the library crashed (") +
                 strsignal(WTERMSIG(status)) + ")";
  } else {
    info.error = "no off-screen context could be created";
  }
  return info;
}

}  // namespace report
