// The facts of the machine in a JSON export: the members that every export
// of a measurement opens with, written and read back by one pair.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/environment.h"
#include "machine/machine.h"

namespace machine {

// The three load averages as a JSON array, null when they are not known.
nlohmann::ordered_json load_json(bool known, const double (&load)[3]);

// The variables as an object of NAME: VALUE, in their order; {} without any.
nlohmann::ordered_json environment_json(const std::vector<variable>& environment);

// The envelope of an export: appends to `doc`, which holds the document's
// name and format version, "started", "host_name", "node", "command_line",
// then the command's own members of `asked` (what it was asked to do), then
// "cpu_count", "mesa_environment", "load_average_start",
// "load_average_end" and, where the facts have one, "mesa_version". Each
// unknown fact is null; the caller adds its figures after them.
void add_envelope(nlohmann::ordered_json& doc, const facts& f,
                  const std::vector<std::string>& command_line,
                  const nlohmann::ordered_json& asked = nlohmann::ordered_json::object());

// The facts that an export's envelope holds, as add_envelope() writes them:
// what is missing or of another type there (an export made before the fact
// was recorded) is unknown, but a "mesa_environment" that is neither null nor
// an object of NAME: "VALUE" does not fit, and `unfit` says why ("" when
// all fits). The variables come sorted by name.
facts facts_from_json(const nlohmann::ordered_json& doc, std::string& unfit);

}  // namespace machine
