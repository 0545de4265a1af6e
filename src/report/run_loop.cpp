#include "report/run_loop.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/run_limits.h"
#include "common/clock.h"
#include "image/ppm_read.h"
#include "machine/node.h"
#include "process/child.h"
#include "process/interrupts.h"
#include "process/private_directory.h"
#include "report/counted_run.h"
#include "report/export/wording.h"
#include "report/sequential_rule.h"

namespace report {

namespace {

// Valgrind runs the benchmark some 30 times slower: the counted run is
// allowed this many times --timeout.
constexpr double counted_timeout_factor = 40;
// How often the counted run's progress line looks for the images counted.
constexpr double counted_progress_seconds = 1;
// The variable that --metric serial's extra run sets to 0.
constexpr const char* serial_variable = "LP_NUM_THREADS";
// Whether a run that failed was refused by a benchmark that takes no
// --json, as the builds before it refuse an unknown option: status 2,
// naming it.
bool refused_json(const process::child_result& result) {
  return result.exited && result.exit_code == 2 && result.err.find("'--json") != std::string::npos;
}

// Whether the report decides on the figures in ns of the benchmark's
// --json alone: a sequential report, and a gate without a baseline (run by
// run); a baseline is compared on the phases where a side has none.
bool decides_on_figures_in_ns(const options& opts) {
  return opts.sequential() ||
         (!std::isnan(opts.fail_if_slower_percent) && opts.baseline_path.empty());
}

// What the benchmark wrote, quoted on lines of its own.
std::string quoted(const std::string& text) {
  return text.empty() ? "    (nothing)\n" : cli::indented(text) + "\n";
}

// The benchmark's --json document is a few KiB: one far larger is no such
// document, and is not read whole.
constexpr std::size_t max_figures_bytes = 1 << 20;

// The whole of a small file, or false with why set.
bool read_small_file(const std::string& path, std::string& content, std::string& why) {
  // O_NOFOLLOW makes the open fail when the path itself is a symbolic link.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  content.clear();
  char chunk[65536];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    content.append(chunk, static_cast<std::size_t>(n));
    // Tested after the append, so content can pass the limit by at most one chunk of 64 KiB before
    // reading stops.
    if (content.size() > max_figures_bytes) {
      why = "larger than " + std::to_string(max_figures_bytes >> 20) + " MiB";
      break;
    }
  }
  close(fd);
  // An empty why is the mark of success, so the caller must pass it in empty. An empty file
  // succeeds, with empty content.
  return why.empty();
}

// The private directory for the runs' images, and their paths in it.
class work_dir {
 public:
  bool create() {
    if (!dir_.create("offscreen-bench-report-")) return false;
    for (int s = 0; s < image_slots; ++s) {
      names.push_back("slot" + std::to_string(s) + ".ppm");
      files.push_back(dir_.path() + "/" + names.back());
    }
    figures = dir_.path() + "/run.json";
    return true;
  }
  // Also whatever a run that was stopped left, its files half-written.
  void clear_files() const { dir_.clear(); }
  const std::string& error() const { return dir_.error(); }
  std::vector<std::string> files;
  std::vector<std::string> names;  // of the files, in the directory
  std::string figures;             // the benchmark's --json
  const std::string& path() const { return dir_.path(); }

 private:
  process::private_directory dir_;
};

class runner {
 public:
  runner(report_data& data, cli::console& out, const work_dir& dir)
      : data_(data), out_(out), dir_(dir), references_(data.configurations.size()) {}

  // One run of configuration k into run; `serial`: with LP_NUM_THREADS=0
  // on top of its settings (--metric serial's extra run). Returns false,
  // after saying why unless interrupted, when the run failed or its
  // results cannot be used.
  bool measure(std::size_t k, run_record& run, bool serial = false) {
    return take_result(k, run, serial, dir_, process::run_child(run_options(k, serial, dir_)));
  }

  // The extra serial runs of configurations a and b at the same moment, a
  // on the CPUs cpus_a, b on cpus_b, each into its own directory. Returns
  // false as measure() does, when either failed.
  bool measure_together(std::size_t a, run_record& run_a, const std::vector<int>& cpus_a,
                        std::size_t b, run_record& run_b, const std::vector<int>& cpus_b,
                        const work_dir& dir_b) {
    process::child_options options_a = run_options(a, true, dir_),
                           options_b = run_options(b, true, dir_b);
    options_a.cpus = cpus_a;
    options_b.cpus = cpus_b;
    const std::vector<process::child_result> results =
        process::run_children({options_a, options_b});
    return take_result(a, run_a, true, dir_, results[0]) &&
           take_result(b, run_b, true, dir_b, results[1]);
  }

 private:
  // What a run of configuration k runs, writing into dir.
  process::child_options run_options(std::size_t k, bool serial, const work_dir& dir) const {
    const configuration& c = data_.configurations[k];
    dir.clear_files();
    process::child_options options;
    const std::string& bench = c.settings.bench ? *c.settings.bench : data_.bench_path;
    options.program = bench;
    options.argv = {bench};
    if (c.settings.backend) options.argv.push_back("--backend=" + *c.settings.backend);
    if (c.settings.device) options.argv.push_back("--device=" + *c.settings.device);
    if (c.settings.scene) options.argv.push_back("--scene=" + *c.settings.scene);
    if (c.settings.size) options.argv.push_back("--size=" + *c.settings.size);
    if (data_.bench_writes_json) options.argv.push_back("--json=" + dir.figures);
    options.argv.insert(options.argv.end(), dir.files.begin(), dir.files.end());
    options.env = c.settings.environment;
    if (serial) {
      // llvmpipe on the rendering thread: its own rasteriser threads would
      // bring the machine's load into every image.
      options.env.erase(
          std::remove_if(options.env.begin(), options.env.end(),
                         [](const process::env_setting& s) { return s.name == serial_variable; }),
          options.env.end());
      options.env.push_back({serial_variable, "0"});
    }
    options.timeout_seconds = data_.opts.timeout_seconds;
    return options;
  }

  // Reads the end of a run of configuration k, made with run_options(k,
  // serial, dir), into run; false, after saying why unless interrupted,
  // when it failed or its results cannot be used.
  bool take_result(std::size_t k, run_record& run, bool serial, const work_dir& dir,
                   const process::child_result& result) {
    const configuration& c = data_.configurations[k];
    const std::string& bench = c.settings.bench ? *c.settings.bench : data_.bench_path;
    const std::string name = run_name(data_, k, run.number) +
                             (serial ? " (" + std::string(serial_variable) + "=0)" : "");
    if (result.interrupted) return false;
    if (!result.started) {
      out_.error(name + ": cannot run " + bench + ": " + result.start_error);
      return false;
    }
    if (result.timed_out) {
      out_.error(name + ": the benchmark " +
                 cli::stopped_at_limit_text(data_.opts.timeout_seconds, result.killed) +
                 "; its standard error:\n" + quoted(result.err));
      return false;
    }
    // The first run tells whether the benchmark takes --json: one that
    // refuses it is asked again without, on its printed phases.
    if (!first_run_done_ && data_.bench_writes_json && refused_json(result)) {
      data_.bench_writes_json = false;
      return measure(k, run);
    }
    if (!result.exited || result.exit_code != 0) {
      out_.error(name + ": the benchmark " + process::describe_end(result) +
                 "; its standard error:\n" + quoted(result.err));
      return false;
    }
    const parsed_output parsed = parse_bench_output(result.out);
    if (!parsed.ok) {
      out_.error(name + ": cannot read the benchmark's output: " + parsed.error +
                 "\n  its standard output:\n" + quoted(result.out) + "  its standard error:\n" +
                 quoted(result.err));
      return false;
    }
    run.times = parsed.times;
    const bool first = !first_run_done_;
    first_run_done_ = true;
    if (data_.bench_writes_json && !read_figures(name, first, dir, run)) return false;
    return verify_images(k, run, dir);
  }

 public:
  // --metric instructions: configuration k's counted run, its images
  // checked against the reference. Returns false, after saying why unless
  // interrupted, when it failed or left no count of every image.
  bool count(std::size_t k, const std::string& valgrind) {
    configuration& c = data_.configurations[k];
    dir_.clear_files();
    const std::string& bench = c.settings.bench ? *c.settings.bench : data_.bench_path;
    process::child_options options =
        counted_run_options(valgrind, bench, c.as_run(), dir_.path(), dir_.names, c.counted);
    options.timeout_seconds = data_.opts.timeout_seconds * counted_timeout_factor;
    // Its pace is not the timed runs': how far it has gone is told by the
    // images counted (a dump as each ends), and no time left.
    const std::size_t count = data_.configurations.size();
    const std::string doing =
        "counting instructions under valgrind" +
        (count > 1 ? " for configuration " + std::to_string(k + 1) + " of " + std::to_string(count)
                   : std::string()) +
        ": ";
    int images = 0;
    auto show = [&] {
      while (images < counted_images &&
             access((dir_.path() + "/callgrind.out." + std::to_string(images + 1)).c_str(), F_OK) ==
                 0)
        ++images;
      out_.progress(doing + std::to_string(images) + " of " + std::to_string(counted_images) +
                    " images counted");
    };
    show();
    const double start = common::monotonic_seconds();
    const process::child_result result =
        process::run_child(options, show, counted_progress_seconds);
    out_.set_aside(common::monotonic_seconds() - start);
    const std::string name =
        "the counted run" + (count > 1 ? " of " + configuration_name(data_, k) : std::string());
    if (result.interrupted) return false;
    if (!result.started) {
      out_.error(name + ": cannot run " + valgrind + ": " + result.start_error);
      return false;
    }
    if (result.timed_out || !result.exited || result.exit_code != 0) {
      out_.error(name + ": valgrind " +
                 (result.timed_out
                      ? cli::stopped_at_limit_text(options.timeout_seconds, result.killed)
                      : process::describe_end(result)) +
                 "; its standard error:\n" + quoted(result.err));
      return false;
    }
    std::string why;
    if (!read_counted_images(dir_.path(), c.counted, why)) {
      out_.error(name + ": cannot read its counts: " + why);
      return false;
    }
    run_record counted;
    counted.number = -1;
    if (!verify_images(k, counted, dir_, name)) return false;
    c.counted_mismatches = counted.mismatches;
    return true;
  }

  const image::ppm_image& reference(std::size_t k) const { return references_[k]; }

 private:
  // The run's figures in ns from the benchmark's --json. A first run that
  // succeeded without writing it (a wrapper that prints the benchmark's
  // lines) shows a benchmark that writes none: the report goes on without.
  // Returns false, after saying why, when they cannot be read.
  bool read_figures(const std::string& name, bool first, const work_dir& dir, run_record& run) {
    if (first && access(dir.figures.c_str(), F_OK) != 0 && errno == ENOENT) {
      data_.bench_writes_json = false;
      return true;
    }
    std::string text, why;
    if (!read_small_file(dir.figures, text, why)) {
      out_.error(name + ": cannot read the benchmark's --json " + dir.figures + ": " + why);
      return false;
    }
    const parsed_figures figures = parse_bench_json(text);
    if (!figures.ok) {
      out_.error(name + ": cannot read the benchmark's --json: " + figures.error);
      return false;
    }
    // A warm-up run without them is refused by run_all(), naming the
    // benchmark; a later one would leave the gate nothing to compare.
    if (data_.opts.metric == metric_id::cpu && run.number != 0 && !figures.figures.cpu_known()) {
      out_.error(name + ": the benchmark's --json records no CPU times, which --metric cpu "
                        "gates on");
      return false;
    }
    run.figures = figures.figures;
    return true;
  }

  // Checks one run's images against the configuration's reference, which
  // is slot 0 of its warm-up run. Returns false, after saying why, when the
  // images cannot be read at all.
  bool verify_images(std::size_t k, run_record& run, const work_dir& dir,
                     const std::string& named = "") {
    std::vector<image::ppm_image> images;
    const std::string name = named.empty() ? run_name(data_, k, run.number) : named;
    for (int s = 0; s < image_slots; ++s) {
      image::loaded_image loaded = image::read_ppm(dir.files[s]);
      if (!loaded.ok) {
        out_.error(name + ": slot " + std::to_string(s) + "'s image is unusable: " + loaded.error);
        return false;
      }
      images.push_back(std::move(loaded.image));
    }
    image::ppm_image& reference = references_[k];
    if (run.number == 0) reference = images[0];
    for (int s = run.number == 0 ? 1 : 0; s < image_slots; ++s) {
      const std::size_t differ = image::pixels_differing_in_any_channel(
          image::pixels_of(images[s]), image::pixels_of(reference));
      if (differ == 0) continue;
      run.mismatches.push_back({s, differ});
      out_.error(
          name + ": slot " + std::to_string(s) + "'s image differs from " +
          (run.number == 0 ? std::string("slot 0's") : std::string("the warm-up run's slot 0")) +
          " in " + std::to_string(differ) + (differ == 1 ? " pixel" : " pixels"));
    }
    return true;
  }

  report_data& data_;
  cli::console& out_;
  const work_dir& dir_;
  std::vector<image::ppm_image> references_;
  bool first_run_done_ = false;  // whose --json said whether it writes one
};

// The two halves of this process's allowed CPUs, the first floor(n/2) of
// them and the rest, for the serial runs of a pair; why not, when fewer than
// two are allowed.
void place_serial_runs(report_data& data) {
  serial_placement& p = data.serial_runs;
  p = serial_placement();
  p.paired = data.opts.metric == metric_id::serial && !data.base && data.configurations.size() > 1;
  if (!p.paired) return;
  const std::vector<int> cpus = machine::allowed_cpus();
  if (cpus.size() < 2) {
    p.why_not = cpus.empty() ? "its allowed CPUs are unknown (sched_getaffinity failed)"
                             : "it may run on one CPU alone (CPU " + std::to_string(cpus[0]) + ")";
    return;
  }
  p.concurrent = true;
  const std::size_t half = cpus.size() / 2;
  p.halves[0].assign(cpus.begin(), cpus.begin() + static_cast<std::ptrdiff_t>(half));
  p.halves[1].assign(cpus.begin() + static_cast<std::ptrdiff_t>(half), cpus.end());
}

// A round's extra serial runs (--metric serial). Against a baseline, or
// with one configuration, each configuration in the round's order, one
// after the other. Run by run, configuration 1 and each other
// configuration in turn at the same moment on the two halves of the
// allowed CPUs (configuration 1 on the first half in odd rounds, on the
// second in even ones), or one after the other on a single CPU; each
// partner keeps configuration 1's figure of its pair, and configuration 1
// keeps that of its pair with configuration 2.
bool serial_round(report_data& data, cli::console& out, runner& runs, const work_dir& beside,
                  int round) {
  const std::size_t count = data.configurations.size();
  auto keep = [&](std::size_t k, const run_record& serial, bool own) {
    run_record& run = data.configurations[k].runs.back();
    if (own) run.figures.serial_ns = serial.figures.steady_fastest_ns;
    run.mismatches.insert(run.mismatches.end(), serial.mismatches.begin(), serial.mismatches.end());
  };
  auto progress = [&](const std::string& which) {
    out.progress("run " + std::to_string(round) + " with LP_NUM_THREADS=0" +
                 (count > 1 ? ", " + which : std::string()));
  };
  const serial_placement& p = data.serial_runs;
  if (!p.paired) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = (static_cast<std::size_t>(round) - 1 + i) % count;
      progress("configuration " + std::to_string(k + 1) + " of " + std::to_string(count));
      run_record serial;
      serial.number = round;
      if (!runs.measure(k, serial, true)) return false;
      keep(k, serial, true);
    }
    return true;
  }
  const int side = (round - 1) % 2;  // configuration 1's half
  for (std::size_t k = 1; k < count; ++k) {
    progress("configurations 1 and " + std::to_string(k + 1) +
             (p.concurrent ? " at the same moment" : ""));
    run_record first, other;
    first.number = other.number = round;
    if (p.concurrent) {
      if (!runs.measure_together(0, first, p.halves[side], k, other, p.halves[1 - side], beside))
        return false;
    } else {
      // Taking turns as the round's ordinary runs do.
      const bool first_first = round % 2 == 1;
      if (!runs.measure(first_first ? 0 : k, first_first ? first : other, true) ||
          !runs.measure(first_first ? k : 0, first_first ? other : first, true))
        return false;
    }
    keep(0, first, k == 1);
    keep(k, other, true);
    data.configurations[k].runs.back().figures.serial_first_ns = first.figures.steady_fastest_ns;
  }
  return true;
}

// What --metric needs of the benchmark's --json that a warm-up run's
// lacks, as a reason; "" when nothing. serial's figure is the fastest image
// of the --json, cpu's its CPU times: without them a report against a
// baseline would compare nothing and pass.
std::string missing_for_metric(const report_data& data, const run_record& warmup) {
  const metric_id metric = data.opts.metric;
  if (metric != metric_id::serial && metric != metric_id::cpu) return "";
  if (!data.bench_writes_json) return "it writes no --json";
  if (metric == metric_id::cpu && !warmup.figures.cpu_known())
    return "its --json records no CPU times";
  return "";
}

}  // namespace

bool run_all(report_data& data, cli::console& out, const std::function<void()>& after_round) {
  work_dir dir;
  if (!dir.create()) {
    out.error("cannot create a temporary directory: " + dir.error());
    return false;
  }
  runner runs(data, out, dir);
  place_serial_runs(data);
  // The directory of a pair's second side.
  work_dir beside;
  if (data.serial_runs.concurrent && !beside.create()) {
    out.error("cannot create a temporary directory: " + beside.error());
    return false;
  }
  const std::size_t count = data.configurations.size();
  // How much is done, for the time left: of the runs, or of the budget.
  const double all_runs = static_cast<double>(count) * (data.opts.runs + 1);
  auto done = [&](std::size_t runs_done) {
    if (!data.gate.active) return runs_done / all_runs;
    return (common::monotonic_seconds() - data.gate.start_seconds) / data.gate.budget_seconds;
  };
  for (std::size_t k = 0; k < count; ++k) {
    out.progress("warm-up run" + (count > 1 ? " of configuration " + std::to_string(k + 1) +
                                                  " of " + std::to_string(count)
                                            : std::string()),
                 data.gate.active ? done(0) : k / all_runs);
    configuration& c = data.configurations[k];
    c.warmup.number = 0;
    if (!runs.measure(k, c.warmup)) return false;
    if (k == 0 && !data.bench_writes_json && decides_on_figures_in_ns(data.opts)) {
      out.error("cannot run the benchmark " + data.bench_path +
                " as asked: it writes no --json (an earlier build, or a wrapper that prints its "
                "lines), and --max-time, --precision and --fail-if-slower without --baseline "
                "decide on its figures in ns");
      return false;
    }
    if (const std::string why = missing_for_metric(data, c.warmup); !why.empty()) {
      const std::string& bench = c.settings.bench ? *c.settings.bench : data.bench_path;
      out.error("cannot run the benchmark " + bench + " with --metric " +
                metric_name(data.opts.metric) + ": " + why +
                " (an earlier build, or a wrapper that prints its lines)");
      return false;
    }
    c.pixels_differing_from_first = image::pixels_differing_in_any_channel(
        image::pixels_of(runs.reference(k)), image::pixels_of(runs.reference(0)));
    c.image_hash = image::pixel_hash(runs.reference(k));
  }
  // --metric instructions: one counted run per configuration decides.
  for (std::size_t k = 0; k < count && data.opts.metric == metric_id::instructions; ++k)
    if (!runs.count(k, data.valgrind_path)) return false;
  std::optional<sequential_rule> rule;
  if (data.gate.active) {
    compare_with_baseline(data);  // which configurations are compared
    data.gate.compared = compared_configurations(data);
    rule.emplace(data.gate.budget_seconds, data.gate.compared);
  }
  const int rounds = data.gate.active ? max_runs : data.opts.runs;
  double longest_round = 0;  // seconds
  for (int round = 1; round <= rounds && process::interrupt_signal() == 0; ++round) {
    const double round_start = common::monotonic_seconds();
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = (static_cast<std::size_t>(round) - 1 + i) % count;
      const std::string of = data.gate.active ? "" : " of " + std::to_string(data.opts.runs);
      out.progress("run " + std::to_string(round) + of +
                       (count > 1 ? ", configuration " + std::to_string(k + 1) + " of " +
                                        std::to_string(count)
                                  : std::string()),
                   done(count * static_cast<std::size_t>(round) + i));
      run_record run;
      run.number = round;
      if (!runs.measure(k, run)) return false;
      data.configurations[k].runs.push_back(run);
    }
    // --metric serial's extra runs come after the round's ordinary ones, so
    // that the runs compared follow each other with no run of llvmpipe's
    // threads between them.
    if (data.opts.metric == metric_id::serial && !serial_round(data, out, runs, beside, round))
      return false;
    // The exports so far are part of the round's time, which the
    // sequential rule's budget must allow for.
    if (after_round && round < rounds && process::interrupt_signal() == 0) after_round();
    const double now = common::monotonic_seconds();
    longest_round = std::max(longest_round, now - round_start);
    if (rule && rule->look_and_stop(data, now - data.gate.start_seconds, longest_round)) break;
  }
  out.clear_progress();
  return process::interrupt_signal() == 0;
}

}  // namespace report
