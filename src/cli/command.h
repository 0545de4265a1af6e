// The frame that the report and the scaling command share: how they start
// (standard descriptors, signals, the command line, --help and --version)
// and how they end (the results on standard output, then the exports).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/ending.h"
#include "common/messages.h"
#include "output/export_set.h"
#include "process/interrupts.h"
#include "process/std_descriptors.h"

namespace cli {

// A command: its name, how it reads its command line, its words for
// --help, its export formats (the Markdown's link to the SVG in the given
// form), and its work. Options are common_options and more; Data is what
// the exports render.
template <class Options, class Data>
struct command {
  const char* name;
  parsed<Options> (*parse)(const std::vector<std::string>& args);
  std::string (*usage_line)();
  std::string (*help_text)();
  output::export_formats<Data> formats;
  output::link_form link;
  // The work, once the options are read and the exports they ask for
  // found to name distinct files; the exit status.
  int (*run)(const Options& opts, output::export_set<Data>& exports,
             const process::standard_descriptors& standard);
};

// The command's work with the exports its options ask for, refused as a bad
// command line when two would replace one file. The exports are gone, each
// temporary file with them, when it returns.
template <class Options, class Data>
int run_with_exports(const command<Options, Data>& c, const Options& opts,
                     const process::standard_descriptors& standard) {
  // Read before the command opens anything: the descriptors it was given.
  output::export_set<Data> exports(output::given_descriptors::read(standard.closed));
  exports.add(opts.exports, c.formats, c.link);
  const std::string clash = exports.clash();
  if (!clash.empty()) return usage_error(c.name, c.usage_line(), clash);
  return c.run(opts, exports, standard);
}

// The whole of the command's main(): the standard descriptors guarded
// before anything opens a file, the command line read, --help or
// --version answered, or the exports made and the work done with the stop
// signals caught; at the end, after an interrupt, the program ends by that
// signal.
template <class Options, class Data>
int command_main(const command<Options, Data>& c, int argc, char** argv) {
  common::set_program_name(c.name);
  const process::standard_descriptors standard = process::guard_standard_descriptors();
  if (!standard.ok) return 1;
  process::ignore_file_size_signal();

  parsed<Options> parsed = c.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) return usage_error(c.name, c.usage_line(), parsed.error);
  parsed.opts.command_line.assign(argv, argv + argc);
  if (parsed.opts.help || parsed.opts.version) {
    std::fputs((parsed.opts.help ? c.help_text() : version_text(c.name)).c_str(), stdout);
    console out(c.name);
    return stdout_complete(standard, out) ? 0 : 1;
  }
  process::install_interrupt_handlers();
  const int status = run_with_exports(c, parsed.opts, standard);
  // Everything is cleaned up by now: end the way the signal would have.
  process::end_by_interrupt();
  return status;
}

// Checks and opens every export before the work starts: false, after saying
// why unless a stop signal came, when one cannot be written.
template <class Data>
bool open_exports(output::export_set<Data>& exports, console& out) {
  std::string error;
  if (exports.open(error)) return true;
  if (process::interrupt_signal() == 0) out.error(error);
  return false;
}

// The end of a command's work: its results as text on standard output,
// then every export. Returns 0, or 1 after saying why when images_differ
// is a complaint (the images disagree), standard output did not get all of
// it or an export could not be written.
template <class Data>
int publish(const Data& data, const output::exporter<Data>& text_format,
            output::export_set<Data>& exports, const std::string& images_differ,
            const process::standard_descriptors& standard, console& out) {
  std::fputs(text_format.text(data).c_str(), stdout);
  int status = 0;
  if (!images_differ.empty()) {
    out.error(images_differ);
    status = 1;
  }
  if (!stdout_complete(standard, out)) status = 1;
  if (!exports.commit(data, [&](const std::string& why) { out.error(why); })) status = 1;
  return status;
}

// A long work that stopped on a signal: what it measured so far, marked
// as such by the caller, as text on standard output and in each export to
// a regular file (output::export_set::replace_files_now()); a device, a
// FIFO or a caller's descriptor gets only a finished work's export.
template <class Data>
void publish_so_far(const Data& data, const output::exporter<Data>& text_format,
                    output::export_set<Data>& exports,
                    const process::standard_descriptors& standard, console& out) {
  std::fputs(text_format.text(data).c_str(), stdout);
  stdout_complete(standard, out);
  exports.replace_files_now(data, [&](const std::string& why) { out.error(why); });
}

}  // namespace cli
