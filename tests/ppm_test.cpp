// The PPM writer on synthetic slot buffers whose pixels tell their position
// and channel apart, so a row flip, a column flip or a channel swap shows.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "image/ppm.h"
#include "process.h"
#include "common/benchmark_format.h"

namespace {

// Pixel (x, row) of synthetic image `seed`, row 0 at the bottom.
unsigned char channel(int seed, int x, int row, int c) {
  // The casts wrap modulo 256, so red alone cannot tell x = 0 from x = 256; blue can, since x >> 1
  // differs by 128 there. Rows 256 apart repeat in green in the same way and differ by 128 in
  // blue. Blue ignores the seed, so two images differ only in red and green.
  switch (c) {
    case 0: return static_cast<unsigned char>(x + seed);
    case 1: return static_cast<unsigned char>(row * 3 + seed);
    case 2: return static_cast<unsigned char>((x >> 1) + (row >> 1) * 7 + 101);
    default: return 0xA5;  // alpha, never written
  }
}

std::vector<unsigned char> synthetic_buffer(int seed) {
  std::vector<unsigned char> buffer(buffer_bytes);
  for (int row = 0; row < image_height; ++row)
    for (int x = 0; x < image_width; ++x)
      for (int c = 0; c < 4; ++c)
        buffer[(std::size_t(row) * image_width + x) * 4 + c] = channel(seed, x, row, c);
  return buffer;
}

// The file the writer must produce, built from the pixel rule, not the buffer.
std::string expected_file(int seed, const std::string& comment) {
  // The header is 38 bytes plus the comment: 3 for the magic line, 22 for the fixed comment text,
  // 1 for its newline, 8 for the size line and 4 for the maximum value.
  std::string file = "P6\n# ppm-file created by " + comment + "\n512 512\n255\n";
  // File row y = 0 takes buffer row 511, and y = 511 takes row 0.
  for (int y = 0; y < image_height; ++y)  // top row first
    for (int x = 0; x < image_width; ++x)
      for (int c = 0; c < 3; ++c)
        file += static_cast<char>(channel(seed, x, image_height - 1 - y, c));
  return file;
}

class PpmWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Image i has seed i * 40, so a test that writes image 2 compares with expected_file(2 * 40,
    // ...). The tests index up to image 3, so slot_count must be at least 4.
    for (int i = 0; i < slot_count; ++i) images.push_back(synthetic_buffer(i * 40));
  }

  struct outcome {
    bool ok;
    int announced;    // calls of the writer's "opened" callback
    std::string why;  // the failure, when !ok
  };
  // The image index is not checked against the slots. The callback counts into the same result
  // that receives the failure text, so a test can tell a failed open (0 calls) from a failure
  // after it (1 call).
  outcome write(int image, const std::string& path, const char* comment) {
    outcome result{false, 0, ""};
    result.ok = write_ppm(images[image].data(), image_width, image_height, path.c_str(),
                          comment, result.why, [&] { ++result.announced; });
    return result;
  }

  temp_dir dir;
  std::vector<std::vector<unsigned char>> images;
};

TEST_F(PpmWriter, WritesTheImageTopRowFirstWithoutAlpha) {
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
    // 786470 is 512 * 512 * 3 = 786432 pixel bytes plus the 38 fixed header bytes. The length of
    // the raw name fits even the case with line breaks, because each \n or \r becomes exactly one
    // space; a break left in would end the PPM comment early.
    EXPECT_EQ(file.size(), 786470 + std::strlen(c.invoked_as));
    const std::string expected = expected_file(2 * 40, c.comment);
    // Comparing the start separately prints a readable difference when the header is wrong; the
    // whole file is compared as a plain bool so that a mismatch does not dump 786 kB.
    EXPECT_EQ(file.substr(0, 64), expected.substr(0, 64));
    EXPECT_TRUE(file == expected) << "pixel data differs";
  }
}

TEST_F(PpmWriter, FirstTripleIsTheTopLeftPixel) {
  const std::string path = dir / "corner.ppm";
  ASSERT_TRUE(write(0, path, "x").ok);
  const std::string file = read_file(path);
  // The header length is found by subtracting the pixel bytes from the file size, so this test
  // does not depend on the header's wording.
  const std::size_t pixels = file.size() - 786432;
  // 511 rows * 512 pixels * 4 bytes = 1046528.
  const unsigned char* top_left = images[0].data() + 1046528;  // row 511, x = 0
  EXPECT_EQ(static_cast<unsigned char>(file[pixels + 0]), top_left[0]);
  EXPECT_EQ(static_cast<unsigned char>(file[pixels + 1]), top_left[1]);
  EXPECT_EQ(static_cast<unsigned char>(file[pixels + 2]), top_left[2]);
}

TEST_F(PpmWriter, SamePathTwiceHoldsTheLaterImage) {
  const std::string path = dir / "twice.ppm";
  ASSERT_TRUE(write(1, path, "bench").ok);
  // Both files have the same length, so only the pixels show which image is there; appending
  // instead of replacing would double the size.
  ASSERT_TRUE(write(3, path, "bench").ok);
  EXPECT_TRUE(read_file(path) == expected_file(3 * 40, "bench"));
}

TEST_F(PpmWriter, UnopenablePathIsReportedAndCreatesNothing) {
  // One byte more than a single path component may have.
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
    EXPECT_EQ(result.why, "cannot open output file: " + c.path + ": " +
                              std::strerror(c.error));
  }
  // Only the directory made above may remain, so no failed open left a file behind.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"sub"});
}

TEST_F(PpmWriter, UnwritablePathWithoutPermissionIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  ASSERT_EQ(mkdir((dir / "locked").c_str(), 0555), 0);
  const std::string path = dir / "locked/image.ppm";
  const outcome result = write(0, path, "bench");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.why, "cannot open output file: " + path + ": " + std::strerror(EACCES));
}

TEST_F(PpmWriter, FullDeviceFailsAndIsKept) {
  // /dev/full opens normally but fails writes with ENOSPC, hence one announcement followed by a
  // write error.
  const outcome result = write(1, "/dev/full", "bench");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.announced, 1);
  EXPECT_EQ(result.why,
            std::string("cannot write output file: /dev/full: ") + std::strerror(ENOSPC));
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device must never be removed";
}

TEST_F(PpmWriter, IncompleteRegularFileIsRemoved) {
  // A file-size limit stops the pixel data partway, as a full disk would.
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ would by default kill the test process at the limit; ignored, it lets the write fail
  // with EFBIG instead.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  // 100000 bytes let the 43-byte header and some pixels through, well short of the full 786475.
  // Only the soft limit is lowered, so it can be raised again without privileges.
  limited.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const std::string path = dir / "partial.ppm";
  const outcome result = write(0, path, "bench");
  // Limit and handler are process-wide, so both are restored before any expectation can return
  // early or print.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.why, "cannot write output file: " + path + ": " + std::strerror(EFBIG));
  EXPECT_TRUE(dir.entries().empty()) << "a truncated image was left behind";
}

}  // namespace
