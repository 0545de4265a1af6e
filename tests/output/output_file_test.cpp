// output_file on every kind of path an export may name, and the check that
// two paths name one file. Device nodes are made with mknod in a temporary
// directory, never taken from /dev: a writer that replaces what it writes
// would otherwise replace the machine's own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "output/file_identity.h"
#include "output/output_file.h"
#include "process.h"

namespace {

using output::output_file;

struct path_case {
  const char* what;
  std::function<void(const temp_dir&)> make;  // lays out the directory
  // Both this and file are relative to the temporary directory. They differ when the path is a
  // link, since the content belongs in its target.
  const char* path;                           // in it, written with "new"
  const char* file;                           // where the content must be afterwards
  mode_t mode;                                // its type and mode afterwards
  // Null when the path is no link and there is nothing to check.
  const char* link;                           // a link that must still be one, with this target
};

TEST(output_file, writes_each_kind_of_path_as_it_should) {
  // Fixes the mode a new file gets, whatever mask the tests run under: 0666 without 022 is 0644.
  const mode_t old_mask = umask(022);
  const path_case cases[] = {
      {"a new file", [](const temp_dir&) {}, "r.json", "r.json", S_IFREG | 0644, nullptr},
      {"an existing file keeps its mode",
       [](const temp_dir& d) { write_file(d / "r.json", "old", 0640); }, "r.json", "r.json",
       S_IFREG | 0640, nullptr},
      {"an executable one too", [](const temp_dir& d) { write_file(d / "r.json", "old", 0751); },
       "r.json", "r.json", S_IFREG | 0751, nullptr},
      {"a link to a file",
       [](const temp_dir& d) {
         // 0600 is not what a new file would get under this mask, so finding it afterwards shows
         // that the target's mode was carried over.
         write_file(d / "target", "old", 0600);
         symlink("target", (d / "link").c_str());
       },
       "link", "target", S_IFREG | 0600, "target"},
      {"a link to a file in another directory",
       [](const temp_dir& d) {
         mkdir((d / "sub").c_str(), 0755);
         write_file(d / "sub/target", "old", 0644);
         // A link's relative target is read from the link's own directory, here the temporary one.
         symlink("sub/target", (d / "link").c_str());
       },
       "link", "sub/target", S_IFREG | 0644, "sub/target"},
      {"a chain of links",
       [](const temp_dir& d) {
         write_file(d / "target", "old", 0644);
         symlink("target", (d / "one").c_str());
         // Two links lie before the file. The path must still point to "one" afterwards, so the
         // write has to pass both and replace only the target.
         symlink("one", (d / "two").c_str());
       },
       "two", "target", S_IFREG | 0644, "one"},
      {"a link to a file that does not exist yet",
       [](const temp_dir& d) { symlink("future", (d / "link").c_str()); }, "link", "future",
       S_IFREG | 0644, "future"},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    c.make(dir);
    output_file file;
    ASSERT_TRUE(file.open(dir / c.path)) << file.error();
    ASSERT_TRUE(file.commit("new")) << file.error();
    EXPECT_EQ(read_file(dir / c.file), "new");
    // mode_of reports on a link itself, as the S_ISLNK check below needs, so the mode is asked of
    // the file and not of the path.
    EXPECT_EQ(mode_of(dir / c.file), c.mode);
    if (c.link != nullptr) {
      EXPECT_TRUE(S_ISLNK(mode_of(dir / c.path)));
      EXPECT_EQ(link_target(dir / c.path), c.link);
    }
  }
  umask(old_mask);
}

TEST(output_file, leaves_the_old_file_until_the_commit_and_nothing_else) {
  temp_dir dir;
  write_file(dir / "r.json", "old", 0644);
  {
    // The scope ends the object's life without a commit, and its destructor has to remove the
    // temporary file.
    output_file file;
    ASSERT_TRUE(file.open(dir / "r.json"));
    EXPECT_EQ(read_file(dir / "r.json"), "old");  // no truncation at the start
    // Two entries, r.json and the temporary file: open makes it at once, where check waits for the
    // commit.
    EXPECT_EQ(dir.entries().size(), 2u);          // and a temporary file beside it
  }                                               // never committed
  EXPECT_EQ(read_file(dir / "r.json"), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"r.json"});
}

// Checked for content that comes at the end of a long work, a file gets its
// temporary file only then: a program killed meanwhile leaves none.
TEST(output_file, checked_for_later_it_makes_its_temporary_file_at_the_commit) {
  const mode_t old_mask = umask(022);
  temp_dir dir;
  write_file(dir / "r.json", "old", 0640);
  // One for a file that exists and one for a file that does not, as the mode comes from the old
  // file in the first case and from the mask in the second.
  output_file file, fresh;
  ASSERT_TRUE(file.check(dir / "r.json", output::given_descriptors())) << file.error();
  ASSERT_TRUE(fresh.check(dir / "new.json", output::given_descriptors())) << fresh.error();
  // Neither a temporary file nor an empty new.json: the check leaves the directory as it found it.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"r.json"});
  ASSERT_TRUE(file.commit("new")) << file.error();
  ASSERT_TRUE(fresh.commit("fresh")) << fresh.error();
  EXPECT_EQ(read_file(dir / "r.json"), "new");
  EXPECT_EQ(mode_of(dir / "r.json"), S_IFREG | 0640);
  EXPECT_EQ(read_file(dir / "new.json"), "fresh");
  EXPECT_EQ(mode_of(dir / "new.json"), S_IFREG | 0644);
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"new.json", "r.json"}));
  umask(old_mask);
}

// A long work's content so far replaces a regular file whole each time
// (its mode kept, nothing else left in the directory), and the commit
// still writes the last; a device gets nothing until the commit, so that
// the full device's "No space left" comes only then.
TEST(output_file, replaced_now_a_regular_file_and_not_a_device) {
  temp_dir dir;
  write_file(dir / "r.json", "old", 0640);
  output_file file;
  ASSERT_TRUE(file.check(dir / "r.json", output::given_descriptors())) << file.error();
  // Two rounds, because the second has to work on a file that the first has already replaced,
  // through the same object.
  for (const char* so_far : {"round 1", "round 2"}) {
    ASSERT_TRUE(file.replace_now(so_far)) << file.error();
    EXPECT_EQ(read_file(dir / "r.json"), so_far);
    EXPECT_EQ(mode_of(dir / "r.json"), S_IFREG | 0640);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"r.json"});
  }
  ASSERT_TRUE(file.commit("all")) << file.error();
  EXPECT_EQ(read_file(dir / "r.json"), "all");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"r.json"});

  const std::string full = dir / "full";
  // On Linux, character device 1:7 is the full device, where every write fails for lack of space.
  // A skip ends the test here, after the part on regular files has run.
  if (!make_char_device(full, 1, 7))
    GTEST_SKIP() << "making device nodes needs root (mknod): "
                 << (geteuid() == 0 ? std::strerror(errno) : "not root");
  output_file device;
  ASSERT_TRUE(device.check(full, output::given_descriptors())) << device.error();
  // True although nothing is written. A real write would fail on this device, so success here and
  // failure at the commit show when the write takes place.
  EXPECT_TRUE(device.replace_now("round 1")) << "a device is written by the commit only";
  EXPECT_FALSE(device.commit("all"));
  EXPECT_EQ(device.error(), full + ": No space left on device");
  // The failed commit must leave the device node itself, with no regular file in its place.
  EXPECT_TRUE(S_ISCHR(mode_of(full)));
}

struct refusal_case {
  const char* what;
  std::function<void(const temp_dir&)> make;
  const char* path;
  // The system's text for the error; the message puts the path and a colon before it.
  const char* reason;
};

TEST(output_file, refuses_what_cannot_be_written) {
  // Short enough for a file, too long for its temporary file beside it.
  const std::string long_name(250, 'x');
  // Holds a pointer into long_name, which therefore has to outlive the table. Its 250 characters
  // fit the usual limit of 255 for a name, but leave no more than five for what a temporary name
  // adds.
  const refusal_case cases[] = {
      {"a name too long for the temporary file", [](const temp_dir&) {}, long_name.c_str(),
       "File name too long"},
      {"a directory", [](const temp_dir& d) { mkdir((d / "dir").c_str(), 0755); }, "dir",
       "Is a directory"},
      {"a link to a directory",
       [](const temp_dir& d) {
         mkdir((d / "dir").c_str(), 0755);
         symlink("dir", (d / "link").c_str());
       },
       "link", "Is a directory"},
      {"a missing directory", [](const temp_dir&) {}, "missing/r.json",
       "No such file or directory"},
      {"a loop of links",
       [](const temp_dir& d) {
         // Each link points to the other, so following them never reaches a file, and the system
         // gives up with this error.
         symlink("b", (d / "a").c_str());
         symlink("a", (d / "b").c_str());
       },
       "a", "Too many levels of symbolic links"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    c.make(dir);
    // Both ways in have to refuse with the same words, so that a program that only checks at first
    // learns of the problem before its long work, not at the commit.
    output_file opened, checked;
    EXPECT_FALSE(opened.open(dir / c.path));
    EXPECT_EQ(opened.error(), dir / c.path + ": " + c.reason);
    EXPECT_FALSE(checked.check(dir / c.path, output::given_descriptors()));
    EXPECT_EQ(checked.error(), dir / c.path + ": " + c.reason);
    // Temporary files are told by the dot that starts their names; what the cases make themselves
    // has none.
    for (const std::string& entry : dir.entries())
      EXPECT_NE(entry[0], '.') << entry << ": a temporary file was left";
  }
}

TEST(output_file, writes_a_fifo_directly) {
  temp_dir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Started before the open below, because opening a FIFO for writing waits until someone has it
  // open for reading.
  std::thread reader([&] { received = read_file(fifo); });
  output_file file;
  ASSERT_TRUE(file.open(fifo)) << file.error();
  ASSERT_TRUE(file.commit("through the pipe")) << file.error();
  // The reader ends when the writing side is closed. The output_file is still alive here, so the
  // commit itself must have closed it, or this would wait forever.
  reader.join();
  EXPECT_EQ(received, "through the pipe");
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  // A single entry, so no temporary file was made beside the FIFO.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"fifo"});
}

TEST(output_file, writes_devices_directly_and_reports_their_errors) {
  temp_dir dir;
  const std::string null = dir / "null", full = dir / "full";
  // On Linux, 1:3 is the null device, which accepts and drops everything, and 1:7 the full one.
  if (!make_char_device(null, 1, 3) || !make_char_device(full, 1, 7))
    GTEST_SKIP() << "making device nodes needs root (mknod): "
                 << (geteuid() == 0 ? std::strerror(errno) : "not root");
  symlink("full", (dir / "to-full").c_str());

  output_file to_null;
  ASSERT_TRUE(to_null.open(null)) << to_null.error();
  EXPECT_TRUE(to_null.commit("gone")) << to_null.error();

  // Through the link too, the error names the path as it was given and not the device it leads to.
  for (const std::string& path : {full, dir / "to-full"}) {
    output_file to_full;
    // Opening succeeds, since the device reports the lack of space only when it is written.
    ASSERT_TRUE(to_full.open(path)) << to_full.error();
    EXPECT_FALSE(to_full.commit("no room"));
    EXPECT_EQ(to_full.error(), path + ": No space left on device");
  }
  EXPECT_TRUE(S_ISCHR(mode_of(null)));
  EXPECT_TRUE(S_ISCHR(mode_of(full)));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"full", "null", "to-full"}));
}

struct identity_case {
  const char* what;
  const char* a;
  const char* b;
  bool same;
};

TEST(file_identity, compares_files_not_spellings) {
  temp_dir dir;
  // Both files are empty and have the same mode, so nothing but their identity tells them apart.
  write_file(dir / "x.json", "", 0644);
  write_file(dir / "y.json", "", 0644);
  symlink("x.json", (dir / "to-x").c_str());
  // Points to a file that does not exist. With no inode to compare, the two names have to be
  // matched by where they would create it.
  symlink("new.json", (dir / "to-new").c_str());
  mkdir((dir / "sub").c_str(), 0755);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The FIFO is the same file twice, yet the answer is false: it is written directly and not
  // replaced, so a second export does not discard the first.
  const identity_case cases[] = {
      {"one name twice", "x.json", "x.json", true},
      {"another spelling", "x.json", "./sub/../x.json", true},
      {"through a link", "to-x", "x.json", true},
      {"a new file, two spellings", "new.json", "sub/../new.json", true},
      {"a new file through a link", "to-new", "new.json", true},
      {"two files", "x.json", "y.json", false},
      {"a new file and an old one", "new.json", "x.json", false},
      {"a FIFO is no regular file", "fifo", "fifo", false},
  };
  for (const identity_case& c : cases)
    EXPECT_EQ(output::same_regular_file(dir / c.a, dir / c.b), c.same) << c.what;

  EXPECT_EQ(output::first_clash({{"--json", dir / "x.json"}, {"--markdown", dir / "y.json"}}), "");
  // Equal spellings give the short message with the path once. Below, where they differ, each
  // option is quoted with its own path, so that the user can see which two names meet.
  EXPECT_EQ(output::first_clash({{"--json", "same"}, {"--markdown", "same"}}),
            "--json and --markdown name the same file 'same'");
  EXPECT_EQ(
      output::first_clash({{"--json", dir / "to-x"}, {"--markdown", dir / "x.json"}}),
      "--json '" + dir / "to-x" + "' and --markdown '" + dir / "x.json" + "' name the same file");
}

}  // namespace
