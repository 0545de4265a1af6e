// The Debian changelog that packaging/debian-changelog.cmake makes of a
// CHANGELOG.md (changelog_fixture.md: sections released and not, kinds of
// change, items over several lines, links, brackets and semicolons), read
// back by dpkg-parsechangelog: which section heads the changelog for each
// kind of version, every entry's version and date (with its day of the
// week, which dpkg does not check), lines within 80 columns; and the
// refusals of a CHANGELOG.md that it cannot read.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "text.h"

namespace {

const char* const build_date = "Sat, 02 Jan 2027 03:04:05 +0000";

run_result make_changelog(const std::string& input, const std::string& output,
                          const std::string& version, const std::string& base) {
  run_request request;
  request.program = CMAKE;
  request.argv = {CMAKE,
                  "-DINPUT=" + input,
                  "-DOUTPUT=" + output,
                  "-DPACKAGE=offscreen-bench",
                  "-DVERSION=" + version,
                  "-DBASE_VERSION=" + base,
                  std::string("-DDATE=") + build_date,
                  "-DMAINTAINER=Maintainers <m@example.org>",
                  "-P",
                  CHANGELOG_SCRIPT};
  return run_program(request);
}

// Each entry's version and date, in order, as dpkg reads them.
std::vector<std::string> entries(const std::string& changelog) {
  run_request request;
  request.program = DPKG_PARSECHANGELOG;
  request.argv = {DPKG_PARSECHANGELOG, "-l", changelog, "--all", "--format", "rfc822"};
  const run_result r = run_program(request);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "") << "dpkg-parsechangelog warned";
  std::vector<std::string> found;
  std::istringstream lines(r.out);
  std::string line, version;
  while (std::getline(lines, line)) {
    if (line.rfind("Version: ", 0) == 0) version = line.substr(9);
    if (line.rfind("Date: ", 0) == 0) found.push_back(version + " | " + line.substr(6));
  }
  return found;
}

struct version_case {
  const char* version;
  const char* base;
  std::vector<std::string> entries;
  const char* first_entry_has;  // a line of the first entry's items
};

bool have_dpkg_parsechangelog() { return !std::string(DPKG_PARSECHANGELOG).empty(); }

TEST(debian_changelog, heads_with_the_section_of_the_version_built) {
  if (!have_dpkg_parsechangelog()) GTEST_SKIP() << "needs dpkg-parsechangelog (dpkg-dev)";
  const std::string unreleased = "    - A fix.";
  const std::string release = "    - Brackets that are [not a link] stay.";
  const std::vector<std::string> rest = {"2.2.0 | Thu, 29 Feb 2024 00:00:00 +0000",
                                         "2.1.0 | Wed, 01 Mar 2000 00:00:00 +0000",
                                         "2.0.0 | Sun, 28 Feb 2100 00:00:00 +0000"};
  auto with_rest = [&](std::vector<std::string> first) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
  };
  const std::string released_230 = "2.3.0 | Fri, 01 Jan 2027 00:00:00 +0000";
  const version_case cases[] = {
      // A snapshot before a release not in the file yet: the Unreleased items.
      {"2.4.0~git20270102.abc1234", "2.4.0",
       with_rest({std::string("2.4.0~git20270102.abc1234 | ") + build_date, released_230}),
       unreleased.c_str()},
      // The release itself: its own section and date, nothing unreleased.
      {"2.3.0", "2.3.0", with_rest({released_230}), release.c_str()},
      // A snapshot after the release: the Unreleased items above it.
      {"2.3.0+git20270102.abc1234", "2.3.0",
       with_rest({std::string("2.3.0+git20270102.abc1234 | ") + build_date, released_230}),
       unreleased.c_str()},
      // A snapshot before a release whose section is written: that section,
      // dated by the build, and no entry of 2.3.0 below a version under it.
      {"2.3.0~git20270102.abc1234", "2.3.0",
       with_rest({std::string("2.3.0~git20270102.abc1234 | ") + build_date}), release.c_str()},
  };
  temp_dir dir;
  for (const version_case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string output = dir / "changelog";
    const run_result made = make_changelog(FIXTURE, output, c.version, c.base);
    ASSERT_TRUE(made.exited && made.exit_code == 0) << made.err;
    EXPECT_EQ(entries(output), c.entries);
    const std::string text = read_file(output);
    const std::string first = text.substr(0, text.find("\n -- "));
    EXPECT_TRUE(has(first, std::string(c.first_entry_has) + "\n")) << text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      // The maintainer's line is the one that may run longer.
      if (line.rfind(" -- ", 0) != 0) {
        EXPECT_LE(line.size(), 80u) << line;
      }
    }
  }
}

TEST(debian_changelog, writes_the_items_as_text_wrapped_under_their_kinds) {
  temp_dir dir;
  const std::string output = dir / "changelog";
  ASSERT_EQ(make_changelog(FIXTURE, output, "2.4.0", "2.4.0").exit_code, 0);
  const std::string text = read_file(output);
  const std::string expected_first =
      "offscreen-bench (2.4.0) unstable; urgency=medium\n"
      "\n"
      "  * Added:\n"
      "    - A new option with a link and a semicolon; here, and a second line that\n"
      "      goes on and on so that the item must be wrapped at seventy-eight columns\n"
      "      at least once more.\n"
      "    - `--short`\n"
      "  * Fixed:\n"
      "    - A fix.\n"
      "\n"
      " -- Maintainers <m@example.org>  Sat, 02 Jan 2027 03:04:05 +0000\n";
  EXPECT_EQ(text.substr(0, expected_first.size()), expected_first);
  // Prose is an item of its own, of the kind above it.
  EXPECT_TRUE(has(text, "  * Fixed:\n    - Brackets that are [not a link] stay.\n"
                        "    - Prose under a version is an item of its own.\n"))
      << text;
  EXPECT_TRUE(has(text, "(2.2.0) unstable; urgency=medium\n\n  * An item of no kind.\n"));
  // A section without items still makes an entry that dpkg reads.
  EXPECT_TRUE(has(text, "(2.1.0) unstable; urgency=medium\n\n  * No changes listed.\n"));
  EXPECT_FALSE(has(text, "example.org/")) << "a link's address or a definition";
  EXPECT_FALSE(has(text, "newest first")) << "the text before the first section";
}

TEST(debian_changelog, refuses_a_file_that_it_cannot_read_and_writes_nothing) {
  struct refusal {
    const char* content;
    const char* message;
  };
  const refusal cases[] = {
      {"## 2.3.0 - 2027-01-01\n- x\n",
       "line 1: not a section heading of the form '## [VERSION] - YYYY-MM-DD' or "
       "'## [Unreleased]': ## 2.3.0 - 2027-01-01"},
      {"## [2.3.0] - 2027-02-29\n- x\n", "no such day: 2027-02-29"},
      {"## [2.3.0] - 2027-13-01\n- x\n", "no such month: 2027-13-01"},
      {"## [2.3.0] - 01/01/2027\n", "not a date of the form YYYY-MM-DD: 01/01/2027"},
      {"## [2.3.0] - 2027-01-01\n## [Unreleased]\n## [2.3.0] - 2027-01-02\n",
       "line 3: a second section of 2.3.0"},
      {"# Changelog\n- an item of no version\n## [Unreleased]\n",
       "an item before the first version's section"},
      {"# Changelog\n\nNothing released.\n", "no section '## [VERSION] - YYYY-MM-DD'"},
  };
  temp_dir dir;
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string input = dir / "CHANGELOG.md";
    write_file(input, c.content);
    const std::string output = dir / "changelog";
    const run_result r = make_changelog(input, output, "2.3.0", "2.3.0");
    EXPECT_TRUE(r.exited && r.exit_code != 0);
    // CMake wraps its messages: compare the words.
    std::string words;
    std::istringstream in(r.err);
    for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
    EXPECT_TRUE(has(words, input + ": " + c.message)) << r.err;
    EXPECT_EQ(mode_of(output), 0u) << "a changelog was written";
  }
}

}  // namespace
