// offscreen-bench-fleet's command line.
#pragma once

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/declared_options.h"
#include "report/fleet/fleet.h"

namespace report::fleet {

// The tolerance --tolerance takes, in percent: above 0 and at most this.
constexpr double max_tolerance_percent = 100;

// Reads the arguments after the program's name. Everything after the first
// "--" is the command that each node runs, its program first; the fleet
// adds --json to it, so that it must not have one of its own. Exactly one
// of --gather and --slurm; --nodes and --partition only with --slurm, and
// not both.
cli::parsed<fleet_options> parse_options(const std::vector<std::string>& args);

// The options as declared: what the option loop, --help and the usage
// line come from.
const cli::declared_options& declared_options();

std::string usage_line();
std::string help_text();

}  // namespace report::fleet
