/*
 * Adds the fault library's entries to a run request before the run, and afterwards parses the
 * tally file into a map.
 */
#include "run_checked.h"

#include <cstdlib>
#include <fstream>

void preload_faults(run_request& request, std::vector<std::pair<std::string, std::string>> settings,
                    const std::string& tally_path) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = asan != nullptr ? asan : "";
  // Inherited options stay in front, so "a=1" becomes "a=1:verify_asan_link_order=0".
  if (!asan_options.empty()) asan_options += ":";
  asan_options += "verify_asan_link_order=0";
  request.set.emplace_back("LD_PRELOAD", FAULT_INJECT);
  request.set.emplace_back("ASAN_OPTIONS", asan_options);
  request.set.emplace_back("FAULT_TALLY", tally_path);
  for (auto& setting : settings) request.set.push_back(std::move(setting));
}

std::map<std::string, int> read_tally(const std::string& path) {
  std::map<std::string, int> tally;
  // A file that cannot be opened fails the first read, giving an empty map; a repeated name keeps
  // its last value.
  std::ifstream in(path);
  std::string name;
  int value = 0;
  while (in >> name >> value) tally[name] = value;
  return tally;
}

std::vector<std::string> four_paths() { return {"a.ppm", "b.ppm", "c.ppm", "d.ppm"}; }
