// offscreen-bench-report: runs offscreen-bench repeatedly, under one or more
// environment configurations interleaved run by run, checks that every run's
// images agree, and summarises the two runtimes and the speed-up.
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "report/bench_output.h"
#include "report/format.h"
#include "report/mesa_info.h"
#include "report/options.h"
#include "report/output_file.h"
#include "report/ppm_image.h"
#include "report/results.h"
#include "report/runner.h"

namespace {

using namespace report;

constexpr const char* me = "offscreen-bench-report";

void message(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", me, text.c_str());
}

// "run k of N" on stderr, rewritten in place; only on a terminal.
class progress_line {
 public:
  progress_line() : enabled_(isatty(STDERR_FILENO) == 1) {}
  void show(const std::string& text) {
    if (!enabled_) return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool enabled_;
  bool shown_ = false;
};

progress_line progress;

// Says what went wrong, with a progress line out of the way first.
void fail(const std::string& text) {
  progress.clear();
  message(text);
}

std::string indented(const std::string& text) {
  if (text.empty()) return "    (nothing)\n";
  std::string out = "    ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\n' && i + 1 < text.size()) out += "    ";
  }
  if (out.back() != '\n') out += '\n';
  return out;
}

std::string default_bench_path() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "offscreen-bench";
  self[n] = '\0';
  std::string path = self;
  const std::size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
         "/offscreen-bench";
}

long cpu_count() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return sysconf(_SC_NPROCESSORS_ONLN);
}

std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm parts;
  char text[32] = "";
  if (gmtime_r(&now, &parts) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The private directory for the runs' images.
class work_dir {
 public:
  bool create() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
        "/offscreen-bench-report-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      error = pattern + ": " + std::strerror(errno);
      return false;
    }
    path = pattern;
    for (int s = 0; s < image_slots; ++s)
      files.push_back(path + "/slot" + std::to_string(s) + ".ppm");
    return true;
  }
  void clear_files() const {
    for (const std::string& f : files) unlink(f.c_str());
  }
  ~work_dir() {
    if (path.empty()) return;
    clear_files();
    rmdir(path.c_str());
  }
  std::string path, error;
  std::vector<std::string> files;
};

// Checks one run's images against the configuration's reference, which is
// slot 0 of its warm-up run. Returns false, after saying why, when the images
// cannot be read at all.
bool verify_images(const report_data& data, std::size_t config, run_record& run,
                   const work_dir& dir, ppm_image& reference) {
  std::vector<ppm_image> images;
  for (int s = 0; s < image_slots; ++s) {
    loaded_image loaded = read_ppm(dir.files[s]);
    if (!loaded.ok) {
      fail(run_name(data, config, run.number) + ": slot " + std::to_string(s) +
           "'s image is unusable: " + loaded.error);
      return false;
    }
    images.push_back(std::move(loaded.image));
  }
  if (run.number == 0) reference = images[0];
  for (int s = run.number == 0 ? 1 : 0; s < image_slots; ++s) {
    const std::size_t differ = differing_pixels(images[s], reference);
    if (differ == 0) continue;
    run.mismatches.push_back({s, differ});
    fail(run_name(data, config, run.number) + ": slot " + std::to_string(s) +
         "'s image differs from " +
         (run.number == 0 ? std::string("slot 0's")
                          : std::string("the warm-up run's slot 0")) +
         " in " + std::to_string(differ) + (differ == 1 ? " pixel" : " pixels"));
  }
  return true;
}

// One run of the benchmark into run. Returns false, after saying why, when
// the run failed or its results cannot be used.
bool measure(const report_data& data, std::size_t config, run_record& run,
             const work_dir& dir, ppm_image& reference) {
  const configuration& c = data.configs[config];
  dir.clear_files();
  std::vector<std::string> argv = {data.bench_path};
  argv.insert(argv.end(), dir.files.begin(), dir.files.end());
  const child_outcome outcome = run_child(data.bench_path, argv, c.env);
  const std::string name = run_name(data, config, run.number);
  if (outcome.interrupted) return false;
  if (!outcome.started) {
    fail(name + ": cannot run " + data.bench_path + ": " + outcome.start_error);
    return false;
  }
  if (!outcome.exited || outcome.exit_code != 0) {
    fail(name + ": the benchmark " + describe_end(outcome) +
         "; its standard error:\n" + indented(outcome.err));
    return false;
  }
  const parsed_output parsed = parse_bench_output(outcome.out);
  if (!parsed.ok) {
    fail(name + ": cannot read the benchmark's output: " + parsed.error +
         "\n  its standard output:\n" + indented(outcome.out) +
         "  its standard error:\n" + indented(outcome.err));
    return false;
  }
  run.times = parsed.times;
  return verify_images(data, config, run, dir, reference);
}

void read_load(double load[3], bool& known) {
  known = getloadavg(load, 3) == 3;
}

int stop_for_signal() {
  progress.clear();
  message("interrupted");
  return 128 + interrupt_signal();
}

int run_report(const options& opts) {
  report_data data;
  data.bench_path = opts.bench_path.empty() ? default_bench_path() : opts.bench_path;
  data.runs = opts.runs;
  data.cpu_count = cpu_count();
  data.started_utc = utc_now();

  std::string unusable;
  struct stat st;
  if (stat(data.bench_path.c_str(), &st) != 0)
    unusable = std::strerror(errno);
  else if (!S_ISREG(st.st_mode))
    unusable = "not a regular file";
  else if (access(data.bench_path.c_str(), X_OK) != 0)
    unusable = std::strerror(errno);
  if (!unusable.empty()) {
    message("cannot run the benchmark " + data.bench_path + ": " + unusable +
            (opts.bench_path.empty() ? " (use --bench PATH)" : ""));
    return 1;
  }

  output_file json, markdown;
  for (auto [file, path] : {std::pair<output_file*, const std::string*>{&json, &opts.json_path},
                            {&markdown, &opts.markdown_path}}) {
    if (!path->empty() && !file->open(*path)) {
      message("cannot create " + file->error());
      return 1;
    }
  }
  work_dir dir;
  if (!dir.create()) {
    message("cannot create a temporary directory: " + dir.error);
    return 1;
  }

  configuration first;
  first.label = "default";
  data.configs.push_back(first);
  for (const env_setting& e : opts.envs) {
    configuration c;
    c.label = e.text();
    c.env = {e};
    if (const char* was = std::getenv(e.name.c_str())) {
      c.inherited_set = true;
      c.inherited_value = was;
    }
    data.configs.push_back(c);
  }
  for (configuration& c : data.configs) c.mesa = query_mesa(c.env);
  read_load(data.load_start, data.load_known);

  const std::size_t count = data.configs.size();
  std::vector<ppm_image> references(count);
  for (std::size_t k = 0; k < count; ++k) {
    progress.show("warm-up run" +
                  (count > 1 ? " of configuration " + std::to_string(k + 1) +
                                   " of " + std::to_string(count)
                             : std::string()));
    configuration& c = data.configs[k];
    c.warmup.number = 0;
    if (!measure(data, k, c.warmup, dir, references[k]))
      return interrupt_signal() != 0 ? stop_for_signal() : 1;
    c.pixels_differing_from_first = differing_pixels(references[k], references[0]);
  }

  // Round r starts with configuration (r - 1) mod count, so that no
  // configuration always runs right after the same other one.
  for (int round = 1; round <= data.runs; ++round) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t k = (static_cast<std::size_t>(round) - 1 + i) % count;
      progress.show("run " + std::to_string(round) + " of " +
                    std::to_string(data.runs) +
                    (count > 1 ? ", configuration " + std::to_string(k + 1) +
                                     " of " + std::to_string(count)
                               : std::string()));
      run_record run;
      run.number = round;
      if (!measure(data, k, run, dir, references[k]))
        return interrupt_signal() != 0 ? stop_for_signal() : 1;
      data.configs[k].runs.push_back(run);
    }
  }
  progress.clear();
  read_load(data.load_end, data.load_known);

  analyse(data);
  const std::string text = text_report(data);
  std::fputs(text.c_str(), stdout);
  int status = data.images_agree() ? 0 : 1;
  if (status != 0)
    message("images differ between slots or runs: see the messages above");
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    message(std::string("cannot write to standard output: ") + std::strerror(errno));
    status = 1;
  }
  if (json.is_open() && !json.commit(json_report(data))) {
    message("cannot write " + json.error());
    status = 1;
  }
  if (markdown.is_open() && !markdown.commit(markdown_report(data))) {
    message("cannot write " + markdown.error());
    status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const parsed_options parsed =
      parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    message(parsed.error);
    std::fprintf(stderr, "%s\nTry '%s --help' for more information.\n",
                 usage_line().c_str(), me);
    return 2;
  }
  if (parsed.opts.help) {
    std::fputs(help_text().c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  install_interrupt_handlers();
  // A closed standard output is reported as a write error, after the
  // temporary files are gone, rather than ending the program on the spot.
  std::signal(SIGPIPE, SIG_IGN);
  const int status = run_report(parsed.opts);
  if (const int sig = interrupt_signal()) {
    // Everything is cleaned up by now: end the way the signal would have.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
  }
  return status;
}
