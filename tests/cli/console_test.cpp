// The console where stderr is no terminal (a CI log, a pipe): long work is
// not silent there, but it gets a line of its own every few seconds rather
// than a line rewritten in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "cli/console.h"

namespace {

// Standard error into a pipe for as long as it lives; what came, read.
class captured_stderr {
 public:
  captured_stderr() {
    EXPECT_EQ(pipe2(pipe_, O_CLOEXEC | O_NONBLOCK), 0);
    saved_ = dup(STDERR_FILENO);
    dup2(pipe_[1], STDERR_FILENO);
  }
  ~captured_stderr() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  std::string read_all() {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = read(pipe_[0], chunk, sizeof chunk)) > 0) text.append(chunk, n);
    return text;
  }

 private:
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

TEST(console, off_a_terminal_progress_is_a_line_every_few_seconds) {
  captured_stderr err;
  cli::console out("prog");
  out.progress("run 1 of 6", 0.1);
  out.progress("run 2 of 6", 0.3);
  EXPECT_EQ(err.read_all(), "") << "no line before the first interval has passed";

  std::this_thread::sleep_for(std::chrono::duration<double>(cli::pipe_progress_seconds + 0.3));
  out.progress("run 3 of 6", 0.5);
  out.progress("run 4 of 6", 0.6);  // within the next interval: none
  out.progress("unknown share\x1b[2J");
  out.clear_progress();
  out.error("it failed");
  const std::string text = err.read_all();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      text, m,
      std::regex("prog: progress: run 3 of 6; ([0-9]+) s in, about ([0-9]+) s left\n"
                 "prog: it failed\n")))
      << text;
  // Half done: as much is left as has passed.
  EXPECT_EQ(m[1], m[2]);
  EXPECT_GE(std::stoi(m[1]), static_cast<int>(cli::pipe_progress_seconds));

  // The next interval: a line without a share says no time left, and
  // shows a control character as text.
  std::this_thread::sleep_for(std::chrono::duration<double>(cli::pipe_progress_seconds + 0.3));
  out.progress("unknown share\x1b[2J");
  EXPECT_TRUE(std::regex_match(
      err.read_all(), std::regex("prog: progress: unknown share\\^\\[\\[2J; [0-9]+ s in\n")));
}

// Work of another pace set aside (a run under valgrind): the time left is
// told from the pace of the rest, the time in still counts it all. Each
// line is checked against its own time in, whatever the sleeps took.
TEST(console, work_set_aside_is_left_out_of_the_time_left) {
  captured_stderr err;
  cli::console out("prog");
  std::this_thread::sleep_for(std::chrono::duration<double>(cli::pipe_progress_seconds + 0.3));
  out.set_aside(4);
  out.progress("run 1 of 2", 0.5);
  std::string text = err.read_all();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      text, m, std::regex("prog: progress: run 1 of 2; ([0-9]+) s in, about ([0-9]+) s left\n")))
      << text;
  // Half done at the pace of what was not set aside: as much again as that.
  EXPECT_LE(std::abs(std::stoi(m[2]) - (std::stoi(m[1]) - 4)), 1) << text;

  // Set aside more than has passed: no pace to tell the time left from.
  std::this_thread::sleep_for(std::chrono::duration<double>(cli::pipe_progress_seconds + 0.3));
  out.set_aside(600);
  out.progress("run 2 of 2", 0.9);
  text = err.read_all();
  EXPECT_TRUE(std::regex_match(text, std::regex("prog: progress: run 2 of 2; [0-9]+ s in\n")))
      << text;
}

}  // namespace
