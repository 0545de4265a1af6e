// The command line of offscreen-bench-scaling: what each option sets, and
// every mistake refused with its reason.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "configuration_labels.h"
#include "declared_options_check.h"
#include "scaling/options.h"

namespace {

using namespace scaling;

// The back ends every parse here is told are built, so the results don't depend on what the test
// binary itself was built with. Names and order both show in the expected messages, such as
// "built: osmesa, egl", so a change here means changing those texts too.
const std::vector<std::string> both = {"osmesa", "egl"};

// Takes the arguments without a program name. A mistake comes back in the result as ok false plus
// an error text, which is what the refusal tables below read.
parsed_options parse(const std::vector<std::string>& args) { return parse_options(args, both); }

// An empty list stands for "not given", not for "none": modes_of, checked further down, turns the
// empty modes into threads and processes.
TEST(scaling_options, defaults) {
  const parsed_options p = parse({});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.opts.backends.empty());
  EXPECT_TRUE(p.opts.modes.empty());
  EXPECT_TRUE(p.opts.workers.empty());
  EXPECT_TRUE(p.opts.configurations.empty());
  EXPECT_EQ(p.opts.runs, 3);
  EXPECT_EQ(p.opts.images, 16);
  EXPECT_EQ(p.opts.timeout_seconds, 300);
  EXPECT_FALSE(p.opts.help);
}

// One command line mixes the accepted spellings: value as the next argument, value after an equals
// sign, value joined to a short option as in -n5, and a closing -- with nothing behind it.
TEST(scaling_options, what_each_sets) {
  const parsed_options p = parse({
      "--backends",
      "egl,osmesa",
      "--modes=processes",
      "--workers",
      "4,1,3",
      "-n5",
      "--images=2",
      "--timeout",
      "0.5",
      "--env",
      "LP_NUM_THREADS=1",
      "--config",
      "backend=egl GALLIUM_DRIVER=softpipe LP_NUM_THREADS=2",
      "--json",
      "a.json",
      "--csv",
      "a.csv",
      "--mark",
      "a.md",
      "--svg",
      "a.svg",
      "--",
  });
  ASSERT_TRUE(p.ok) << p.error;
  const options& o = p.opts;
  // Back ends keep the order they were typed in, unlike the worker counts below.
  EXPECT_EQ(o.backends, (std::vector<std::string>{"egl", "osmesa"}));
  EXPECT_EQ(o.modes, std::vector<mode>{mode::processes});
  // The counts come out ascending whatever order they were typed in: 4,1,3 is stored as 1,3,4.
  EXPECT_EQ(o.workers, (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(o.runs, 5);
  EXPECT_EQ(o.images, 2);
  EXPECT_EQ(o.timeout_seconds, 0.5);
  // --env and --config fill one list in command-line order, so index 0 is the --env item and index
  // 1 the --config item. The size is asserted because the next lines index into the list.
  ASSERT_EQ(o.configurations.size(), 2u);
  EXPECT_EQ(o.configurations[0].label(), "LP_NUM_THREADS=1");
  EXPECT_EQ(o.configurations[1].label(), "backend=egl GALLIUM_DRIVER=softpipe LP_NUM_THREADS=2");
  EXPECT_EQ(o.exports.json, "a.json");
  EXPECT_EQ(o.exports.csv, "a.csv");
  // --mark was given above, yet it lands in the field of the option that is declared as markdown.
  EXPECT_EQ(o.exports.markdown, "a.md");
  EXPECT_EQ(o.exports.svg, "a.svg");
  EXPECT_TRUE(parse({"-h"}).opts.help);
}

// One refused command line and a piece of the message it must give. The piece may come from
// anywhere in the message, so a row can leave out a long tail that another row already spells out.
struct refusal {
  std::vector<std::string> args;
  const char* error;
};

TEST(scaling_options, refuses_with_its_reason) {
  // Many rows sit just past a limit: 10001 runs, 257 workers, 86401 seconds. Others fail on form
  // and not on size: 1e3 would be 1000 seconds, well inside the limit, but exponents are not read.
  // Repeats are caught twice over, by text (1,2,1 names the item) and by value (1,01 names the
  // whole list). -n and --runs count as one option, reported by its long name.
  const refusal cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--help=yes"}, "option '--help' takes no value"},
      {{"--workers"}, "option '--workers' needs a value"},
      {{"-n"}, "option '-n' needs a value"},
      {{"operand"}, "unexpected argument 'operand'"},
      {{"-n", "0"}, "invalid number for --runs: '0' (use 1 to 10000)"},
      {{"--runs", "10001"}, "invalid number for --runs: '10001' (use 1 to 10000)"},
      {{"--images", "+3"}, "invalid number for --images: '+3' (use 1 to 10000)"},
      {{"--runs", "2", "-n", "3"}, "option '--runs' given twice"},
      {{"--workers", "1,,2"}, "option '--workers': an empty item in '1,,2'"},
      {{"--workers", "2,"}, "option '--workers': an empty item in '2,'"},
      {{"--workers", "1,2,1"}, "option '--workers': '1' given twice"},
      {{"--workers", "1,01"}, "option '--workers': a worker count given twice in '1,01'"},
      {{"--workers", "0"}, "invalid worker count '0' (use 1 to 256, or PxT for the hybrid mode)"},
      {{"--workers", "257"}, "invalid worker count '257' (use 1 to 256"},
      {{"--workers", "-1"}, "invalid worker count '-1' (use 1 to 256"},
      {{"--modes", "fibres"}, "unknown mode 'fibres' (use threads, processes, hybrid)"},
      {{"--modes", "threads,threads"}, "option '--modes': 'threads' given twice"},
      {{"--backends", "vulkan"}, "unknown back end 'vulkan' (built: osmesa, egl)"},
      {{"--timeout", "0"}, "invalid time limit '0' (use seconds above 0, at most 86400)"},
      {{"--timeout", "1e3"}, "invalid time limit '1e3'"},
      {{"--timeout", "1.2.3"}, "invalid time limit '1.2.3'"},
      {{"--timeout", "."}, "invalid time limit '.'"},
      {{"--timeout", "86401"}, "invalid time limit '86401'"},
      {{"--json", ""}, "option '--json' needs a value"},
      {{"--svg", "a", "--svg", "b"}, "option '--svg' given twice"},
      {{"--env", "NOEQUALS"}, "NOEQUALS"},
      {{"--config", "backend=vulkan"}, "vulkan"},
      // Its workers are its own: another benchmark is the report's setting.
      {{"--config", "bench=/ci/head/offscreen-bench"},
       "invalid configuration 'bench=/ci/head/offscreen-bench': bench=PATH is the report's"},
      {{"--env", "A=1", "--env", "A=1"}, "the configuration 'A=1' is given twice"},
      {{"--env", "A=1", "--config", "backend=egl A=1"},
       "the configurations 'A=1' and 'backend=egl A=1' give egl the same settings"},
      {{"--config", "backend=egl"},
       "the configuration 'backend=egl' is the unchanged environment, which is always "
       "measured"},
      {{"--backend", "osmesa", "--config", "backend=egl A=1"},
       "the configuration 'backend=egl A=1' is for the back end egl, which --backend "
       "leaves out"},
      {{"--backend", "egl", "--backend", "egl"}, "option '--backend': 'egl' given twice"},
      {{"--backend", "egl", "--backends", "osmesa,egl"}, "option '--backend': 'egl' given twice"},
      {{"--backend", "egl,"}, "option '--backend': an empty item in 'egl,'"},
      {{"--backend", "vulkan"}, "unknown back end 'vulkan' (built: osmesa, egl)"},
      // Devices: egl's alone, as the report takes them.
      {{"--device", ""}, "option '--device' needs a value (an index, a DRM node or 'software')"},
      {{"--device", "gpu0"}, "option '--device': 'gpu0' is not an EGL device index"},
      {{"--backend", "egl", "--device", "0", "--device", "1"}, "option '--device' given twice"},
      {{"--device", "0"},
       "option '--device' is for the egl back end, not osmesa: measure egl alone (--backend egl)"},
      {{"--backend", "osmesa", "--device", "software"},
       "option '--device' is for the egl back end, not osmesa"},
      {{"--config", "backend=egl device="}, "'device=' names no device"},
      {{"--config", "backend=osmesa device=0"}, "'device=0' is for the egl back end, not osmesa"},
      {{"--config", "device=0 A=1"},
       "the configuration 'device=0 A=1' would be measured on osmesa: 'device=0' is for the egl "
       "back end, not osmesa (add backend=egl to it)"},
      {{"--backend", "egl", "--device", "0", "--config", "device=0"},
       "the configuration 'device=0' is the unchanged environment, which is always measured"},
      {{"--backend", "egl", "--config", "device=0 A=1", "--config", "A=1 device=0"},
       "the configuration 'device=0 A=1' is given twice"},
  };
  for (const refusal& c : cases) {
    std::string line;
    // The trace shows the arguments and not the expected text, because several rows expect the
    // same message. The row {"-n", "0"} is traced as " -n 0".
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const parsed_options p = parse(c.args);
    EXPECT_FALSE(p.ok);
    // A substring search, so this holds wherever the piece stands in the message. EXPECT lets the
    // remaining rows run after a failure.
    EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
  }
  // --backend as often as it comes, a list in each, and --backends, the
  // older spelling, alike.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--backend", "egl", "--backend=osmesa"},
        std::vector<std::string>{"--backend", "egl,osmesa"},
        std::vector<std::string>{"--backends", "egl,osmesa"},
        std::vector<std::string>{"--backends", "egl", "--backend", "osmesa"}})
    EXPECT_EQ(parse(args).opts.backends, (std::vector<std::string>{"egl", "osmesa"}));
  EXPECT_TRUE(parse({"--version"}).opts.version);
  // --device is the device of the unchanged environment and of every
  // configuration that names none; one device by index and by name are
  // asked for as two configurations.
  const parsed_options on = parse({"--backend", "egl", "--device", "software", "--env", "A=1",
                                   "--config", "device=0", "--config", "backend=egl device=1 B=2"});
  ASSERT_TRUE(on.ok) << on.error;
  // The unchanged environment is a configuration too, and with --device its label is no longer
  // bare but carries the device.
  EXPECT_EQ(on.opts.first_configuration().label(), "device=software");
  ASSERT_EQ(on.opts.configurations.size(), 3u);
  // The --env item named no device, so it takes the one from --device, placed ahead of its
  // variable. The next two name their own and keep it.
  EXPECT_EQ(on.opts.configurations[0].label(), "device=software A=1");
  EXPECT_EQ(on.opts.configurations[1].label(), "device=0");
  EXPECT_EQ(on.opts.configurations[2].label(), "backend=egl device=1 B=2");
  // Without --backend a device is accepted as long as its configuration names egl. The table above
  // refuses "device=0 A=1" because, with no back end named, it would be measured on osmesa as
  // well.
  EXPECT_TRUE(parse({"--config", "backend=egl device=0", "--config", "backend=osmesa A=1"}).ok);
  // The same variable for two back ends, each its own, is not a repeat.
  EXPECT_TRUE(parse({"--config", "backend=egl A=1", "--config", "backend=osmesa A=1"}).ok);
}

// --scene and --size as --device: the scene and size of the unchanged
// environment and of every configuration that names none; each given once,
// read as the benchmark reads them.
TEST(scaling_options, scene_and_size_apply_to_every_configuration_naming_none) {
  // The defaults are filled in per key: in the second row "backend=egl scene=shaded" keeps its
  // scene and gains only the size, while "size=128x128" is left alone. Sizes are stored as
  // numbers, so 064x48 is labelled 64x48.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> labels;  // the unchanged environment first
  } taken[] = {
      {{"--scene", "fill", "--env", "A=1", "--config", "scene=draws B=2"},
       {"scene=fill", "scene=fill A=1", "scene=draws B=2"}},
      {{"--size", "064x48", "--config", "size=128x128", "--config", "backend=egl scene=shaded"},
       {"size=64x48", "size=128x128", "backend=egl scene=shaded size=64x48"}},
  };
  for (const auto& c : taken) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const parsed_options p = parse(c.args);
    ASSERT_TRUE(p.ok) << p.error;
    // Comparing the whole list also catches a missing or extra configuration, not just a wrong
    // label.
    EXPECT_EQ(labels_of(p.opts.first_configuration(), p.opts.configurations), c.labels);
  }
  // The last two rows show that defaults are filled in before repeats are looked for. Under --size
  // 64x64 the plain A=1 becomes "size=64x64 A=1", the same as the --config item before it, and
  // under --scene fill a bare "scene=fill" adds nothing to the unchanged environment.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } refused[] = {
      {{"--scene="}, "option '--scene' needs a value"},
      {{"--size", "15x15"}, "option '--size': size '15x15' out of bounds"},
      {{"--scene", "fill", "--scene", "fill"}, "option '--scene' given twice"},
      {{"--size", "64x64", "--size=64x64"}, "option '--size' given twice"},
      {{"--scene", "fill", "--config", "scene=fill"},
       "the configuration 'scene=fill' is the unchanged environment, which is always measured"},
      {{"--size", "64x64", "--config", "size=64x64 A=1", "--env", "A=1"},
       "the configuration 'size=64x64 A=1' is given twice"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.error);
    const parsed_options r = parse(c.args);
    EXPECT_FALSE(r.ok);
    // Searching backwards from position 0 can only match at the start, so here the message must
    // begin with the expected text. That is stricter than the search in the tables of refusal
    // rows.
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
  }
  const std::string help = help_text({"osmesa", "egl"});
  // The leading spaces and the value name are part of the search, so a mere mention of the option
  // elsewhere in the help does not satisfy it.
  for (const char* option : {"  --scene NAME", "  --size WxH"})
    EXPECT_NE(help.find(option), std::string::npos) << option;
}

// --workers takes K items for the threads and processes modes and PxT items
// for hybrid; each mode needs items of its own kind, and a plain K is never
// taken for Kx1.
TEST(scaling_options, worker_shapes_for_the_hybrid_mode) {
  // One list feeds two fields: the plain 1 goes to workers and the PxT items to shapes, sorted by
  // P and then by T. 1x1 stays a shape and does not merge with the 1.
  const parsed_options p = parse({"--workers", "4x2,1,2x4,1x1,2x2"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.opts.workers, std::vector<int>{1});
  EXPECT_EQ(p.opts.shapes, (std::vector<worker_shape>{{1, 1}, {2, 2}, {2, 4}, {4, 2}}));
  // With no --modes the modes follow from the items: a plain count brings in threads and
  // processes, a shape brings in hybrid. With neither, hybrid is left out and has to be asked for.
  EXPECT_EQ(modes_of(p.opts), (std::vector<mode>{mode::threads, mode::processes, mode::hybrid}));
  EXPECT_EQ(modes_of(parse({"--workers", "2x2"}).opts), std::vector<mode>{mode::hybrid});
  EXPECT_EQ(modes_of(parse({}).opts), (std::vector<mode>{mode::threads, mode::processes}));
  EXPECT_EQ(modes_of(parse({"--modes", "hybrid"}).opts), std::vector<mode>{mode::hybrid});
  EXPECT_TRUE(parse({"--modes", "hybrid,threads", "--workers", "2,2x2"}).ok);
  // The limit is on the product, not on either factor: all three shapes come to exactly 256
  // workers.
  EXPECT_TRUE(parse({"--workers", "256x1,1x256,16x16"}).ok);

  // The explanation that has to follow every malformed or oversized shape, kept once here and
  // checked in the loop below.
  const std::string bad_shape =
      "(use PxT: P processes of T threads, each 1 or more, P × T at most 256)";
  // 17x16 is 272, past the limit although each factor is small. 65536x65536 is 2 to the 32nd,
  // which would wrap to 0 in 32 bits and look small, and 99999999999 does not fit a 32-bit int at
  // all. Only a lower-case x makes a shape, so 2X2 is refused as a count. 2x2,02x2 is a repeat by
  // value.
  const refusal cases[] = {
      {{"--workers", "0x2"}, "invalid worker shape '0x2' "},
      {{"--workers", "2x0"}, "invalid worker shape '2x0' "},
      {{"--workers", "2x"}, "invalid worker shape '2x' "},
      {{"--workers", "x2"}, "invalid worker shape 'x2' "},
      {{"--workers", "x"}, "invalid worker shape 'x' "},
      {{"--workers", "2x2x2"}, "invalid worker shape '2x2x2' "},
      {{"--workers", "17x16"}, "invalid worker shape '17x16' "},
      {{"--workers", "99999999999x1"}, "invalid worker shape '99999999999x1' "},
      {{"--workers", "65536x65536"}, "invalid worker shape '65536x65536' "},
      {{"--workers", "+2x2"}, "invalid worker shape '+2x2' "},
      {{"--workers", "2X2"}, "invalid worker count '2X2'"},
      {{"--workers", "2x2,02x2"}, "a worker count given twice in '2x2,02x2'"},
      {{"--modes", "hybrid", "--workers", "4"},
       "a worker count K in --workers is for the threads and processes modes, which --modes "
       "leaves out (the hybrid mode takes PxT items, such as 4x1)"},
      {{"--modes", "threads", "--workers", "2x2"},
       "a PxT item in --workers is for the hybrid mode, which --modes leaves out"},
      {{"--modes", "threads,hybrid", "--workers", "2"},
       "the hybrid mode takes PxT items in --workers, such as 2x4"},
      {{"--modes", "threads,hybrid", "--workers", "2x2"},
       "the threads and processes modes take worker counts K in --workers"},
  };
  for (const refusal& c : cases) {
    // The worker list is the last argument in every row and differs between most of them, so it is
    // enough to tell them apart. A new row should keep it last.
    SCOPED_TRACE(c.args.back());
    const parsed_options r = parse(c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    // Picks the rows about a bad shape by the word in their expected text. A new row whose text
    // contains "shape" for another reason would be held to this explanation as well.
    if (std::string(c.error).find("shape") != std::string::npos) {
      EXPECT_NE(r.error.find(bad_shape), std::string::npos) << r.error;
    }
  }
}

TEST(scaling_options, recommend_with_its_budget_and_latency) {
  const parsed_options p = parse({"--recommend", "--budget", "90.5", "--max-latency=40", "--env",
                                  "GALLIUM_DRIVER=softpipe", "--images", "8"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.opts.recommend);
  EXPECT_EQ(p.opts.budget_seconds, 90.5);
  // The option is in milliseconds and the field in seconds. The comparison is exact, which 40
  // divided by 1000 meets, as it rounds to the same double as the literal.
  EXPECT_EQ(p.opts.max_latency_seconds, 0.040);
  const parsed_options d = parse({"--recommend"});
  EXPECT_EQ(d.opts.budget_seconds, 180);
  // No latency limit is stored as infinity, so any finite latency compares as below it and no
  // separate flag is needed.
  EXPECT_TRUE(std::isinf(d.opts.max_latency_seconds));

  // --modes, --workers and --runs each clash with --recommend and share one message, given in full
  // only in the first row. In the other direction, --budget and --max-latency are refused without
  // it. The budget has the same bounds as --timeout.
  const refusal cases[] = {
      {{"--recommend", "--modes", "threads"},
       "--recommend chooses the modes, the workers and the runs itself: --modes, --workers and "
       "--runs go without it"},
      {{"--recommend", "--workers", "2x2"}, "--recommend chooses the modes"},
      {{"--recommend", "-n", "3"}, "--recommend chooses the modes"},
      {{"--budget", "10"}, "--budget goes with --recommend"},
      {{"--max-latency", "10"}, "--max-latency goes with --recommend"},
      {{"--recommend", "--budget", "0"}, "invalid budget '0' (use seconds above 0, at most 86400)"},
      {{"--recommend", "--budget", "1e3"}, "invalid budget '1e3'"},
      {{"--recommend", "--budget", "86401"}, "invalid budget '86401'"},
      {{"--recommend", "--max-latency", "-5"}, "invalid latency '-5' (use milliseconds above 0"},
      {{"--recommend", "--max-latency", "ms"}, "invalid latency 'ms'"},
      {{"--recommend", "--recommend"}, "option '--recommend' given twice"},
      {{"--recommend=yes"}, "option '--recommend' takes no value"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.error);
    const parsed_options r = parse(c.args);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

// Beyond 1x1 the expected shapes have both factors a power of two from 2 up, with P × T no more
// than the CPUs. They run by product and then by P, so 4x2 comes before 2x8, unlike parsed shapes.
// With 15 CPUs the products stop at 8, and with 3 even 2x2 is too big.
TEST(scaling_options, default_hybrid_shapes_fill_at_most_the_cpus) {
  const std::pair<int, std::vector<worker_shape>> cases[] = {
      {1, {{1, 1}}},
      {3, {{1, 1}}},
      {4, {{1, 1}, {2, 2}}},
      {15, {{1, 1}, {2, 2}, {2, 4}, {4, 2}}},
      {16, {{1, 1}, {2, 2}, {2, 4}, {4, 2}, {2, 8}, {4, 4}, {8, 2}}},
  };
  for (const auto& [cpus, shapes] : cases) EXPECT_EQ(default_shapes(cpus), shapes) << cpus;
}

// Counts double from 1 while they fit, and the CPU count itself closes the list: 15 gives 1, 2, 4,
// 8 and then 15. When the doubling lands on it, as with 16, it appears once.
TEST(scaling_options, default_worker_counts_double_up_to_the_cpus) {
  const std::pair<int, std::vector<int>> cases[] = {
      {1, {1}},
      {2, {1, 2}},
      {3, {1, 2, 3}},
      {4, {1, 2, 4}},
      {15, {1, 2, 4, 8, 15}},
      {16, {1, 2, 4, 8, 16}},
  };
  for (const auto& [cpus, counts] : cases) EXPECT_EQ(default_workers(cpus), counts) << cpus;
}

// Every declared option reaches the option loop, --help and the usage line,
// and a second use of one that may be given once is refused.
TEST(scaling_options, every_declared_option_is_read_shown_and_refused_twice) {
  // One well-formed value per option, keyed by name without dashes; options that take no value,
  // such as --recommend, have no entry. Well formed does not mean accepted alone: --budget 20 is
  // still refused without --recommend.
  const std::map<std::string, std::string> samples = {
      {"backend", "egl"},    {"device", "software"}, {"scene", "fill"},    {"size", "64x64"},
      {"modes", "threads"},  {"workers", "1,2"},     {"env", "A=1"},       {"config", "B=2"},
      {"runs", "4"},         {"images", "5"},        {"timeout", "5"},     {"budget", "20"},
      {"max-latency", "50"}, {"json", "s.json"},     {"markdown", "s.md"}, {"csv", "s.csv"},
      {"svg", "s.svg"},      {"html", "s.html"}};
  // Declarations, help and parsing all get the same back ends, so they describe the same program.
  // The lambda passes on only the error text, which keeps the shared check free of this program's
  // result type.
  test_support::expect_declarations_hold(
      declared_options(both), help_text(both), usage_line(),
      [](const std::vector<std::string>& args) { return parse(args).error; }, samples);
}

}  // namespace
