// Export formats and the files they are written to, for any command whose
// results can be exported: a format gives the command's result data as text, and
// an export_set writes each requested format to its file. Every command
// offers the same five, --json, --markdown, --csv, --svg and --html, each
// made by a factory of the same name (json_exporter(), ...).
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output/file_identity.h"
#include "output/given_descriptors.h"
#include "output/markdown_link.h"
#include "output/output_file.h"

namespace output {

// One export format: its text, a pure function of the result data.
template <class Data>
class exporter {
 public:
  virtual ~exporter() = default;
  virtual std::string text(const Data& data) const = 0;
};

// The files that --json, --markdown, --csv, --svg and --html name; "" for
// one not asked for.
struct export_paths {
  std::string json, markdown, csv, svg, html;
};

// An export asked for: its option ("--json") and its path.
struct named_export {
  std::string option, path;
};

// The first export that would replace the regular file at path, whatever
// the spelling of either and the links on the way (file_identity.h); an
// empty option when none would. A command keeps the files it reads from
// its own exports with it: writing one would destroy what it was made from.
inline named_export export_over(const export_paths& exports, const std::string& path) {
  const named_export asked[] = {{"--json", exports.json},
                                {"--markdown", exports.markdown},
                                {"--csv", exports.csv},
                                {"--svg", exports.svg},
                                {"--html", exports.html}};
  for (const named_export& e : asked)
    if (!e.path.empty() && same_regular_file(e.path, path)) return e;
  return {};
}

// A command's factories of its export formats.
template <class Data>
struct export_formats {
  using made = std::unique_ptr<const exporter<Data>>;
  made (*json)();
  // The Markdown shows the SVG export by this link, unless it is "".
  made (*markdown)(const std::string& svg_link);
  made (*csv)();
  made (*svg)();
  made (*html)();
};

// The exports that a command was asked for, in the order JSON, Markdown,
// CSV, SVG, HTML.
template <class Data>
class export_set {
 public:
  // given: the descriptors of the command's caller, through which the
  // exports that name them are written.
  explicit export_set(given_descriptors given) : given_(std::move(given)) {}

  // The exports that paths ask for, made by formats; the Markdown links
  // to the SVG, when both are asked for, in the given form.
  void add(const export_paths& paths, const export_formats<Data>& formats, link_form form) {
    const std::string link = paths.markdown.empty() || paths.svg.empty()
                                 ? ""
                                 : markdown_link(paths.markdown, paths.svg, form, given_);
    if (!paths.json.empty()) add("--json", paths.json, formats.json());
    if (!paths.markdown.empty()) add("--markdown", paths.markdown, formats.markdown(link));
    if (!paths.csv.empty()) add("--csv", paths.csv, formats.csv());
    if (!paths.svg.empty()) add("--svg", paths.svg, formats.svg());
    if (!paths.html.empty()) add("--html", paths.html, formats.html());
  }

  void add(std::string option, std::string path, std::unique_ptr<const exporter<Data>> format) {
    entries_.push_back(std::make_unique<entry>());
    entry& e = *entries_.back();
    e.option = std::move(option);
    e.path = std::move(path);
    e.format = std::move(format);
  }

  // The complaint about two exports that would replace one file, or "".
  // Exports through one of the caller's descriptors are not counted: each
  // is written after the other, whole, and nothing is lost. Nor are those
  // that name a descriptor that cannot be written, which open() refuses.
  std::string clash() const {
    std::vector<std::pair<std::string, std::string>> targets;
    for (const auto& e : entries_) {
      const destination where = given_.destination_of(e->path);
      if (where.fd < 0 && where.error.empty()) targets.emplace_back(e->option, e->path);
    }
    return first_clash(targets);
  }

  // Checks every file before the work starts, and opens those written
  // directly. Returns false, with error as "cannot create PATH: reason",
  // for the first that cannot be written, or that goes through a
  // descriptor whose file another descriptor that the command writes
  // (standard output, standard error, another export's) writes too from a
  // position of its own: one would overwrite the other.
  bool open(std::string& error) {
    std::vector<int> writers = {STDOUT_FILENO, STDERR_FILENO};
    for (const auto& e : entries_) {
      if (!e->file.check(e->path, given_)) {
        error = "cannot create " + e->file.error();
        return false;
      }
      if (e->file.descriptor() >= 0) writers.push_back(e->file.descriptor());
    }
    for (const auto& e : entries_) {
      const int rival = given_.rival(e->file.descriptor(), writers);
      if (rival < 0) continue;
      error = "cannot create " + e->path + ": descriptor " + std::to_string(rival) +
              " writes the same file from a position of its own";
      return false;
    }
    return true;
  }

  // Renders and writes each export, in the order of their options. Every
  // failure is handed to report_failure as "cannot write PATH: reason";
  // returns false if any. An export through standard output comes after
  // what the command printed there, once that is flushed.
  bool commit(const Data& data, const std::function<void(const std::string&)>& report_failure) {
    bool all = true;
    for (const auto& e : entries_) {
      if (!e->file.commit(e->format->text(data))) {
        report_failure("cannot write " + e->file.error());
        all = false;
      }
    }
    return all;
  }

  // For a long work, what it has measured so far: each export to a regular
  // file replaced now by data, whole (output_file::replace_now()), those
  // to a device, a FIFO or a caller's descriptor left for commit(). An
  // export that cannot be written is handed to report_failure as commit()
  // does, the first time only: the work goes on, and commit() tries again.
  void replace_files_now(const Data& data,
                         const std::function<void(const std::string&)>& report_failure) {
    for (const auto& e : entries_) {
      if (e->file.replace_now(e->format->text(data)) || e->failed_now) continue;
      e->failed_now = true;
      report_failure("cannot write " + e->file.error());
    }
  }

 private:
  struct entry {
    std::string option, path;
    std::unique_ptr<const exporter<Data>> format;
    output_file file;
    bool failed_now = false;  // replace_files_now() has told of a failure
  };
  given_descriptors given_;
  std::vector<std::unique_ptr<entry>> entries_;
};

}  // namespace output
