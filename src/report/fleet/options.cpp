#include "report/fleet/options.h"

#include <algorithm>

#include "cli/run_limits.h"
#include "common/number_text.h"
#include "output/cells.h"

namespace report::fleet {

namespace {

enum long_only {
  gather_option = 256, slurm_option, nodes_option, partition_option, exclusive_option,
  output_option, time_limit_option, tolerance_option, fail_if_odd_option
};

const std::vector<option> long_options = cli::long_options(
    {
        {"gather", required_argument, nullptr, gather_option},
        {"slurm", no_argument, nullptr, slurm_option},
        {"nodes", required_argument, nullptr, nodes_option},
        {"partition", required_argument, nullptr, partition_option},
        {"exclusive", no_argument, nullptr, exclusive_option},
        {"output", required_argument, nullptr, output_option},
        {"time-limit", required_argument, nullptr, time_limit_option},
        {"tolerance", required_argument, nullptr, tolerance_option},
        {"fail-if-odd", no_argument, nullptr, fail_if_odd_option},
    },
    true);

// A value that Slurm reads as a list or a name: printable, no space, not
// empty, and not an option of sbatch's.
std::string slurm_word(const cli::option_seen& seen, std::string& into) {
  const std::string& v = seen.value;
  const bool plain = !v.empty() && v[0] != '-' &&
                     std::all_of(v.begin(), v.end(), [](char c) {
                       return static_cast<unsigned char>(c) > ' ' &&
                              static_cast<unsigned char>(c) < 127;
                     });
  if (!plain)
    return "option '" + seen.name + "': '" + output::visible_text(v) +
           "' is not a Slurm name or list (printable, without spaces, not starting with '-')";
  into = v;
  return "";
}

std::string take(const cli::option_seen& seen, fleet_options& o, cli::single_use& once) {
  std::string why;
  if (cli::take_common_option(seen, false, once, o, why)) return why;
  switch (seen.code) {
    case gather_option:
      if (seen.value.empty()) return "option '--gather' needs a directory";
      o.gather_dir = seen.value;
      return "";
    case slurm_option: o.slurm = true; return "";
    case nodes_option: return slurm_word(seen, o.nodes);
    case partition_option: return slurm_word(seen, o.partition);
    case exclusive_option: o.exclusive = true; return "";
    case output_option:
      if (seen.value.empty()) return "option '--output' needs a directory";
      o.output_dir = seen.value;
      return "";
    case time_limit_option: {
      const double minutes = cli::decimal_number(seen.value);
      if (!(minutes >= 1) || minutes > 7 * 24 * 60 || minutes != static_cast<int>(minutes))
        return "invalid time limit '" + output::visible_text(seen.value) +
               "' (use whole minutes from 1 to 10080)";
      o.time_limit_minutes = minutes;
      return "";
    }
    case tolerance_option: {
      const double percent = cli::decimal_number(seen.value);
      if (!(percent > 0) || percent > max_tolerance_percent)
        return "invalid tolerance '" + output::visible_text(seen.value) +
               "' (use a percentage above 0, at most 100)";
      o.tolerance_percent = percent;
      return "";
    }
    case fail_if_odd_option: o.fail_if_odd = true; return "";
    default: return "unknown option '" + seen.name + "'";
  }
}

// The fleet's command: the complaint, or "". It is run as it is given,
// an argument vector on each node, and the fleet gives it --json.
std::string check_command(const fleet_options& o) {
  if (o.command.empty())
    return "--slurm needs the command each node runs after '--' (such as "
           "'-- offscreen-bench-report -n 20')";
  for (std::size_t i = 1; i < o.command.size(); ++i) {
    const std::string& a = o.command[i];
    if (a == "--") break;
    // --json, and any abbreviation of it that the commands accept.
    if (a.size() >= 3 && a.compare(0, 3, "--j") == 0)
      return "the command has its own '" + output::visible_text(a) +
             "': the fleet gives each node's --json itself";
  }
  return "";
}

std::string check(fleet_options& o, bool has_command) {
  if (o.help || o.version) return "";
  if (o.slurm == !o.gather_dir.empty())
    return "give either --gather DIR or --slurm (with the command after '--')";
  if (!o.slurm) {
    for (const auto& [given, name] : {std::pair<bool, const char*>{!o.nodes.empty(), "--nodes"},
                                      {!o.partition.empty(), "--partition"},
                                      {o.exclusive, "--exclusive"},
                                      {!o.output_dir.empty(), "--output"},
                                      {o.time_limit_minutes > 0, "--time-limit"},
                                      {has_command, "a command after '--'"}})
      if (given) return std::string(name) + " is for --slurm, not --gather";
    return "";
  }
  if (!o.nodes.empty() && !o.partition.empty())
    return "give --nodes or --partition, not both";
  return check_command(o);
}

}  // namespace

cli::parsed<fleet_options> parse_options(const std::vector<std::string>& args) {
  cli::parsed<fleet_options> result;
  const auto split = std::find(args.begin(), args.end(), std::string("--"));
  const std::vector<std::string> own(args.begin(), split);
  if (split != args.end()) result.opts.command.assign(split + 1, args.end());
  const cli::option_table table{"h", long_options.data(), "", nullptr};
  cli::single_use once;
  result.error = cli::read_options(
      "offscreen-bench-fleet", own, table,
      [&](const cli::option_seen& seen) { return take(seen, result.opts, once); });
  if (result.error.empty()) result.error = check(result.opts, split != args.end());
  result.ok = result.error.empty();
  return result;
}

std::string usage_line() {
  return "usage: offscreen-bench-fleet --gather DIR [options]\n"
         "       offscreen-bench-fleet --slurm [--nodes LIST | --partition P]\n"
         "              [--exclusive] [--output DIR] [options] -- COMMAND [ARG]...";
}

std::string help_text() {
  const std::vector<cli::option_help> list = {
      {"--gather DIR",
       "compare the exports in DIR, each NODE.json the\nexport of the node NODE, made by "
       "any job runner"},
      {"--slurm",
       "run COMMAND (offscreen-bench-report or\noffscreen-bench-scaling and its "
       "arguments)\non every node through Slurm, one job per node,\ngather each node's "
       "export into DIR/NODE.json\nand compare them"},
      {"--nodes LIST", "the nodes, in Slurm's notation (n[1-3],gpu7);\ndefault: every node "
                       "of the partition or the\ncluster"},
      {"--partition P", "the nodes of partition P"},
      {"--exclusive", "give each job its node alone (sbatch\n--exclusive): no other job "
                      "shares the node\nwhile it measures"},
      {"--output DIR", "where the exports and the jobs' output go, on\na file system that the "
                       "nodes share; default:\nfleet-YYYYMMDDTHHMMSSZ in the working "
                       "directory"},
      {"--time-limit MINUTES", "each job's time limit (sbatch --time);\ndefault: the "
                               "partition's"},
      {"--tolerance PERCENT",
       "how far beyond the fleet median a node's\ninterval must lie to make it odd; "
       "default: " +
           common::decimal_text(default_tolerance_percent, 0)},
      {"--fail-if-odd", "exit with status 1 when a node is odd, naming\nit"},
      {"--json FILE", "also write the fleet comparison as JSON"},
      {"--markdown FILE", "... as Markdown"},
      {"--csv FILE", "... as CSV"},
      {"--svg FILE", "... the chart as SVG"},
      {"--html FILE", "... all of it as one HTML page"},
      {"-h, --help", "show this help and exit"},
      {"--version", "show the version and exit"},
  };
  return usage_line() +
         "\n\nRuns the same measurement on many nodes, or gathers the exports that\n"
         "they made, and compares them: per configuration, every node's figure,\n"
         "the fleet median and each node's ratio to it with a 95% interval. A\n"
         "node is odd when its interval lies wholly beyond the tolerance, or when\n"
         "its renderer, GL version, Mesa, device or back end differs from most\n"
         "nodes'.\n\nOptions:\n" +
         cli::options_text(list, 25) +
         "\nExit status: 0 when every node was compared (and, with --fail-if-odd,\n"
         "none is odd); 1 when a node is odd under --fail-if-odd, or on an error;\n"
         "2 for a bad command line; 3 when the fleet is incomplete: a node's job\n"
         "failed, timed out or wrote no export, a node would not run it, or its\n"
         "export was refused. The other nodes are still compared.\n";
}

}  // namespace report::fleet
