// offscreen-bench-fleet: the same measurement on many nodes through Slurm,
// or the exports that many nodes made, gathered and compared, and the odd
// node named.
#include <string>
#include <vector>

#include "cli/command.h"
#include "output/cells.h"
#include "report/fleet/exporters.h"
#include "report/fleet/gather.h"
#include "report/fleet/options.h"
#include "report/fleet/slurm.h"
#include "report/fleet/wording.h"

namespace {

using namespace report::fleet;

constexpr const char* program = "offscreen-bench-fleet";
// The exit status of a fleet of which a node was not compared.
constexpr int incomplete_status = 3;

// Every node that is not compared, by name, with why and the end of its
// job's output.
void tell_incomplete(const std::vector<node_result>& nodes, cli::console& out) {
  for (const node_result& n : nodes) {
    if (n.outcome == node_outcome::compared) continue;
    std::string text = (n.outcome == node_outcome::refused && !n.file.empty()
                            ? "cannot compare " + n.file + ": " + n.reason
                            : n.name + ": " + outcome_text(n));
    if (!n.output_tail.empty())
      text += "; its output ends:\n" + cli::indented(output::visible_lines(n.output_tail));
    out.error(text);
  }
}

// The nodes' exports: gathered from the directory, or made by Slurm's jobs.
bool nodes_of(const fleet_options& opts, std::vector<node_result>& nodes, cli::console& out) {
  if (!opts.gather_dir.empty()) {
    gathered g = gather_directory(opts.gather_dir);
    if (process::interrupt_signal() != 0) return false;
    if (!g.ok) {
      out.error("cannot gather " + opts.gather_dir + ": " + g.error);
      return false;
    }
    if (g.nodes.empty()) {
      out.error("cannot gather " + opts.gather_dir + ": it holds no export (NODE.json)");
      return false;
    }
    nodes = std::move(g.nodes);
    return true;
  }
  slurm_run run = run_on_slurm(opts, out);
  if (!run.ok) {
    if (process::interrupt_signal() == 0) out.error(run.error);
    return false;
  }
  nodes = std::move(run.nodes);
  return true;
}

int run(const fleet_options& opts, output::export_set<fleet_data>& exports,
        const process::standard_descriptors& standard) {
  cli::console out(program);
  if (!cli::open_exports(exports, out)) return cli::stopped_status(out);
  std::vector<node_result> nodes;
  if (!nodes_of(opts, nodes, out)) return cli::stopped_status(out);
  const fleet_data data = compare_fleet(std::move(nodes), opts);
  tell_incomplete(data.nodes, out);
  const int published = cli::publish(data, *text_exporter(), exports, "", standard, out);
  if (!data.complete()) {
    std::string names;
    for (const std::string& n : data.incomplete_nodes()) names += (names.empty() ? "" : ", ") + n;
    out.error("the fleet is incomplete: " + output::visible_text(names) + " not compared");
    return incomplete_status;
  }
  if (published != 0) return published;
  if (opts.fail_if_odd && !data.odd_nodes().empty()) {
    std::string names;
    for (const std::string& n : data.odd_nodes()) names += (names.empty() ? "" : ", ") + n;
    out.error("odd: " + output::visible_text(names) + " (--fail-if-odd)");
    return 1;
  }
  return 0;
}

const cli::command<fleet_options, fleet_data> fleet_command = {
    program,
    parse_options,
    usage_line,
    help_text,
    {json_exporter, markdown_exporter, csv_exporter, svg_exporter, html_exporter},
    output::link_form::relative,
    run};

}  // namespace

int main(int argc, char** argv) { return cli::command_main(fleet_command, argc, argv); }
