// The packages' version as packaging/version.cmake tells it of a source
// tree (run as a script, as CI runs it for a copy without git), in git
// repositories of the tests' own with commits at fixed times: a release
// only at its tag, a snapshot before or after it named by the commit's UTC
// day and hash, ".dirty" for changed tracked files, and the plain version
// where git cannot speak for the tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "text.h"

namespace {

// Runs argv with the environment set besides; the commits' names are the
// test's, and no user's git settings or build date reach the programs.
run_result run(const std::vector<std::string>& argv,
               std::vector<std::pair<std::string, std::string>> set = {}) {
  run_request request;
  request.program = argv.front();
  request.argv = argv;
  request.set = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"},
                 {"GIT_AUTHOR_NAME", "A"},           {"GIT_AUTHOR_EMAIL", "a@example.org"},
                 {"GIT_COMMITTER_NAME", "A"},        {"GIT_COMMITTER_EMAIL", "a@example.org"}};
  request.set.insert(request.set.end(), set.begin(), set.end());
  request.unset = {"SOURCE_DATE_EPOCH", "GIT_DIR", "GIT_WORK_TREE"};
  return run_program(request);
}

// A source tree of project version 2.3.0, its own git repository.
struct source_tree {
  temp_dir dir;
  std::string path = dir / "src";

  source_tree() {
    EXPECT_EQ(run({"/bin/mkdir", path}).exit_code, 0);
    write_file(path + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\n"
                                         "project(offscreen-bench VERSION 2.3.0 LANGUAGES CXX)\n");
    write_file(path + "/CHANGELOG.md", "# Changelog\n");
    git({"init", "-q"});
  }
  run_result git(std::vector<std::string> args) const {
    args.insert(args.begin(), {GIT, "-C", path});
    return run(args);
  }
  // Commits every file at the time given (ISO 8601, with its zone).
  std::string commit(const std::string& when) const {
    EXPECT_EQ(git({"add", "-A"}).exit_code, 0);
    const run_result r = run({GIT, "-C", path, "commit", "-q", "--allow-empty", "-m", "a change"},
                             {{"GIT_AUTHOR_DATE", when}, {"GIT_COMMITTER_DATE", when}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string hash = git({"rev-parse", "--short", "HEAD"}).out;
    return hash.substr(0, hash.find('\n'));
  }
};

// The two lines that the script prints: the version and the commit's time.
std::vector<std::string> version_of(const std::string& source_dir) {
  const run_result r = run({CMAKE, "-DSOURCE_DIR=" + source_dir, "-P", VERSION_SCRIPT});
  EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
  std::vector<std::string> lines;
  std::string::size_type start = 0, end;
  while ((end = r.out.find('\n', start)) != std::string::npos) {
    lines.push_back(r.out.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(lines.size(), 2u) << r.out;
  lines.resize(2);
  return lines;
}

TEST(package_version, names_the_commit_unless_it_is_the_release) {
  if (std::string(GIT).empty()) GTEST_SKIP() << "needs git";
  source_tree tree;
  // 23:30 in New York is the next day in UTC.
  const std::string first = tree.commit("2027-01-02T23:30:00-05:00");
  EXPECT_EQ(version_of(tree.path),
            (std::vector<std::string>{"2.3.0~git20270103." + first, "1798950600"}));

  // Another version's tag makes no release of this one.
  ASSERT_EQ(tree.git({"tag", "v2.2.0"}).exit_code, 0);
  EXPECT_EQ(version_of(tree.path)[0], "2.3.0~git20270103." + first);

  ASSERT_EQ(tree.git({"tag", "v2.3.0"}).exit_code, 0);
  EXPECT_EQ(version_of(tree.path)[0], "2.3.0");

  // A file that git does not track changes nothing; a tracked one does.
  write_file(tree.path + "/notes.txt", "mine\n");
  EXPECT_EQ(version_of(tree.path)[0], "2.3.0");
  write_file(tree.path + "/CHANGELOG.md", "# Changelog, edited\n");
  EXPECT_EQ(version_of(tree.path)[0], "2.3.0+git20270103." + first + ".dirty");

  // After the release, a snapshot sorts above it.
  const std::string second = tree.commit("2027-02-10T08:00:00Z");
  EXPECT_EQ(version_of(tree.path)[0], "2.3.0+git20270210." + second);
  EXPECT_EQ(
      run({DPKG, "--compare-versions", "2.3.0+git20270210." + second, "gt", "2.3.0"}).exit_code, 0);
  EXPECT_EQ(
      run({DPKG, "--compare-versions", "2.3.0~git20270103." + first, "lt", "2.3.0"}).exit_code, 0);
}

TEST(package_version, is_the_plain_version_where_git_cannot_speak_for_the_tree) {
  // A tarball unpacked on its own, and one unpacked inside another
  // repository (whose commits are not the tarball's).
  temp_dir dir;
  const std::string tarball = dir / "unpacked";
  ASSERT_EQ(run({"/bin/mkdir", tarball}).exit_code, 0);
  write_file(tarball + "/CMakeLists.txt", "project(offscreen-bench VERSION 2.3.0 LANGUAGES CXX)\n");
  EXPECT_EQ(version_of(tarball), (std::vector<std::string>{"2.3.0", ""}));

  if (std::string(GIT).empty()) return;
  source_tree outer;
  outer.commit("2027-01-02T10:00:00Z");
  const std::string inner = outer.path + "/vendor";
  ASSERT_EQ(run({"/bin/mkdir", inner}).exit_code, 0);
  write_file(inner + "/CMakeLists.txt", "project(offscreen-bench VERSION 4.5.6 LANGUAGES CXX)\n");
  EXPECT_EQ(version_of(inner), (std::vector<std::string>{"4.5.6", ""}));
}

}  // namespace
