/*
 * Turns the command line into fleet_options or a single complaint. parse_options cuts the
 * arguments at the first "--", has the part before it read option by option through take, and only
 * then lets check judge the options together, since a rule such as "either --gather or --slurm"
 * cannot be decided while they are still arriving. Each step hands back a string in which "" means
 * that all is well. The declarations are one table that serves the parser, the usage line and the
 * help, so an option is described in one place, but it also needs its code and its case in take.
 */
#include "report/fleet/options.h"

#include <algorithm>

#include "cli/run_limits.h"
#include "common/number_text.h"
#include "output/cells.h"

namespace report::fleet {

namespace {

// The codes begin above the range of a single byte, so they cannot meet an option code that is a
// plain character.
enum long_only {
  gather_option = 256,
  slurm_option,
  nodes_option,
  partition_option,
  exclusive_option,
  output_option,
  time_limit_option,
  tolerance_option,
  fail_if_odd_option
};

// A value that Slurm reads as a list or a name: printable, no space, not
// empty, and not an option of sbatch's.
std::string slurm_word(const cli::option_seen& seen, std::string& into) {
  const std::string& v = seen.value;
  // The cast matters where char is signed: a byte above 127 would be negative there. "n[1-3],gpu7"
  // passes, while "n1 n2", "-x" and an empty value do not. The target is written only after the
  // value has passed.
  const bool plain = !v.empty() && v[0] != '-' && std::all_of(v.begin(), v.end(), [](char c) {
    return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 127;
  });
  if (!plain)
    return "option '" + seen.name + "': '" + output::visible_text(v) +
           "' is not a Slurm name or list (printable, without spaces, not starting with '-')";
  into = v;
  return "";
}

std::string take(const cli::option_seen& seen, fleet_options& o) {
  // The options that every command shares are tried first; one that is taken there never reaches
  // the switch.
  if (cli::take_common_option(seen, o)) return "";
  switch (seen.code) {
    case gather_option:
      // An empty directory has to be refused here, because check reads an empty gather_dir as
      // --gather not given.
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
      // The negated comparison also catches NaN, which would slip through "minutes < 1". The range
      // is tested before the cast to int, so the cast cannot overflow. 90 passes, 1.5 fails
      // because the cast gives 1, and 10080, which is seven days, is the last value taken. As 0 is
      // refused, it stays free to mean that no limit was given.
      if (!(minutes >= 1) || minutes > 7 * 24 * 60 || minutes != static_cast<int>(minutes))
        return "invalid time limit '" + output::visible_text(seen.value) +
               "' (use whole minutes from 1 to 10080)";
      o.time_limit_minutes = minutes;
      return "";
    }
    case tolerance_option: {
      const double percent = cli::decimal_number(seen.value);
      // Written as a negation so that NaN is refused too. 0 is refused, and the maximum itself is
      // accepted.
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
  // The program's own name at index 0 is skipped, and the search ends at a "--" of the command's,
  // since what follows that is no longer an option. "--j", "--json" and "--json=x" are all caught
  // by their first three characters.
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
  // A request for help or the version stands without any choice of work, so it must pass before
  // the rules below can complain.
  if (o.help || o.version) return "";
  // The two sides are equal when both --slurm and --gather are given, or neither: both cases get
  // the same complaint. Past this line exactly one of them is set.
  if (o.slurm == !o.gather_dir.empty())
    return "give either --gather DIR or --slurm (with the command after '--')";
  if (!o.slurm) {
    // Only the first option that does not fit is named: --nodes and --exclusive together with
    // --gather complain about --nodes alone. Each test relies on the option's default meaning that
    // it was not given, so a new option for --slurm needs a default that no accepted value equals.
    for (const auto& [given, name] : {std::pair<bool, const char*>{!o.nodes.empty(), "--nodes"},
                                      {!o.partition.empty(), "--partition"},
                                      {o.exclusive, "--exclusive"},
                                      {!o.output_dir.empty(), "--output"},
                                      {o.time_limit_minutes > 0, "--time-limit"},
                                      {has_command, "a command after '--'"}})
      if (given) return std::string(name) + " is for --slurm, not --gather";
    return "";
  }
  // Giving neither is allowed and means every node of the cluster.
  if (!o.nodes.empty() && !o.partition.empty()) return "give --nodes or --partition, not both";
  return check_command(o);
}

// The options; all but the two that choose the work are what the usage
// line's "[options]" stands for.
const cli::declared_options& declarations() {
  using cli::declare;
  using cli::usage_place;
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid. The options marked usage_place::named are the ones that usage_line writes out by name
  // in braces; a change of an option's place has to be matched there.
  static const cli::declared_options declared({
      declare("gather", gather_option, "DIR",
              "compare the exports in DIR, each NODE.json the\nexport of the node NODE, made by "
              "any job runner")
          .shown(usage_place::named),
      declare("slurm", slurm_option, "",
              "run COMMAND (offscreen-bench-report or\noffscreen-bench-scaling and its "
              "arguments)\non every node through Slurm, one job per node,\ngather each node's "
              "export into DIR/NODE.json\nand compare them")
          .shown(usage_place::named),
      declare("nodes", nodes_option, "LIST",
              "the nodes, in Slurm's notation (n[1-3],gpu7);\ndefault: every node "
              "of the partition or the\ncluster")
          .shown(usage_place::named),
      declare("partition", partition_option, "P", "the nodes of partition P")
          .shown(usage_place::named),
      declare("exclusive", exclusive_option, "",
              "give each job its node alone (sbatch\n--exclusive): no other job "
              "shares the node\nwhile it measures")
          .shown(usage_place::named),
      declare("output", output_option, "DIR",
              "where the exports and the jobs' output go, on\na file system that the "
              "nodes share; default:\nfleet-YYYYMMDDTHHMMSSZ in the working "
              "directory")
          .shown(usage_place::named),
      declare("time-limit", time_limit_option, "MINUTES",
              "each job's time limit (sbatch --time);\ndefault: the "
              "partition's")
          .shown(usage_place::unnamed),
      declare("tolerance", tolerance_option, "PERCENT",
              "how far beyond the fleet median a node's\ninterval must lie to make it odd; "
              "default: " +
                  common::decimal_text(default_tolerance_percent, 0))
          .shown(usage_place::unnamed),
      declare("fail-if-odd", fail_if_odd_option, "",
              "exit with status 1 when a node is odd, naming\nit")
          .shown(usage_place::unnamed),
      cli::export_declaration(cli::json_option, "also write the fleet comparison as JSON")
          .shown(usage_place::unnamed),
      cli::export_declaration(cli::markdown_option, "... as Markdown").shown(usage_place::unnamed),
      cli::export_declaration(cli::csv_option, "... as CSV").shown(usage_place::unnamed),
      cli::export_declaration(cli::svg_option, "... the chart as SVG").shown(usage_place::unnamed),
      cli::export_declaration(cli::html_option, "... all of it as one HTML page")
          .shown(usage_place::unnamed),
      cli::help_declaration(),
      cli::version_declaration("show the version and exit"),
  });
  return declared;
}

}  // namespace

const cli::declared_options& declared_options() { return declarations(); }

cli::parsed<fleet_options> parse_options(const std::vector<std::string>& args) {
  cli::parsed<fleet_options> result;
  // The first "--" ends the fleet's own options, so the command's options are never read as the
  // fleet's. From "--slurm --nodes n1 -- offscreen-bench-report -n 20" the first three words are
  // read here and the last three become the command.
  const auto split = std::find(args.begin(), args.end(), std::string("--"));
  const std::vector<std::string> own(args.begin(), split);
  // Without a "--" there is nothing to step over, and split + 1 would lie past the end.
  if (split != args.end()) result.opts.command.assign(split + 1, args.end());
  result.error =
      cli::read_options("offscreen-bench-fleet", own, declarations().table(),
                        [&](const cli::option_seen& seen) { return take(seen, result.opts); });
  // The options are judged together only when each was read without a complaint, so the first
  // error is the one reported. check is told whether a "--" stood there at all, not whether words
  // followed it: a bare "--" already counts as a command under --gather, while under --slurm the
  // empty command is refused.
  if (result.error.empty()) result.error = check(result.opts, split != args.end());
  result.ok = result.error.empty();
  return result;
}

std::string usage_line() {
  // The names in braces are those of the declared options, without their dashes, so they have to
  // follow a renaming in the table.
  return declarations().usage(
      "usage: offscreen-bench-fleet {gather} [options]\n"
      "       offscreen-bench-fleet {slurm} [{nodes} | {partition}]\n"
      "              [{exclusive}] [{output}] [options] -- COMMAND [ARG]...");
}

std::string help_text() {
  // The help opens with the same usage line and lists the options from the same table as the
  // parser. The exit statuses are plain text, so they have to be kept in step by hand with what
  // the command returns.
  return usage_line() +
         "\n\nRuns the same measurement on many nodes, or gathers the exports that\n"
         "they made, and compares them: per configuration, every node's figure,\n"
         "the fleet median and each node's ratio to it with a 95% interval. A\n"
         "node is odd when its interval lies wholly beyond the tolerance, or when\n"
         "its renderer, GL version, Mesa, device or back end differs from most\n"
         "nodes'.\n\nOptions:\n" +
         cli::options_text(declarations().help_list(), 25) +
         "\nExit status: 0 when every node was compared (and, with --fail-if-odd,\n"
         "none is odd); 1 when a node is odd under --fail-if-odd, or on an error;\n"
         "2 for a bad command line; 3 when the fleet is incomplete: a node's job\n"
         "failed, timed out or wrote no export, a node would not run it, or its\n"
         "export was refused. The other nodes are still compared.\n";
}

}  // namespace report::fleet
