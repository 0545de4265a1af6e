#include "report/compare/command.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "output/file_identity.h"
#include "report/compare/exporters.h"

namespace report::compare {

namespace {

// Two paths that name one file, by device and inode, whatever the file
// (a FIFO read twice would wait for a second writer): "" or the complaint.
// Comparing a file with itself shows nothing but the bootstrap's noise, so
// it is taken for a mistake on the command line.
std::string same_file_twice(const std::vector<std::string>& paths) {
  std::vector<std::pair<dev_t, ino_t>> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    struct stat st;
    if (stat(paths[i].c_str(), &st) != 0) {
      seen.push_back({0, 0});
      continue;
    }
    for (std::size_t j = 0; j < seen.size(); ++j)
      if (seen[j].second != 0 && seen[j] == std::make_pair(st.st_dev, st.st_ino))
        return "files " + std::to_string(j + 1) + " and " + std::to_string(i + 1) + " ('" +
               paths[j] + "' and '" + paths[i] + "') are the same file: compare different exports";
    seen.push_back({st.st_dev, st.st_ino});
  }
  return "";
}

// An export that would replace one of the files compared: "" or the
// complaint.
std::string export_over_a_file(const output::export_paths& exports,
                               const std::vector<std::string>& paths) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const output::named_export over = output::export_over(exports, paths[i]);
    if (!over.option.empty())
      return over.option + " '" + over.path + "' would replace file " + std::to_string(i + 1) +
             ", which is compared";
  }
  return "";
}

// Every file read, or the status after saying why not.
int read_all(const std::vector<std::string>& paths, std::vector<saved_export>& files,
             cli::console& out) {
  for (const std::string& path : paths) {
    loaded_export loaded = read_saved_export(path);
    if (!loaded.ok) {
      if (process::interrupt_signal() == 0)
        out.error("cannot compare " + path + ": " + loaded.error);
      return cli::stopped_status(out);
    }
    files.push_back(std::move(loaded.data));
  }
  return 0;
}

// Files of the other command than the first's: "" or the complaint.
std::string mixed_kinds(const std::vector<saved_export>& files) {
  for (const saved_export& f : files)
    if (f.kind != files[0].kind)
      return "'" + f.path + "' is an export of " + program_of(f.kind) + " and '" + files[0].path +
             "' one of " + program_of(files[0].kind) +
             ": --compare compares the exports of one command";
  return "";
}

}  // namespace

int run_comparison(const options& opts, const process::standard_descriptors& standard) {
  cli::console out(command_name);
  std::string refused = same_file_twice(opts.compared);
  if (refused.empty()) refused = export_over_a_file(opts.exports, opts.compared);
  if (!refused.empty()) return cli::usage_error(command_name, usage_line(), refused);

  output::export_set<comparison_data> exports(output::given_descriptors::read(standard.closed));
  exports.add(opts.exports,
              {json_exporter, markdown_exporter, csv_exporter, svg_exporter, html_exporter},
              output::link_form::absolute);
  if (!cli::open_exports(exports, out)) return cli::stopped_status(out);

  std::vector<saved_export> files;
  if (const int failed = read_all(opts.compared, files, out)) return failed;
  const std::string mixed = mixed_kinds(files);
  if (!mixed.empty()) return cli::usage_error(command_name, usage_line(), mixed);

  comparison_data data = compare_exports(std::move(files));
  data.opts = opts;
  return cli::publish(data, *text_exporter(), exports, "", standard, out);
}

}  // namespace report::compare
