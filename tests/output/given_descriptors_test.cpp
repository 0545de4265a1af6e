// Exports to paths that name a descriptor of the caller's, or a file that one
// writes: written through the descriptor at its position, never reopened,
// truncated or replaced; refused where that cannot be done whole. The
// descriptors are this test's own, on files in a temporary directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/export_set.h"
#include "output/given_descriptors.h"
#include "output/output_file.h"
#include "process.h"

namespace {

using output::given_descriptors;
using output::output_file;

// One flag for each of the standard descriptors 0, 1 and 2, true where it was closed at the start.
// All false lets the tests count those three as the caller's.
const bool none_closed[3] = {false, false, false};

// Follows links, and gives 0 when stat fails. A file written in place keeps its inode, while one
// replaced by a new file gets another, so comparing the number before and after tells the two
// apart.
ino_t inode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Joins with a slash of its own, so the directory is passed without one: "/dev/fd" and 5 give
// "/dev/fd/5".
std::string fd_path(const char* directory, int fd) {
  return std::string(directory) + "/" + std::to_string(fd);
}

struct descriptor_case {
  const char* what;
  int flags;       // of the descriptor on log, which holds "0123456789"
  off_t position;  // where the descriptor is put
  // Called once the descriptor is open, so that it can put the number in the path and make links
  // in the directory.
  std::function<std::string(const temp_dir&, int fd)> path;  // that the export names
  const char* after;                                         // log's content afterwards
  bool same_inode;                                           // whether log is still the file it was
  const char* error;  // the refusal, with N for the descriptor; "" for none
};

// Opens log with the flags of each case, exports "new" to the path the case names, then looks at
// the content, the inode and the descriptor to see which way it was written.
TEST(given_descriptors, a_path_that_names_one_is_written_through_it_at_its_position) {
  // With O_APPEND the kernel moves every write to the end, so a position of 0 still gives
  // "0123456789new". Without it the position counts: from 3, "new" covers "345" and leaves
  // "012new6789", which also shows that nothing was truncated.
  const descriptor_case cases[] = {
      {"/proc/self/fd/N, appending", O_WRONLY | O_APPEND, 0,
       [](const temp_dir&, int fd) { return fd_path("/proc/self/fd", fd); }, "0123456789new", true,
       ""},
      {"/dev/fd/N, at its position and not truncated", O_WRONLY, 3,
       [](const temp_dir&, int fd) { return fd_path("/dev/fd", fd); }, "012new6789", true, ""},
      {"/proc/thread-self/fd/N, read and write", O_RDWR, 10,
       [](const temp_dir&, int fd) { return fd_path("/proc/thread-self/fd", fd); }, "0123456789new",
       true, ""},
      {"/proc/PID/fd/N", O_WRONLY | O_APPEND, 0,
       [](const temp_dir&, int fd) {
         return fd_path(("/proc/" + std::to_string(getpid()) + "/fd").c_str(), fd);
       },
       "0123456789new", true, ""},
      {"a link of one's own to /dev/fd/N", O_WRONLY | O_APPEND, 0,
       [](const temp_dir& d, int fd) {
         // The path itself has no descriptor number in it; that appears only when the link is
         // followed.
         symlink(fd_path("/dev/fd", fd).c_str(), (d / "out").c_str());
         return d / "out";
       },
       "0123456789new", true, ""},
      {"the file's own name, which the descriptor writes", O_WRONLY | O_APPEND, 0,
       [](const temp_dir& d, int) { return d / "log"; }, "0123456789new", true, ""},
      {"another name of the file (a hard link)", O_WRONLY, 10,
       [](const temp_dir& d, int) {
         // A hard link shares the inode but not the name, so the match with the descriptor has to
         // come from the file's identity.
         link((d / "log").c_str(), (d / "other").c_str());
         return d / "other";
       },
       "0123456789new", true, ""},
      {"a descriptor open only for reading, named", O_RDONLY, 0,
       [](const temp_dir&, int fd) { return fd_path("/dev/fd", fd); }, "0123456789", true,
       "descriptor N is open only for reading"},
      {"the file's name, open only for reading: replaced as any file", O_RDONLY, 0,
       [](const temp_dir& d, int) { return d / "log"; }, "new", false, ""},
  };
  for (const descriptor_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    write_file(dir / "log", "0123456789");
    const ino_t inode = inode_of(dir / "log");
    const int fd = open((dir / "log").c_str(), c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, c.position, SEEK_SET), c.position);
    const std::string path = c.path(dir, fd);
    // Read after the open above, since a descriptor that is not open at this point does not count
    // as given.
    const given_descriptors given = given_descriptors::read(none_closed);

    output_file file;
    const bool opened = file.check(path, given);
    std::string error = c.error;
    // Puts the real number in for the first N. The refusal text has no other capital N, and an
    // empty error has none, so it stays empty and means success.
    if (error.find('N') != std::string::npos) error.replace(error.find('N'), 1, std::to_string(fd));
    if (!error.empty()) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(file.error(), path + ": " + error);
    } else {
      ASSERT_TRUE(opened) << file.error();
      // -1 says that no descriptor is used and the file will be replaced, as in the last case,
      // where a descriptor open for reading does not stand for the file's name.
      EXPECT_EQ(file.descriptor(), c.same_inode ? fd : -1);
      ASSERT_TRUE(file.commit("new")) << file.error();
      // F_GETFD fails on a closed descriptor, so this shows that the commit left it open.
      EXPECT_GE(fcntl(fd, F_GETFD), 0) << "the caller's descriptor was closed";
    }
    EXPECT_EQ(read_file(dir / "log"), c.after);
    // Checked while fd is still open: it keeps the old inode in use, so a replacement cannot be
    // given the same number by chance.
    EXPECT_EQ(inode_of(dir / "log") == inode, c.same_inode);
    close(fd);
  }
}

TEST(given_descriptors, one_that_was_not_given_is_refused) {
  temp_dir dir;
  // Opened just to get a descriptor number, and to leave log as the one entry the last check
  // expects.
  const int fd = open((dir / "log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  close(fd);  // closed before the descriptors are read: not given
  const given_descriptors given = given_descriptors::read(none_closed);
  output_file closed;
  EXPECT_FALSE(closed.check(fd_path("/proc/self/fd", fd), given));
  EXPECT_EQ(closed.error(), fd_path("/proc/self/fd", fd) + ": Bad file descriptor");

  // A standard descriptor that was closed at the start has /dev/null on it
  // since, which is the program's, not the caller's.
  const bool stdout_closed[3] = {false, true, false};
  output_file standard;
  // The flag alone must cause the refusal, even if descriptor 1 is open in the test process.
  EXPECT_FALSE(standard.check("/proc/self/fd/1", given_descriptors::read(stdout_closed)));
  EXPECT_EQ(standard.error(), "/proc/self/fd/1: Bad file descriptor");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"log"});
}

// Each export renders its tag and the data.
class tagged : public output::exporter<std::string> {
 public:
  explicit tagged(std::string tag) : tag_(std::move(tag)) {}
  // The tag shows in log which export wrote and in what order: ";A:" with the data "x" gives
  // ";A:x".
  std::string text(const std::string& data) const override { return tag_ + data; }

 private:
  std::string tag_;
};

struct shared_file_case {
  const char* what;
  // -2 makes the second the very same descriptor as the first, with no copy.
  int first_flags, second_flags;  // -1: the second is a copy of the first (dup)
  bool by_name;                   // the second export names the file, not /dev/fd
  const char* after;              // log's content, "" when refused
};

TEST(given_descriptors, two_descriptors_of_one_file_write_it_whole_or_not_at_all) {
  const shared_file_case cases[] = {
      {"both appending", O_WRONLY | O_APPEND, O_WRONLY | O_APPEND, false, "old;A:x;B:x"},
      {"one open file description twice", O_WRONLY | O_APPEND, -1, false, "old;A:x;B:x"},
      {"one descriptor, named twice", O_RDWR, -2, true, "old;A:x;B:x"},
      {"each at a position of its own", O_WRONLY, O_WRONLY, false, ""},
      {"one appending, the other not", O_WRONLY | O_APPEND, O_WRONLY, false, ""},
  };
  // Two exports go to the one log. Either both texts end up in it, one after the other, or opening
  // them is refused and log stays as it was.
  for (const shared_file_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    write_file(dir / "log", "old");
    const int first = open((dir / "log").c_str(), c.first_flags | O_CLOEXEC);
    ASSERT_GE(first, 0);
    // Puts a descriptor that does not append after "old", at 3. Two such descriptors opened
    // separately keep separate positions, so both would write at 3 and the second would cover the
    // first. A dup shares its position, so the second write goes on where the first ended.
    lseek(first, 0, SEEK_END);
    int second = c.second_flags == -1   ? dup(first)
                 : c.second_flags == -2 ? first
                                        : open((dir / "log").c_str(), c.second_flags | O_CLOEXEC);
    ASSERT_GE(second, 0);
    lseek(second, 0, SEEK_END);

    output::export_set<std::string> exports(given_descriptors::read(none_closed));
    exports.add("--json", fd_path("/dev/fd", first), std::make_unique<tagged>(";A:"));
    exports.add("--csv", c.by_name ? dir / "log" : fd_path("/dev/fd", second),
                std::make_unique<tagged>(";B:"));
    // A clash means that one export would replace the other's file. Two descriptors at separate
    // positions are left for open to refuse.
    EXPECT_EQ(exports.clash(), "") << "nothing is lost, whatever the spelling";
    std::string error;
    const bool opened = exports.open(error);
    if (std::string(c.after).empty()) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(error, "cannot create " + fd_path("/dev/fd", first) + ": descriptor " +
                           std::to_string(second) +
                           " writes the same file from a position of its own");
      // The refusal comes before either export writes.
      EXPECT_EQ(read_file(dir / "log"), "old");
    } else {
      ASSERT_TRUE(opened) << error;
      EXPECT_TRUE(exports.commit("x", [](const std::string& why) { ADD_FAILURE() << why; }));
      EXPECT_EQ(read_file(dir / "log"), c.after);
    }
    // When both are one descriptor, a second close would fail or hit a number used again since.
    if (second != first) close(second);
    close(first);
  }
}

// No descriptor is open on log here, so both exports would replace it and the second would discard
// the first. The message quotes each path as it was given.
TEST(given_descriptors, exports_replacing_one_file_still_clash) {
  temp_dir dir;
  write_file(dir / "log", "old");
  output::export_set<std::string> exports(given_descriptors::read(none_closed));
  exports.add("--json", dir / "log", std::make_unique<tagged>("A"));
  exports.add("--csv", dir / "./log", std::make_unique<tagged>("B"));
  EXPECT_EQ(exports.clash(),
            "--json '" + dir / "log" + "' and --csv '" + dir / "./log" + "' name the same file");
}

}  // namespace
