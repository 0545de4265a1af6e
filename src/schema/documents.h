// The JSON documents that the programs write and read back: each one's
// name, the format version written and the oldest that its readers take.
// Writers and readers both name a document by these, so that a version
// changes in one place; what each version changed is in CHANGELOG.md.
#pragma once

namespace schema {

struct document {
  // The member that names the document ("program", or "format" in the
  // benchmark's run) and what it holds there.
  const char* name_key;
  const char* name;
  // Changes whenever a reader of an earlier document would misread a newer one.
  int version;
  // The oldest version that a reader of this program takes.
  int oldest_read;
};

// The benchmark's --json: one run, both phases and every image in ns.
inline constexpr document bench_run = {"format", "offscreen-bench run", 1, 1};
// The report's JSON export, also read back as a baseline and by --compare
// and the fleet. Version 1 lacks what a comparison needs; version 2 has no
// figures in ns (it is compared on the phases) and no devices (read as a
// report whose configurations chose none).
inline constexpr document report = {"program", "offscreen-bench-report", 3, 2};
// The scaling command's JSON export, read by --compare and the fleet.
// Version 3 adds the hybrid mode and a recommendation, which a comparison
// leaves aside.
inline constexpr document scaling = {"program", "offscreen-bench-scaling", 3, 2};
// The JSON export of --compare, which nothing reads back.
inline constexpr document comparison = {"program", "offscreen-bench-report --compare", 1, 1};
// The fleet's JSON export, which nothing reads back.
inline constexpr document fleet = {"program", "offscreen-bench-fleet", 1, 1};

// The member that holds a document's version.
inline constexpr const char* version_key = "format_version";

}  // namespace schema
