// The three commands under a locale whose decimal mark is a comma
// (de_DE.UTF-8). The programs never call setlocale() themselves, but a
// library in the process may, so the preload library set_locale does it
// for them before main(): every export, the text and the benchmark's
// lines, which the report parses, must then be what they are in the C
// locale. The report's runs repeat one run of the benchmark, so its two
// runs must agree byte for byte but for the time and the load; the
// benchmark and the scaling command measure, so their two runs are
// compared with each number's digits masked, which keeps every point,
// comma, sign, "n/a" and word in its place.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "process.h"
#include "text.h"

namespace {

const char* const comma_locale = "de_DE.UTF-8";
const char* const c_locale = "C.UTF-8";

// Every run of digits as one "0", and of spaces (a table's padding) as one:
// "0.45" and "12.50" alike are "0.0", where "0,45" is "0,0".
std::string masked(const std::string& text) {
  return std::regex_replace(std::regex_replace(text, std::regex("[0-9]+"), "0"), std::regex(" +"),
                            " ");
}

// The text with the times and the load averages, which the machine
// decides, as "TIME" and "LOAD".
std::string without_time_and_load(std::string text) {
  text = std::regex_replace(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"), "TIME");
  text = std::regex_replace(text, std::regex("\"load_average[a-z_]*\": \\[[^\\]]*\\]"), "LOAD");
  text = std::regex_replace(text, std::regex("Load average</dt><dd>[^<]*"), "LOAD");
  return std::regex_replace(text, std::regex("[Ll]oad average[^\n<]*"), "LOAD");
}

// The forms of the numbers in the text, each with its digits masked: a
// chart's marks and ticks come and go with the figures, the forms of their
// numbers ("0.0", "0.0,0.0" for a point) do not.
std::set<std::string> number_forms(const std::string& text) {
  std::set<std::string> forms;
  const std::regex number("[0-9]+([.,][0-9]+)*");
  for (auto i = std::sregex_iterator(text.begin(), text.end(), number); i != std::sregex_iterator();
       ++i)
    forms.insert(masked(i->str()));
  return forms;
}

// exactly: but for the time and the load; but_the_digits: masked();
// in_the_forms: number_forms(), for a chart.
enum class compared { exactly, but_the_digits, in_the_forms };

class decimal_comma : public ::testing::Test {
 protected:
  temp_dir work;

  void SetUp() override {
    const bool there = std::setlocale(LC_ALL, comma_locale) != nullptr;
    std::setlocale(LC_ALL, "C");
    if (!there)
      GTEST_SKIP() << "no locale " << comma_locale
                   << " here: Debian's locales package and 'localedef -i de_DE -f UTF-8 "
                      "de_DE.UTF-8' make it (.ci/run does)";
  }

  // Runs argv in work/<locale>, with the locale set in the program (and its
  // children) by the preload library.
  run_result run(const std::vector<std::string>& argv, const std::string& locale) {
    const std::string dir = work / locale;
    std::filesystem::create_directory(dir);
    const char* asan = std::getenv("ASAN_OPTIONS");
    run_request request;
    request.program = argv[0];
    request.argv = argv;
    request.cwd = dir;
    // The sanitizer runtime must accept a library ahead of it.
    request.set = {
        {"LD_PRELOAD", SET_LOCALE},
        {"LC_ALL", locale},
        {"TMPDIR", dir},
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                             (asan != nullptr && *asan ? ":" : "") + "verify_asan_link_order=0"}};
    request.unset = {"GALLIUM_DRIVER", "LP_NUM_THREADS"};
    return run_program(request);
  }

  // Runs argv in both locales; the standard output and error and each
  // file, relative to the run's directory, must be the same, but for the
  // time and the load or but for the digits.
  void expect_the_same(const std::vector<std::string>& argv, const std::vector<std::string>& files,
                       compared how, const std::vector<std::string>& charts = {}) {
    const run_result c = run(argv, c_locale);
    const run_result comma = run(argv, comma_locale);
    ASSERT_EQ(c.exit_code, 0) << c.err;
    ASSERT_EQ(comma.exit_code, 0) << comma.err;
    auto same = [how](const std::string& text) {
      return how == compared::exactly ? without_time_and_load(text) : masked(text);
    };
    EXPECT_EQ(same(comma.out), same(c.out)) << "standard output of " << argv[0];
    EXPECT_EQ(same(without_progress(comma.err)), same(without_progress(c.err)))
        << "standard error of " << argv[0];
    for (const std::string& file : files)
      EXPECT_EQ(same(read_file(work / comma_locale + "/" + file)),
                same(read_file(work / c_locale + "/" + file)))
          << file;
    for (const std::string& file : charts)
      EXPECT_EQ(number_forms(read_file(work / comma_locale + "/" + file)),
                number_forms(read_file(work / c_locale + "/" + file)))
          << file;
  }

  // The five exports, by option, to NAME.FORMAT.
  static std::vector<std::string> every_export(std::vector<std::string> argv,
                                               const std::string& name) {
    for (const char* format : {"json", "markdown", "csv", "svg", "html"})
      argv.insert(argv.end(), {std::string("--") + format, name + "." + format});
    return argv;
  }

  static std::vector<std::string> export_files(const std::string& name,
                                               std::vector<const char*> formats = {
                                                   "json", "markdown", "csv", "svg", "html"}) {
    std::vector<std::string> files;
    for (const char* format : formats) files.push_back(name + "." + format);
    return files;
  }
};

TEST_F(decimal_comma, the_preload_puts_a_program_under_the_locale) {
  // The control: without it, the cases below could not fail.
  const std::vector<std::string> sh = {"/bin/sh", "-c", "printf '%.1f' 1"};
  EXPECT_EQ(run(sh, comma_locale).out, "1,0");
  EXPECT_EQ(run(sh, c_locale).out, "1.0");
}

TEST_F(decimal_comma, the_benchmark_prints_and_writes_the_c_locale_numbers) {
  expect_the_same({OFFSCREEN_BENCH, "--json", "run.json", "slot0.ppm"}, {"run.json"},
                  compared::but_the_digits);
  const run_result r = run({OFFSCREEN_BENCH, "slot0.ppm"}, comma_locale);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nSingle thread runtime: +[0-9]+\\.[0-9]{2} "
                                                  "seconds\n(.|\n)*\nMultithreaded runtime: "
                                                  "+[0-9]+\\.[0-9]{2} seconds\n")))
      << r.out;
}

TEST_F(decimal_comma, the_report_its_baseline_and_comparison_are_the_c_locale_numbers) {
  // A stand-in benchmark that repeats one real run, so that both locales'
  // reports summarise the same figures and earn the same findings.
  const run_result real =
      run({OFFSCREEN_BENCH, "--json", "run.json", "0.ppm", "1.ppm", "2.ppm", "3.ppm"}, c_locale);
  ASSERT_EQ(real.exit_code, 0) << real.err;
  const std::string fixed = work / c_locale;
  write_file(work / "stand-in",
             "#!/bin/sh\n"
             "json=\n"
             "case \"$1\" in --json=*) json=${1#--json=}; shift ;; esac\n"
             "printf '%s' '" +
                 real.out.substr(0, real.out.find("write buffer")) +
                 "'\n"
                 "i=0\n"
                 "for f in \"$@\"; do\n"
                 "  cp '" +
                 fixed +
                 "'/$i.ppm \"$f\"; echo \"write buffer #$i to file $f\"\n"
                 "  i=$((i + 1))\n"
                 "done\n"
                 "[ -n \"$json\" ] && cp '" +
                 fixed +
                 "/run.json' \"$json\"\n"
                 "printf '\\nall done.\\n'\n",
             0755);
  const std::vector<std::string> report = {
      OFFSCREEN_BENCH_REPORT, "--bench", work / "stand-in", "-n", "5", "--env", "LP_NUM_THREADS=2"};
  expect_the_same(every_export(report, "report"), export_files("report"), compared::exactly);
  // Its JSON read back, as the baseline of a gate and as a compared export.
  std::vector<std::string> gated = report;
  gated.insert(gated.end(), {"--baseline", "report.json", "--fail-if-slower", "2.5"});
  expect_the_same(every_export(gated, "gated"), export_files("gated"), compared::exactly);
  expect_the_same(
      every_export({OFFSCREEN_BENCH_REPORT, "--compare", "report.json", "gated.json"}, "compared"),
      export_files("compared"), compared::exactly);
}

TEST_F(decimal_comma, the_scaling_command_and_its_comparison_are_the_c_locale_numbers) {
  // One run at K = 1 on each back end: figures but no spread, so no finding
  // that the machine's noise decides.
  expect_the_same(every_export({OFFSCREEN_BENCH_SCALING, "--modes", "threads,processes",
                                "--workers", "1", "-n", "1", "--images", "2"},
                               "scaling"),
                  export_files("scaling", {"json", "markdown", "csv"}), compared::but_the_digits,
                  export_files("scaling", {"svg", "html"}));
  // Both locales compare the same export, made under the comma, twice.
  const std::string made = read_file(work / comma_locale + "/scaling.json");
  for (const char* locale : {c_locale, comma_locale}) {
    write_file(work / locale + "/one.json", made);
    write_file(work / locale + "/two.json", made);
  }
  expect_the_same(
      every_export({OFFSCREEN_BENCH_REPORT, "--compare", "one.json", "two.json"}, "compared"),
      export_files("compared"), compared::exactly);
}

}  // namespace
