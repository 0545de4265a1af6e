// The installation as `cmake --install` (and so the Debian package) makes
// it, in a directory of its own that is then moved: the programs must find
// their back-end modules relative to themselves, not in the build tree, and
// run there; the manual pages, the docs with the pictures that they show
// and the bash completion must be in their places.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "backends.h"
#include "probes.h"
#include "process.h"
#include "text.h"

namespace {

run_result run(const std::string& program, std::vector<std::string> args,
               const std::vector<std::pair<std::string, std::string>>& set = {},
               const std::string& cwd = "") {
  run_request request;
  request.program = program;
  request.argv = {program};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.set = set;
  request.cwd = cwd;
  return run_program(request);
}

bool exists(const std::string& path) { return mode_of(path) != 0; }

// One installation for all the cases: installed once, then moved, so that
// only paths relative to the programs can work.
class installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new temp_dir;
    const run_result r = run(CMAKE, {"--install", BUILD_DIR, "--prefix", *dir_ / "installed"});
    ASSERT_TRUE(r.exited && r.exit_code == 0) << r.out << r.err;
    ASSERT_EQ(std::rename((*dir_ / "installed").c_str(), prefix().c_str()), 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string prefix() { return *dir_ / "moved"; }
  static std::string bin(const std::string& program) { return prefix() + "/bin/" + program; }
  static temp_dir* dir_;
};

temp_dir* installed::dir_ = nullptr;

TEST_F(installed, the_benchmark_loads_each_back_end_from_beside_itself_and_renders) {
  ASSERT_FALSE(HasFatalFailure());
  const run_result help = run(bin("offscreen-bench"), {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const std::string& backend : built_backends()) {
    SCOPED_TRACE(backend);
    EXPECT_TRUE(has(help.out, "\n  " + backend + " ")) << help.out;
    const std::string image = *dir_ / (backend + ".ppm");
    // The loader names every library that it maps, and where from (the
    // caller of dlopen() is a sanitizer's runtime where one intercepts it).
    const run_result r =
        run(bin("offscreen-bench"), {"--backend=" + backend, image}, {{"LD_DEBUG", "files"}});
    ASSERT_TRUE(r.exited) << "signal " << r.signal;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string module = prefix() +
                               "/bin/../lib/offscreen-bench/backends/offscreen-bench-backend-" +
                               backend + ".so";
    EXPECT_TRUE(has(r.err, "file=" + module + " [0];  dynamically loaded by ")) << r.err;
    EXPECT_FALSE(has(r.err, std::string(BUILD_DIR) + "/")) << "took something of the build";
    const auto failures = failed_probes(ppm_reader(read_file(image)), scene_probes(), 12);
    EXPECT_TRUE(failures.empty()) << joined(failures);
  }
}

TEST_F(installed, the_report_and_the_scaling_command_run_the_installed_benchmark) {
  ASSERT_FALSE(HasFatalFailure());
  const std::string backend = built_backends().front();
  const run_result report = run(bin("offscreen-bench-report"), {"-n", "1"});
  EXPECT_TRUE(report.exited && report.exit_code == 0) << report.out << report.err;
  EXPECT_TRUE(has(report.out, prefix() + "/bin/offscreen-bench")) << report.out;
  const run_result scaling =
      run(bin("offscreen-bench-scaling"), {"--backend", backend, "--modes", "threads,processes",
                                           "--workers", "1", "--images", "1", "-n", "1"});
  EXPECT_TRUE(scaling.exited && scaling.exit_code == 0) << scaling.out << scaling.err;
}

TEST_F(installed, holds_the_manual_pages_the_docs_and_the_completion) {
  ASSERT_FALSE(HasFatalFailure());
  const std::string share = prefix() + "/share";
  const std::string completions = share + "/bash-completion/completions/";
  for (const char* command : {"offscreen-bench", "offscreen-bench-report",
                              "offscreen-bench-scaling", "offscreen-bench-fleet"}) {
    SCOPED_TRACE(command);
    EXPECT_TRUE(exists(bin(command)));
    EXPECT_TRUE(exists(share + "/man/man1/" + command + ".1.gz"));
    EXPECT_TRUE(has(read_file(completions + command), "complete -F _offscreen_bench"));
  }
  EXPECT_EQ(link_target(completions + "offscreen-bench-report"), "offscreen-bench");
  EXPECT_EQ(link_target(completions + "offscreen-bench-fleet"), "offscreen-bench");

  // Every local link and picture of the installed README and docs leads to
  // a file that is installed too.
  const std::string doc = share + "/doc/offscreen-bench/";
  const std::regex link(R"(\]\(([^)#:]+)(#[^)]*)?\))");
  std::vector<std::string> missing;
  int links = 0;
  for (const std::string page :
       {"README.md", "docs/report.md", "docs/scaling.md", "docs/fleet.md"}) {
    const std::string text = read_file(doc + page);
    const std::string base = doc + page.substr(0, page.rfind('/') + 1);
    for (std::sregex_iterator m(text.begin(), text.end(), link), end; m != end; ++m, ++links)
      if (!exists(base + (*m)[1].str())) missing.push_back(page + ": " + (*m)[1].str());
  }
  EXPECT_GT(links, 10);
  EXPECT_TRUE(missing.empty()) << joined_lines(missing);
  EXPECT_TRUE(exists(doc + "docs/scene.png"));
}

// The Debian package as `cpack -G DEB` makes it from this build: the
// programs, the modules, the pages, the docs and the completion, and a
// dependency on each library that they link or that Mesa loads for them;
// as Debian's policy asks: the programs and modules stripped, the manual
// pages compressed with gzip -9n, the copyright file with the whole
// licence, a changelog.gz of the package's own version, and no maintainer
// scripts (the modules are no public libraries for ldconfig).
class debian_package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::string(DPKG_DEB).empty() || std::string(DPKG_SHLIBDEPS).empty() ||
        std::string(FILE_PROGRAM).empty() || std::string(DPKG_PARSECHANGELOG).empty())
      return;
    dir_ = new temp_dir;
    const run_result made =
        run(CPACK, {"-G", "DEB", "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake", "-B",
                    dir_->path()});
    ASSERT_TRUE(made.exited && made.exit_code == 0) << made.out << made.err;
    const run_result unpacked = run(DPKG_DEB, {"--extract", deb(), *dir_ / "root"});
    ASSERT_EQ(unpacked.exit_code, 0) << unpacked.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!dir_) GTEST_SKIP() << "cpack -G DEB needs dpkg-deb, dpkg-shlibdeps (dpkg-dev) and file";
  }
  static std::string deb() {
    return *dir_ / (std::string("offscreen-bench_") + PACKAGE_VERSION + "_amd64.deb");
  }
  static std::string root() { return *dir_ / "root"; }
  static temp_dir* dir_;
};

temp_dir* debian_package::dir_ = nullptr;

TEST_F(debian_package, holds_the_installation_and_declares_what_it_needs) {
  ASSERT_FALSE(HasFatalFailure());
  const run_result fields =
      run(DPKG_DEB, {"--field", deb(), "Package", "Version", "Depends", "Recommends"});
  ASSERT_EQ(fields.exit_code, 0) << fields.err;
  const run_result contents = run(DPKG_DEB, {"--contents", deb()});
  ASSERT_EQ(contents.exit_code, 0) << contents.err;

  // What each back end's module links, and what Mesa loads besides.
  std::vector<std::string> needed = {"Package: offscreen-bench\n",
                                     std::string("Version: ") + PACKAGE_VERSION + "\n",
                                     "libc6",
                                     "libstdc++6",
                                     "libglut3",
                                     "libgl1-mesa-dri",
                                     "Recommends: bash-completion\n"};
  if (backend_built("osmesa")) needed.push_back("libosmesa6");
  if (backend_built("egl")) needed.insert(needed.end(), {"libegl1", "libopengl0", "libegl-mesa0"});
  for (const std::string& part : needed)
    EXPECT_TRUE(has(fields.out, part)) << part << "\n" << fields.out;
  if (!backend_built("osmesa")) {
    EXPECT_FALSE(has(fields.out, "libosmesa")) << fields.out;
  }

  std::vector<std::string> files = {
      "./usr/bin/offscreen-bench\n",
      "./usr/bin/offscreen-bench-report\n",
      "./usr/bin/offscreen-bench-scaling\n",
      "./usr/bin/offscreen-bench-fleet\n",
      "./usr/share/man/man1/offscreen-bench.1.gz\n",
      "./usr/share/man/man1/offscreen-bench-report.1.gz\n",
      "./usr/share/man/man1/offscreen-bench-scaling.1.gz\n",
      "./usr/share/man/man1/offscreen-bench-fleet.1.gz\n",
      "./usr/share/doc/offscreen-bench/README.md\n",
      "./usr/share/doc/offscreen-bench/copyright\n",
      "./usr/share/doc/offscreen-bench/changelog.gz\n",
      "./usr/share/doc/offscreen-bench/docs/scene.png\n",
      "./usr/share/bash-completion/completions/offscreen-bench\n",
      "./usr/share/bash-completion/completions/offscreen-bench-scaling -> offscreen-bench\n"};
  for (const std::string& backend : built_backends())
    files.push_back("./usr/lib/offscreen-bench/backends/offscreen-bench-backend-" + backend +
                    ".so\n");
  for (const std::string& file : files)
    EXPECT_TRUE(has(contents.out, file)) << file << contents.out;
  EXPECT_FALSE(has(contents.out, ".1\n")) << "an uncompressed manual page\n" << contents.out;

  // The control archive holds nothing that dpkg would run.
  const std::string control = *dir_ / "control";
  ASSERT_EQ(run(DPKG_DEB, {"--control", deb(), control}).exit_code, 0);
  EXPECT_EQ(directory_entries(control), (std::vector<std::string>{"control", "md5sums"}));
}

TEST_F(debian_package, has_stripped_programs_and_modules) {
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> objects = {"usr/bin/offscreen-bench", "usr/bin/offscreen-bench-report",
                                      "usr/bin/offscreen-bench-scaling",
                                      "usr/bin/offscreen-bench-fleet"};
  for (const std::string& backend : built_backends())
    objects.push_back("usr/lib/offscreen-bench/backends/offscreen-bench-backend-" + backend +
                      ".so");
  for (const std::string& object : objects) {
    const run_result r = run(FILE_PROGRAM, {"--brief", root() + "/" + object});
    EXPECT_TRUE(has(r.out, "ELF") && has(r.out, ", stripped")) << object << ": " << r.out;
  }
}

TEST_F(debian_package, compresses_the_manual_pages_and_the_changelog_as_debian_asks) {
  ASSERT_FALSE(HasFatalFailure());
  const std::string man = root() + "/usr/share/man/man1/";
  const std::string doc = root() + "/usr/share/doc/offscreen-bench/";
  for (const std::string& file : {man + "offscreen-bench.1.gz", man + "offscreen-bench-report.1.gz",
                                  man + "offscreen-bench-scaling.1.gz",
                                  man + "offscreen-bench-fleet.1.gz", doc + "changelog.gz"}) {
    SCOPED_TRACE(file);
    // gzip's header: deflate, no file name (flags 0), no time (0), the
    // slowest compression (extra flags 2): what gzip -9n writes.
    const std::string bytes = read_file(file);
    ASSERT_GT(bytes.size(), 18u);
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10));
  }
  for (const char* page : {"offscreen-bench.1", "offscreen-bench-report.1",
                           "offscreen-bench-scaling.1", "offscreen-bench-fleet.1"}) {
    const run_result r = run(GZIP, {"-dc", man + page + ".gz"});
    EXPECT_EQ(r.out, read_file(std::string(BUILD_DIR) + "/man/" + page)) << page;
  }

  // The changelog is a Debian changelog whose latest entry is this version.
  const run_result text = run(GZIP, {"-dc", doc + "changelog.gz"});
  ASSERT_EQ(text.exit_code, 0);
  write_file(*dir_ / "changelog", text.out);
  const run_result parsed =
      run(DPKG_PARSECHANGELOG, {"-l", *dir_ / "changelog", "--show-field", "Version"});
  EXPECT_EQ(parsed.out, std::string(PACKAGE_VERSION) + "\n") << parsed.err;
  EXPECT_EQ(parsed.err, "");
}

TEST_F(debian_package, carries_the_whole_licence_in_a_machine_readable_copyright) {
  ASSERT_FALSE(HasFatalFailure());
  const std::string copyright = read_file(root() + "/usr/share/doc/offscreen-bench/copyright");
  EXPECT_EQ(
      copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                      "Upstream-Name: offscreen-bench\n",
                      0),
      0u)
      << copyright;
  const std::string license = read_file(LICENSE);
  const std::string holders_line = "Copyright (c) ";
  const std::string::size_type holders = license.find(holders_line);
  ASSERT_NE(holders, std::string::npos);
  const std::string::size_type holders_end = license.find('\n', holders);
  EXPECT_TRUE(has(copyright, "\nFiles: *\nCopyright: " +
                                 license.substr(holders + holders_line.size(),
                                                holders_end - holders - holders_line.size()) +
                                 "\nLicense: Expat\n"))
      << copyright;
  // Every line of the licence's text, in order, indented as a field's
  // continuation; its blank lines as " .".
  std::string expected;
  bool text_started = false;
  std::string::size_type start = holders_end + 1, end;
  while ((end = license.find('\n', start)) != std::string::npos) {
    const std::string line = license.substr(start, end - start);
    start = end + 1;
    if (line.empty() && !text_started) continue;
    text_started = true;
    expected += line.empty() ? " .\n" : " " + line + "\n";
  }
  EXPECT_GT(expected.size(), 900u);
  EXPECT_TRUE(has(copyright, "License: Expat\n" + expected)) << copyright;
}

}  // namespace
