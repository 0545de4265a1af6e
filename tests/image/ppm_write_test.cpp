// The PPM writer on synthetic slot buffers whose pixels tell their position
// and channel apart, so a row flip, a column flip or a channel swap shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/benchmark_format.h"
#include "image/ppm_write.h"
#include "process.h"
#include "process/child.h"

namespace {

// Pixel (x, row) of synthetic image `seed`, row 0 at the bottom.
unsigned char channel(int seed, int x, int row, int c) {
  switch (c) {
    case 0: return static_cast<unsigned char>(x + seed);
    case 1: return static_cast<unsigned char>(row * 3 + seed);
    case 2: return static_cast<unsigned char>((x >> 1) + (row >> 1) * 7 + 101);
    default: return 0xA5;  // alpha, never written
  }
}

std::vector<unsigned char> synthetic_buffer(int seed) {
  std::vector<unsigned char> buffer(common::buffer_bytes);
  for (int row = 0; row < common::image_height; ++row)
    for (int x = 0; x < common::image_width; ++x)
      for (int c = 0; c < 4; ++c)
        buffer[(std::size_t(row) * common::image_width + x) * 4 + c] = channel(seed, x, row, c);
  return buffer;
}

// The file the writer must produce, built from the pixel rule, not the buffer.
std::string expected_file(int seed, const std::string& comment) {
  std::string file = "P6\n# ppm-file created by " + comment + "\n512 512\n255\n";
  for (int y = 0; y < common::image_height; ++y)  // top row first
    for (int x = 0; x < common::image_width; ++x)
      for (int c = 0; c < 3; ++c)
        file += static_cast<char>(channel(seed, x, common::image_height - 1 - y, c));
  return file;
}

class ppm_writer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < common::slot_count; ++i) images.push_back(synthetic_buffer(i * 40));
  }

  struct outcome {
    bool ok;
    int announced;    // calls of the writer's "opened" callback
    std::string why;  // the failure, when !ok
  };
  outcome write(int image, const std::string& path, const char* comment, bool go_on = true) {
    outcome result{false, 0, ""};
    result.ok = image::write_ppm(images[image].data(), common::image_width, common::image_height,
                                 path.c_str(), comment, result.why, [&] {
                                   ++result.announced;
                                   return go_on;
                                 });
    return result;
  }

  temp_dir dir;
  std::vector<std::vector<unsigned char>> images;
};

TEST_F(ppm_writer, writes_the_image_top_row_first_without_alpha) {
  struct {
    const char* invoked_as;
    const char* comment;
  } const cases[] = {
      {"offscreen-bench", "offscreen-bench"},
      {"./build/offscreen-bench", "./build/offscreen-bench"},
      {"my bench  with spaces", "my bench  with spaces"},
      {"two\nlines\r\nand a return", "two lines  and a return"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invoked_as);
    const std::string path = dir / "image.ppm";
    const outcome result = write(2, path, c.invoked_as);
    EXPECT_TRUE(result.ok) << result.why;
    EXPECT_EQ(result.announced, 1);
    const std::string file = read_file(path);
    EXPECT_EQ(file.size(), 786470 + std::strlen(c.invoked_as));
    const std::string expected = expected_file(2 * 40, c.comment);
    EXPECT_EQ(file.substr(0, 64), expected.substr(0, 64));
    EXPECT_TRUE(file == expected) << "pixel data differs";
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"image.ppm"});
}

TEST_F(ppm_writer, first_triple_is_the_top_left_pixel) {
  const std::string path = dir / "corner.ppm";
  ASSERT_TRUE(write(0, path, "x").ok);
  const std::string file = read_file(path);
  const std::size_t pixels = file.size() - 786432;
  const unsigned char* top_left = images[0].data() + 1046528;  // row 511, x = 0
  EXPECT_EQ(static_cast<unsigned char>(file[pixels + 0]), top_left[0]);
  EXPECT_EQ(static_cast<unsigned char>(file[pixels + 1]), top_left[1]);
  EXPECT_EQ(static_cast<unsigned char>(file[pixels + 2]), top_left[2]);
}

TEST_F(ppm_writer, same_path_twice_holds_the_later_image) {
  const std::string path = dir / "twice.ppm";
  ASSERT_TRUE(write(1, path, "bench").ok);
  ASSERT_TRUE(write(3, path, "bench").ok);
  EXPECT_TRUE(read_file(path) == expected_file(3 * 40, "bench"));
}

TEST_F(ppm_writer, unopenable_path_is_reported_and_creates_nothing) {
  const std::string too_long(NAME_MAX + 1, 'n');
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  struct {
    std::string path;
    int error;
  } const cases[] = {
      {dir / "missing/image.ppm", ENOENT},
      {dir / "sub", EISDIR},
      {"", ENOENT},
      {dir / too_long, ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const outcome result = write(0, c.path, "bench");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.announced, 0) << "nothing announced for a file never opened";
    EXPECT_EQ(result.why, "cannot open output file: " + c.path + ": " + std::strerror(c.error));
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});
}

// Root may write anywhere, so as root the writer runs in a child that has
// become an unprivileged user. A file that may not be written is not
// replaced either, though its directory would allow the rename.
TEST_F(ppm_writer, unwritable_path_without_permission_is_reported) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir / "locked").c_str(), 0555), 0);
  const std::string old_content = "read-only\n";
  write_file(dir / "read-only.ppm", old_content);
  ASSERT_EQ(chmod((dir / "read-only.ppm").c_str(), 0444), 0);
  const bool as_root = geteuid() == 0;
  for (const std::string& path : {dir / "locked/image.ppm", dir / "read-only.ppm"}) {
    SCOPED_TRACE(path);
    process::child_options options;
    options.run = [&] {
      if (as_root && !become_unprivileged()) return 2;
      const outcome result = write(0, path, "bench");
      std::fputs(result.why.c_str(), stdout);
      return result.ok ? 0 : 1;
    };
    const process::child_result child = process::run_child(options);
    ASSERT_TRUE(child.exited) << process::describe_end(child);
    if (child.exit_code == 2)
      GTEST_SKIP() << "cannot become uid/gid " << unprivileged_id << ": " << std::strerror(errno);
    EXPECT_EQ(child.exit_code, 1);
    EXPECT_EQ(child.out, "cannot open output file: " + path + ": " + std::strerror(EACCES));
  }
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"locked", "read-only.ppm"}));
  EXPECT_EQ(read_file(dir / "read-only.ppm"), old_content);
}

// A write that fails partway (here at a file size limit, as at a full disk)
// leaves the path as it was, whatever it names: the image went to a
// temporary file beside the file it would have replaced, and that is gone.
TEST_F(ppm_writer, a_failed_write_leaves_every_kind_of_path_as_it_was) {
  const std::string old_content = "the old file\n";
  struct path_case {
    const char* what;
    const char* path;
    std::function<void()> make;
    const char* file;  // the file the path names, which must be as it was
    bool existed;
  } const cases[] = {
      {"a new file", "new.ppm", [] {}, "new.ppm", false},
      {"an existing file", "old.ppm", [&] { write_file(dir / "old.ppm", old_content); }, "old.ppm",
       true},
      {"a link to an existing file", "link.ppm",
       [&] {
         mkdir((dir / "target").c_str(), 0755);
         write_file(dir / "target/old.ppm", old_content);
         symlink("target/old.ppm", (dir / "link.ppm").c_str());
       },
       "target/old.ppm", true},
      {"a link to a file not there yet", "dangling.ppm",
       [&] {
         mkdir((dir / "target").c_str(), 0755);
         symlink("target/new.ppm", (dir / "dangling.ppm").c_str());
       },
       "target/new.ppm", false},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::vector<std::string> before = dir.entries();
    const std::string link = link_target(dir / c.path);

    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const outcome result = write(0, dir / c.path, "bench");
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.why,
              "cannot write output file: " + dir / c.path + ": " + std::strerror(EFBIG));
    EXPECT_EQ(dir.entries(), before) << "a temporary file was left, or the link removed";
    EXPECT_EQ(link_target(dir / c.path), link);
    if (c.existed) {
      EXPECT_EQ(read_file(dir / c.file), old_content);
    } else {
      EXPECT_EQ(mode_of(dir / c.file), 0u) << "an incomplete image was left";
    }
    if (!link.empty()) {
      EXPECT_EQ(directory_entries(dir / "target"),
                c.existed ? std::vector<std::string>{"old.ppm"} : std::vector<std::string>{});
    }
    // The same path written without the limit holds the image, the link
    // still pointing at it.
    ASSERT_TRUE(write(0, dir / c.path, "bench").ok);
    EXPECT_TRUE(read_file(dir / c.file) == expected_file(0, "bench"));
    EXPECT_EQ(link_target(dir / c.path), link);
    for (const char* name : {c.path, c.file}) unlink((dir / name).c_str());
  }
}

TEST_F(ppm_writer, a_caller_that_says_stop_drops_the_file) {
  write_file(dir / "old.ppm", "the old file\n");
  for (const char* name : {"new.ppm", "old.ppm"}) {
    SCOPED_TRACE(name);
    const outcome result = write(1, dir / name, "bench", false);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.announced, 1);
    EXPECT_EQ(result.why, "");
  }
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.ppm"});
  EXPECT_EQ(read_file(dir / "old.ppm"), "the old file\n");
}

// Devices of our own, never the system's: a writer that replaced what it
// writes would replace the machine's /dev/full.
TEST_F(ppm_writer, devices_are_written_as_they_stand_and_never_removed) {
  const std::string null = dir / "null", full = dir / "full";
  if (!make_char_device(null, 1, 3) || !make_char_device(full, 1, 7))
    GTEST_SKIP() << "making device nodes needs root (mknod): "
                 << (geteuid() == 0 ? std::strerror(errno) : "not root");
  ASSERT_EQ(symlink("full", (dir / "to-full").c_str()), 0);

  const outcome to_null = write(0, null, "bench");
  EXPECT_TRUE(to_null.ok) << to_null.why;
  for (const std::string& path : {full, dir / "to-full"}) {
    SCOPED_TRACE(path);
    const outcome result = write(1, path, "bench");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.announced, 1);
    EXPECT_EQ(result.why, "cannot write output file: " + path + ": " + std::strerror(ENOSPC));
  }
  EXPECT_TRUE(S_ISCHR(mode_of(null)));
  EXPECT_TRUE(S_ISCHR(mode_of(full)));
  EXPECT_EQ(link_target(dir / "to-full"), "full");
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"full", "null", "to-full"}));
}

// The header and the pixels go through one open: a reader sees the whole
// file, then the end of file, and the FIFO stays.
TEST_F(ppm_writer, a_fifo_gets_the_whole_file_through_one_open) {
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(image::written_in_place(fifo.c_str()));
  std::string received;
  std::thread reader([&] { received = read_file(fifo); });
  const outcome result = write(2, fifo, "bench");
  reader.join();
  EXPECT_TRUE(result.ok) << result.why;
  EXPECT_EQ(received.size(), expected_file(80, "bench").size());
  EXPECT_TRUE(received == expected_file(80, "bench")) << "the reader got other bytes";
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"fifo"});
}

// Two writers of one path at once, as two runs of the program given the
// same path: each writes a complete file of its own, the later one to finish
// is what stays, and a reader meanwhile only ever sees one complete file or
// the other.
TEST_F(ppm_writer, two_writers_of_one_path_leave_one_complete_file) {
  const std::string path = dir / "shared.ppm";
  // Comments of different lengths shift the pixels: a mixed file shows.
  const std::string files[2] = {expected_file(0, "first run"),
                                expected_file(40, "the second, longer run")};
  const char* comments[2] = {"first run", "the second, longer run"};
  std::atomic<bool> writing{true};
  std::atomic<int> failures{0}, seen{0}, mixed{0};
  std::thread reader([&] {
    while (writing) {
      FILE* f = std::fopen(path.c_str(), "rb");
      if (f == nullptr) continue;
      std::string content;
      char chunk[65536];
      std::size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, n);
      std::fclose(f);
      ++seen;
      if (content != files[0] && content != files[1]) ++mixed;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w)
    writers.emplace_back([&, w] {
      for (int round = 0; round < 10; ++round) {
        std::string why;
        if (!image::write_ppm(images[w].data(), common::image_width, common::image_height,
                              path.c_str(), comments[w], why))
          ++failures;
      }
    });
  for (auto& t : writers) t.join();
  writing = false;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_GT(seen, 0);
  EXPECT_EQ(mixed, 0) << "a reader saw a mixed or partial file";
  const std::string last = read_file(path);
  EXPECT_TRUE(last == files[0] || last == files[1]) << "the file left is mixed";
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"shared.ppm"});
}

}  // namespace
