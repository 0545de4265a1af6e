// Export formats and the files they are written to, for any command whose
// results can be exported: a format renders the command's result data, and
// an export_set writes each requested format to its file.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "output/file_identity.h"
#include "output/output_file.h"

namespace output {

// One export format: a pure function of the result data.
template <class Data>
class exporter {
 public:
  virtual ~exporter() = default;
  virtual std::string render(const Data& data) const = 0;
};

// The exports that a command was asked for, in the order of their options.
template <class Data>
class export_set {
 public:
  void add(std::string option, std::string path,
           std::unique_ptr<const exporter<Data>> format) {
    entries_.push_back(std::make_unique<entry>());
    entry& e = *entries_.back();
    e.option = std::move(option);
    e.path = std::move(path);
    e.format = std::move(format);
  }

  // The complaint about two exports that would write one file, or "".
  std::string clash() const {
    std::vector<std::pair<std::string, std::string>> targets;
    for (const auto& e : entries_) targets.emplace_back(e->option, e->path);
    return first_clash(targets);
  }

  // Opens every file before the work starts. Returns false, with error as
  // "cannot create PATH: reason", for the first that cannot be.
  bool open(std::string& error) {
    for (const auto& e : entries_) {
      if (!e->file.open(e->path)) {
        error = "cannot create " + e->file.error();
        return false;
      }
    }
    return true;
  }

  // Renders and writes each export. Every failure is handed to
  // report_failure as "cannot write PATH: reason"; returns false if any.
  bool commit(const Data& data,
              const std::function<void(const std::string&)>& report_failure) {
    bool all = true;
    for (const auto& e : entries_) {
      if (!e->file.commit(e->format->render(data))) {
        report_failure("cannot write " + e->file.error());
        all = false;
      }
    }
    return all;
  }

 private:
  struct entry {
    std::string option, path;
    std::unique_ptr<const exporter<Data>> format;
    output_file file;
  };
  std::vector<std::unique_ptr<entry>> entries_;
};

}  // namespace output
