// What the report reads in small pieces: the benchmark's runtime lines, its
// --json document's CPU times, and the command line (its PPM files:
// tests/image/ppm_read_test.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "configuration_labels.h"
#include "declared_options_check.h"
#include "report/bench_json.h"
#include "report/bench_output.h"
#include "report/fleet/options.h"
#include "report/options.h"
#include "stats/median_ratio.h"
#include "stats/summary.h"

namespace {

using namespace report;

// The field is a number of seconds printed at least six characters wide, with two decimals and
// spaces for padding, and it is read into hundredths of a second. A padded field must therefore be
// exactly six wide: "  0.45" gives 45, while "0.45" is too short and "   0.45" has a space too
// many. A wider number is taken only when it has no padding at all, as "1234.56" is.
TEST(report_runtime_field, accepts_exactly_what_the_format_prints) {
  const struct {
    const char* field;
    // Hundredths of a second, so the comparison is between whole numbers; -1 stands for a field
    // that must be refused, including one whose digits overflow.
    long centis;
  } cases[] = {
      {"  0.45", 45},
      {"  0.00", 0},
      {" 12.34", 1234},
      {"123.45", 12345},
      {"1234.56", 123456},  // wider than six: no padding
      {"0.45", -1},         // narrower than six
      {"   0.45", -1},      // padded beyond six
      {"  0.4 ", -1},
      {"  0.456", -1},
      {" 0.456", -1},
      {" -0.45", -1},
      {"  0,45", -1},
      {"  1e-2", -1},
      {"   045", -1},
      {"   .45", -1},
      {"  0.4x", -1},
      {"", -1},
      {"99999999999999999999.00", -1},
  };
  // The field is printed between quotes on failure because many cases differ only in their leading
  // spaces.
  for (const auto& c : cases)
    EXPECT_EQ(parse_runtime_field(c.field), c.centis) << '"' << c.field << '"';
}

// The tests below cut this text and replace pieces of it, so its wording, its two padded times and
// its final line feed all matter. An edit here has to be carried over to the strings they search
// for.
const std::string good_output = "Main thread rendering 16 512x512-images (no threads)...\n"
                                "Single thread runtime:   0.45 seconds\n"
                                "\n"
                                "4 threads rendering 16 512x512-images (multithreaded)...\n"
                                "Multithreaded runtime:   0.16 seconds\n"
                                "\n"
                                "write buffer #0 to file /tmp/x/slot0.ppm\n"
                                "\n"
                                "all done.\n";

// The two times differ, 45 and 16, so a parser that mixed up the two lines would fail here.
TEST(report_bench_output, reads_both_runtimes) {
  const parsed_output parsed = parse_bench_output(good_output);
  // Stops the test on a refusal, since the times mean nothing then, and prints the parser's own
  // message.
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.times.single_centis, 45);
  EXPECT_EQ(parsed.times.threaded_centis, 16);
  EXPECT_DOUBLE_EQ(parsed.times.single_seconds(), 0.45);
}

// Changes the first occurrence only and works on a copy, so good_output stays whole for the next
// case. When the searched text is absent the test fails and the text comes back unchanged; without
// that check, replace would throw std::out_of_range at npos.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Apart from the empty and the swapped output, each case is good_output with one thing wrong. The
// "cut short" case stops before the line feed that opens the blank line's end, so it still ends in
// a complete line and lacks just the closing one.
TEST(report_bench_output, rejects_output_that_does_not_fit) {
  // Both strings repeat a line of good_output exactly, line feed included, so replacing one with
  // nothing removes the whole line and leaves no blank one behind.
  const std::string single = "Single thread runtime:   0.45 seconds\n";
  const std::string threaded = "Multithreaded runtime:   0.16 seconds\n";
  const struct {
    const char* what;
    std::string output;
    // A part of the expected message, enough to tell which check refused the output; the full
    // wording may change around it.
    const char* error;
  } cases[] = {
      {"empty", "", "no line \"Single thread"},
      {"no single-thread line", replaced(good_output, single, ""), "no line \"Single thread"},
      {"no multithreaded line", replaced(good_output, threaded, ""), "no line \"Multithreaded"},
      {"two single-thread lines", replaced(good_output, single, single + single), "appears twice"},
      {"swapped", threaded + single + "all done.\n", "comes before"},
      {"no seconds", replaced(good_output, "0.45 seconds", "0.45"), "not a runtime line"},
      {"text after the line", replaced(good_output, "0.16 seconds", "0.16 seconds!"),
       "not a runtime line"},
      {"not a number", replaced(good_output, "  0.45", "  fast"), "not a runtime line"},
      {"cut short", good_output.substr(0, good_output.find("\nall done.")),
       "does not end with the line \"all done.\""},
      {"no final line feed", good_output.substr(0, good_output.size() - 1), "does not end with"},
      {"more after all done", good_output + "again\n", "does not end with"},
  };
  for (const auto& c : cases) {
    const parsed_output parsed = parse_bench_output(c.output);
    EXPECT_FALSE(parsed.ok) << c.what;
    EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.what << ": " << parsed.error;
  }
}

// For the cases where the back ends built in do not matter. The tests that depend on them call
// parse_options with a list of back ends and a default of their own.
parsed_options parse(std::vector<std::string> args) { return parse_options(args); }

// A benchmark's --json document as this version writes it: the
// single-thread images 10 ms apart on the monotonic clock, their CPU times
// 20 + i ms (slot 2 of cycle 2 the least, 5 ms), the multithreaded phase
// 300 ms of CPU time.
nlohmann::json bench_document() {
  using nlohmann::json;
  json images = json::array();
  // The two clocks start at different values, 1 s and 0.5 s, so a figure computed from a mixture
  // of them would not come out right. The refused cases further down write 500000000 out as a
  // number, so cpu_at cannot change alone.
  const long long at = 1000000000, cpu_at = 500000000, ms = 1000000;
  // A running position on the CPU clock. Only the single-thread images move it, and where it
  // stands after the loop becomes the end of their phase and the start of the next.
  long long cpu = cpu_at;
  // Two phases of 16 images, each phase being 4 cycles over 4 slots. Image 10, for example, has
  // slot 10 % 4 = 2 and index 10 / 4 = 2, and image 26 has the same two in the multithreaded
  // phase.
  for (int i = 0; i < 32; ++i) {
    const bool single = i < 16;
    // Each image takes 9 ms of its 10 ms step, so it stays inside its phase: image 15 ends at 159
    // ms of the first 160, and image 16 starts at 160 ms, exactly where the second phase does.
    const long long start = at + i * 10 * ms;
    // The JSON library turns a braced list of pairs that all begin with a string into an object,
    // which is what gives the records here and the document below their keys. The first_use mark
    // falls on the first single-thread cycle, images 0 to 3.
    json image = {{"phase", single ? "single_thread" : "multithreaded"},
                  {"slot", i % 4},
                  {"thread", single ? "main" : "worker"},
                  {"index", (i % 16) / 4},
                  {"start_ns", start},
                  {"end_ns", start + 9 * ms},
                  {"first_use", single && i < 4}};
    // Multithreaded images get no CPU times of their own; for that phase only the total is
    // recorded.
    if (single) {
      // The other images spend from 20 ms (image 0) to 35 ms (image 15). The 5 ms sits in the
      // middle of the steady images, so taking the first or the last of them instead of the least
      // gives a different figure.
      const long long spent = i == 10 ? 5 * ms : (20 + i) * ms;
      image["cpu_start_ns"] = cpu;
      image["cpu_end_ns"] = cpu + spent;
      // The extra millisecond leaves a gap after each image, so the last one ends 1 ms before its
      // phase does. In all the images spend 415 ms and the gaps 16 ms, which puts the phase's end
      // at 931 ms on the CPU clock.
      cpu += spent + ms;
    }
    images.push_back(image);
  }
  // The second phase starts at the very instant the first one ends, on both clocks, so the
  // document also shows that phases which touch are accepted.
  return {{"format", "offscreen-bench run"},
          {"format_version", 1},
          {"phases",
           {{"single_thread",
             {{"start_ns", at},
              {"end_ns", at + 160 * ms},
              {"cpu_start_ns", cpu_at},
              {"cpu_end_ns", cpu}}},
            {"multithreaded",
             {{"start_ns", at + 160 * ms},
              {"end_ns", at + 320 * ms},
              {"cpu_start_ns", cpu},
              {"cpu_end_ns", cpu + 300 * ms}}}}},
          {"images", images}};
}

// The CPU times are read where the document has them, checked as the
// times in ns are, and absent from an earlier build's document.
TEST(report_bench_json, reads_the_cpu_times_and_refuses_what_does_not_fit) {
  using nlohmann::json;
  // The document goes through its text form, so the parser is tested on what it would read from a
  // file.
  const parsed_figures read = parse_bench_json(bench_document().dump());
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_TRUE(read.figures.cpu_known());
  // An exact comparison is fine here: whole nanoseconds of this size are held exactly by a double.
  EXPECT_EQ(read.figures.cpu_image_ns, 5e6) << "the least of the steady images'";
  // The CPU time of the whole multithreaded phase, not a share for each image.
  EXPECT_EQ(read.figures.cpu_threaded_ns, 300e6);

  // Builds the earlier document by removing the CPU keys from both phases and from the images.
  // Erasing a key that an object lacks does nothing, so the multithreaded images can go through
  // the same loop.
  json earlier = bench_document();
  for (const char* phase : {"single_thread", "multithreaded"})
    for (const char* key : {"cpu_start_ns", "cpu_end_ns"}) earlier["phases"][phase].erase(key);
  for (json& image : earlier["images"]) {
    image.erase("cpu_start_ns");
    image.erase("cpu_end_ns");
  }
  const parsed_figures old = parse_bench_json(earlier.dump());
  ASSERT_TRUE(old.ok) << old.error;
  EXPECT_FALSE(old.figures.cpu_known());
  // An unknown time is NaN, which compares unequal even to itself, so it has to be tested with
  // isnan.
  EXPECT_TRUE(std::isnan(old.figures.cpu_image_ns));
  // The monotonic clock's figure must not depend on whether CPU times are present.
  EXPECT_EQ(old.figures.steady_ns, read.figures.steady_ns);

  // Each case spoils one thing in a good document. Messages number the image records from 1 while
  // the array counts from 0, so images[5] is reported as record 6.
  const struct {
    const char* error;
    std::function<void(json&)> change;
  } refused[] = {
      {"the multithreaded phase has no \"cpu_start_ns\"",
       [](json& d) { d["phases"]["multithreaded"].erase("cpu_start_ns"); }},
      {"the single_thread phase does not end after it starts on the CPU clock",
       [](json& d) { d["phases"]["single_thread"]["cpu_end_ns"] = 500000000; }},
      {"the multithreaded phase starts before the other ends on the CPU clock",
       [](json& d) { d["phases"]["multithreaded"]["cpu_start_ns"] = 500000001; }},
      {"image record 6 has no \"cpu_end_ns\"", [](json& d) { d["images"][5].erase("cpu_end_ns"); }},
      {"image record 6's \"cpu_start_ns\" is not a count of nanoseconds",
       [](json& d) { d["images"][5]["cpu_start_ns"] = -1; }},
      {"image record 3 does not end after it starts on the CPU clock",
       [](json& d) { d["images"][2]["cpu_end_ns"] = d["images"][2]["cpu_start_ns"]; }},
      {"image record 16 lies outside its phase on the CPU clock",
       [](json& d) {
         // Record 16 is the last single-thread image. Its end is moved one nanosecond past the end
         // of its phase, the smallest step that should be refused.
         d["images"][15]["cpu_end_ns"] =
             d["phases"]["single_thread"]["cpu_end_ns"].get<long long>() + 1;
       }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    // A fresh document for each case, so that one change cannot hide or cause the error of the
    // next.
    json doc = bench_document();
    c.change(doc);
    const parsed_figures r = parse_bench_json(doc.dump());
    EXPECT_FALSE(r.ok);
    // The whole message is compared, so it must name the right phase, record and key.
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(report_options, accepts_every_spelling) {
  EXPECT_EQ(parse({}).opts.runs, default_runs);
  EXPECT_EQ(parse({"-n", "3"}).opts.runs, 3);
  EXPECT_EQ(parse({"-n3"}).opts.runs, 3);
  EXPECT_EQ(parse({"--runs", "7"}).opts.runs, 7);
  EXPECT_EQ(parse({"--runs=10000"}).opts.runs, 10000);

  // A setting is split at its first "=", so X_1=a=b gives the value "a=b", and EMPTY= gives an
  // empty value instead of an error. A "--" with nothing after it is accepted.
  const parsed_options full = parse({"--env", "GALLIUM_DRIVER=softpipe", "--env=LP_NUM_THREADS=1",
                                     "--env", "X_1=a=b", "--env", "EMPTY=", "--json", "r.json",
                                     "--markdown=r.md", "--bench", "./wrapper", "--"});
  ASSERT_TRUE(full.ok) << full.error;
  // Each --env is a configuration of one setting.
  ASSERT_EQ(full.opts.configurations.size(), 4u);
  for (const configuration_settings& c : full.opts.configurations) {
    EXPECT_FALSE(c.backend);
    EXPECT_EQ(c.environment.size(), 1u);
  }
  EXPECT_EQ(full.opts.configurations[0].label(), "GALLIUM_DRIVER=softpipe");
  EXPECT_EQ(full.opts.configurations[1].label(), "LP_NUM_THREADS=1");
  EXPECT_EQ(full.opts.configurations[2].environment[0].name, "X_1");
  EXPECT_EQ(full.opts.configurations[2].environment[0].value, "a=b");
  EXPECT_EQ(full.opts.configurations[3].environment[0].value, "");
  EXPECT_EQ(full.opts.exports.json, "r.json");
  EXPECT_EQ(full.opts.exports.markdown, "r.md");
  EXPECT_EQ(full.opts.bench_path, "./wrapper");
  EXPECT_FALSE(full.opts.help);
  EXPECT_EQ(full.opts.timeout_seconds, default_timeout_seconds);

  EXPECT_EQ(parse({"--timeout", "2"}).opts.timeout_seconds, 2);
  EXPECT_EQ(parse({"--timeout=0.25"}).opts.timeout_seconds, 0.25);
  EXPECT_EQ(parse({"--timeout", "86400"}).opts.timeout_seconds, 86400);
  // getopt_long's conventions: abbreviations, bundles, options after "--"
  // taken as operands.
  EXPECT_EQ(parse({"--ru", "4"}).opts.runs, 4);
  // -h takes no value, so the letter after it is read as the next option, and -n takes the rest,
  // "3". Asking for help does not stop the reading: the number of runs is still set.
  const parsed_options bundled = parse({"-hn3"});
  EXPECT_TRUE(bundled.opts.help);
  EXPECT_EQ(bundled.opts.runs, 3);

  EXPECT_TRUE(parse({"-h"}).opts.help);
  EXPECT_TRUE(parse({"-n", "2", "--help"}).opts.help);
  // The same variable with other values makes other configurations.
  EXPECT_EQ(parse({"--env", "A=1", "--env", "A=2"}).opts.configurations.size(), 2u);
}

TEST(report_options, combined_settings_and_the_comparison) {
  const std::vector<std::string> built = {"osmesa", "egl"};
  const parsed_options full =
      parse_options({"--config", "backend=egl LP_NUM_THREADS=1 GALLIUM_DRIVER=softpipe", "--env",
                     "LP_NUM_THREADS=1", "--config=A=two\\ words", "--baseline", "b.json",
                     "--fail-if-slower", "2.5", "--csv", "r.csv", "--svg=r.svg"},
                    built, "osmesa");
  ASSERT_TRUE(full.ok) << full.error;
  ASSERT_EQ(full.opts.configurations.size(), 3u);
  EXPECT_EQ(full.opts.configurations[0].backend, std::optional<std::string>("egl"));
  // The back end is held apart from the variables, so of the three settings given only two are
  // counted here.
  EXPECT_EQ(full.opts.configurations[0].environment.size(), 2u);
  EXPECT_EQ(full.opts.configurations[0].label(),
            "backend=egl LP_NUM_THREADS=1 GALLIUM_DRIVER=softpipe");
  EXPECT_EQ(full.opts.configurations[2].environment[0].value, "two words");
  EXPECT_EQ(full.opts.baseline_path, "b.json");
  EXPECT_EQ(full.opts.fail_if_slower_percent, 2.5);
  EXPECT_EQ(full.opts.exports.csv, "r.csv");
  EXPECT_EQ(full.opts.exports.svg, "r.svg");
  // NaN stands for "no limit given", because 0 is itself a valid limit, as the next check shows.
  EXPECT_TRUE(std::isnan(parse_options({}, built, "osmesa").opts.fail_if_slower_percent));
  EXPECT_EQ(parse_options({"--baseline", "b", "--fail-if-slower", "0"}, built, "osmesa")
                .opts.fail_if_slower_percent,
            0);

  // Configurations that would run alike are refused, whichever way they
  // are written.
  const std::string enough = std::to_string(stats::min_interval_runs);
  // One run below the least number an interval needs, paired with exactly that number. Both come
  // from the constant in stats, so the boundary tested here moves with it.
  const std::string few = std::to_string(stats::min_interval_runs - 1);
  EXPECT_TRUE(
      parse_options({"-n", enough, "--baseline", "b", "--fail-if-slower", "5"}, built, "osmesa")
          .ok);
  // Configurations are compared by what they set, not by how they are written: the order of the
  // settings, the choice of --env or --config, and naming the default back end make no difference.
  // The message names the later one first and then the one it repeats.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"--config", "backend=osmesa"},
       "--config 'backend=osmesa' runs as the unchanged environment does (osmesa is the "
       "default back end)"},
      {{"--config", "A=1 B=2", "--config", "B=2 A=1"},
       "--config 'B=2 A=1' runs the same configuration as --config 'A=1 B=2'"},
      {{"--env", "A=1", "--config", "backend=osmesa A=1"},
       "--config 'backend=osmesa A=1' runs the same configuration as --env 'A=1' (osmesa "
       "is the default back end)"},
      {{"--config", "A=1", "--config", "A=1"}, "--config 'A=1' given twice"},
      {{"--config", "backend=vulkan"}, "unknown back end 'vulkan' (built: osmesa, egl)"},
      {{"--config", " "}, "it sets nothing"},
      {{"--fail-if-slower", "5"},
       "--fail-if-slower needs --baseline FILE, or a second configuration (--env, --config) to "
       "compare with configuration 1 run by run"},
      {{"--baseline", "b", "--fail-if-slower", "-1"}, "invalid percentage '-1'"},
      {{"--baseline", "b", "--fail-if-slower", "10001"}, "invalid percentage '10001'"},
      {{"--baseline", "b", "--fail-if-slower", "5%"}, "invalid percentage '5%'"},
      {{"--baseline", "a", "--baseline", "b"}, "option '--baseline' given twice"},
      // An interval of fewer runs is too narrow to gate on.
      {{"--baseline", "b", "--fail-if-slower", "5", "-n", few},
       "--fail-if-slower needs at least " + enough + " runs on each side, not " + few +
           " (use -n " + enough + " or more)"},
      // Whichever way they are written, none of the others either.
      {{"-n", "2", "-n", "5"}, "option '--runs' given twice"},
      {{"-n2", "--runs=2"}, "option '--runs' given twice"},
      {{"--timeout", "5", "--timeout=6"}, "option '--timeout' given twice"},
      {{"--baseline", "b", "--fail-if-slower", "5", "--fail-if-slower", "5"},
       "option '--fail-if-slower' given twice"},
      {{"--bench", "a", "--bench", "a"}, "option '--bench' given twice"},
      {{"--csv", ""}, "option '--csv' needs a value"},
  };
  for (const auto& c : refused) {
    const parsed_options p = parse_options(c.args, built, "osmesa");
    EXPECT_FALSE(p.ok) << c.error;
    // Only a part of the message has to match, which lets cases such as "it sets nothing" leave
    // out the rest.
    EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
  }
  // With egl the default, naming osmesa is a configuration of its own.
  EXPECT_TRUE(parse_options({"--config", "backend=osmesa"}, built, "egl").ok);
}

// --backend is the back end of configuration 1 and of every configuration
// that names none, wherever it stands on the command line; one that names
// a back end keeps it.
TEST(report_options, backend_applies_to_every_configuration_naming_none) {
  const std::vector<std::string> built = {"osmesa", "egl"};
  // --backend stands last here on purpose: it must still reach the --env before it, so it can be
  // applied only once all options have been read.
  const parsed_options p = parse_options(
      {"--env", "A=1", "--config", "backend=osmesa A=1", "--backend", "egl"}, built, "osmesa");
  ASSERT_TRUE(p.ok) << p.error;
  // Configuration 1 is not an element of the configurations list, which holds only those added by
  // --env and --config; hence a size of 2 below for three in all.
  EXPECT_EQ(p.opts.first_configuration().label(), "backend=egl");
  ASSERT_EQ(p.opts.configurations.size(), 2u);
  EXPECT_EQ(p.opts.configurations[0].label(), "backend=egl A=1");
  EXPECT_EQ(p.opts.configurations[1].label(), "backend=osmesa A=1");
  EXPECT_EQ(parse_options({}, built, "osmesa").opts.first_configuration().label(),
            "unchanged environment");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"--backend", "egl", "--config", "backend=egl"},
       "--config 'backend=egl' runs as the unchanged environment does (egl is the back end of "
       "--backend)"},
      {{"--env", "A=1", "--backend", "egl", "--config", "backend=egl A=1"},
       "--config 'backend=egl A=1' runs the same configuration as --env 'A=1' (egl is the back "
       "end of --backend)"},
      {{"--backend", "vulkan"}, "unknown back end 'vulkan' (built: osmesa, egl)"},
  };
  for (const auto& c : refused) {
    const parsed_options r = parse_options(c.args, built, "osmesa");
    EXPECT_FALSE(r.ok) << c.error;
    // Compared in full because the message must give --backend, not the built-in default, as the
    // reason why the two are alike.
    EXPECT_EQ(r.error, c.error);
  }
  // With --backend naming osmesa, the default, backend=egl differs.
  EXPECT_TRUE(
      parse_options({"--backend", "osmesa", "--config", "backend=egl"}, built, "osmesa").ok);
}

// --device as --backend: the device of configuration 1 and of every one
// naming none, each of which must then run on egl; the default back end
// counts as the one a configuration naming none runs on.
TEST(report_options, device_applies_to_every_configuration_naming_none) {
  const std::vector<std::string> built = {"osmesa", "egl"};
  const parsed_options p = parse_options(
      {"--device", "0", "--env", "A=1", "--config", "device=software B=2"}, built, "egl");
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.opts.first_configuration().label(), "device=0");
  ASSERT_EQ(p.opts.configurations.size(), 2u);
  EXPECT_EQ(p.opts.configurations[0].label(), "device=0 A=1");
  EXPECT_EQ(p.opts.configurations[1].label(), "device=software B=2");
  // No back end is named here; the setting is accepted because the default is egl. The next check
  // gives the same arguments with osmesa as the default and expects a refusal.
  EXPECT_TRUE(parse_options({"--config", "device=0"}, built, "egl").ok);
  EXPECT_EQ(parse_options({"--config", "device=0"}, built, "osmesa").error,
            "--config 'device=0': 'device=0' is for the egl back end, not osmesa (osmesa is the "
            "default back end)");
  EXPECT_EQ(parse_options({"--device", "0"}, built, "osmesa").error,
            "option '--device' is for the egl back end, not osmesa (osmesa is the default back "
            "end)");
  // The option gives configuration 1 the same device, so the added configuration would only repeat
  // it.
  EXPECT_EQ(parse_options({"--device", "0", "--config", "device=0"}, built, "egl").error,
            "--config 'device=0' runs as the unchanged environment does (egl is the default back "
            "end)");
}

// --scene and --size as --device: the scene and size of configuration 1
// and of every one naming none; each given once, read as the benchmark
// reads them, and a configuration that then runs as another is refused.
TEST(report_options, scene_and_size_apply_to_every_configuration_naming_none) {
  const std::vector<std::string> built = {"osmesa", "egl"};
  // Labels show settings as they were read: 064x48 becomes 64x48, the scene comes before the size
  // whichever way it was given, and a space in a mesh path is written with a backslash, as
  // --config would need it.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> labels;  // configuration 1 first
  } taken[] = {
      {{"--scene", "fill", "--env", "A=1", "--config", "scene=draws B=2"},
       {"scene=fill", "scene=fill A=1", "scene=draws B=2"}},
      {{"--size", "064x48", "--config", "size=128x128", "--config", "scene=shaded"},
       {"size=64x48", "size=128x128", "scene=shaded size=64x48"}},
      {{"--scene=mesh:a b.obj", "--size=1920x1080", "--env", "A=1"},
       {"scene=mesh:a\\ b.obj size=1920x1080", "scene=mesh:a\\ b.obj size=1920x1080 A=1"}},
      // The defaults named are the defaults: configuration 1 draws them.
      {{"--scene", "spheres", "--config", "size=64x64"},
       {"scene=spheres", "scene=spheres size=64x64"}},
  };
  for (const auto& c : taken) {
    // Needs at least two arguments in every case of this table; a new case with a single one would
    // read past the end of its list.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const parsed_options p = parse_options(c.args, built, "osmesa");
    ASSERT_TRUE(p.ok) << p.error;
    // Comparing whole lists checks the number and the order of the configurations as well as their
    // labels.
    EXPECT_EQ(labels_of(p.opts.first_configuration(), p.opts.configurations), c.labels);
  }
  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"--scene", "cube"}, "option '--scene': unknown scene 'cube'"},
      {{"--size="}, "option '--size' needs a value (WxH)"},
      {{"--scene", "fill", "--scene", "draws"}, "option '--scene' given twice"},
      {{"--size", "64x64", "--size", "64x64"}, "option '--size' given twice"},
      {{"--scene", "fill", "--config", "scene=fill"},
       "--config 'scene=fill' runs as the unchanged environment does"},
      {{"--size", "64x64", "--config", "size=064x64 A=1", "--env", "A=1"},
       "--env 'A=1' runs the same configuration as --config 'size=064x64 A=1'"},
      {{"--scene", "fill", "--compare", "a.json", "b.json"},
       "--compare runs nothing, so --scene does not apply"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    const parsed_options r = parse_options(c.args, built, "osmesa");
    EXPECT_FALSE(r.ok);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the message begins with the expected text; what follows is left open.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
  }
}

TEST(report_options, help_names_every_option) {
  const std::string help = help_text();
  // Each string must appear in the help exactly as written, placeholder included, so rewording an
  // option there means changing it here too. "(default 300;" also ties the help to the present
  // default timeout.
  for (const char* option :
       {"-n, --runs N", "--env NAME=VALUE", "--config SETTINGS", "--baseline FILE",
        "--fail-if-slower PERCENT", "--csv FILE", "--svg FILE", "--json FILE", "--markdown FILE",
        "--bench PATH", "--timeout SECONDS", "(default 300;", "-h, --help", "--version",
        "--backend NAME", "--scene NAME", "--size WxH", "U+FFFD", "Exit status"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

// Every declared option reaches the option loop, --help and the usage line,
// and a second use of one that may be given once is refused; the fleet's
// as well as the report's.
TEST(report_options, every_declared_option_is_read_shown_and_refused_twice) {
  // A value to pass to each option that takes one, under its name without the dashes. Options that
  // take none, such as --help, have no entry.
  const std::map<std::string, std::string> report_samples = {
      {"runs", "12"},          {"backend", "egl"},   {"device", "software"}, {"scene", "fill"},
      {"size", "64x64"},       {"env", "A=1"},       {"config", "B=2"},      {"baseline", "b.json"},
      {"fail-if-slower", "5"}, {"max-time", "20"},   {"precision", "5"},     {"metric", "serial"},
      {"json", "r.json"},      {"markdown", "r.md"}, {"csv", "r.csv"},       {"svg", "r.svg"},
      {"html", "r.html"},      {"bench", "b"},       {"timeout", "5"}};
  test_support::expect_declarations_hold(
      declared_options(), help_text(), usage_line(),
      [](const std::vector<std::string>& args) {
        // The check needs only the error text of a parse. The back ends are fixed here, so the
        // sample value "egl" is a known name whatever this build contains.
        return parse_options(args, {"osmesa", "egl"}, "osmesa").error;
      },
      report_samples);

  const std::map<std::string, std::string> fleet_samples = {
      {"gather", "d"},     {"nodes", "n1"},    {"partition", "p"}, {"output", "o"},
      {"time-limit", "5"}, {"tolerance", "5"}, {"json", "f.json"}, {"markdown", "f.md"},
      {"csv", "f.csv"},    {"svg", "f.svg"},   {"html", "f.html"}};
  // The fleet has its own declarations, help, usage line and parser. The names must be qualified:
  // with the using directive above, the plain ones mean the report's.
  test_support::expect_declarations_hold(
      fleet::declared_options(), fleet::help_text(), fleet::usage_line(),
      [](const std::vector<std::string>& args) { return fleet::parse_options(args).error; },
      fleet_samples);
}

}  // namespace
