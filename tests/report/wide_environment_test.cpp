// An export whose configuration sets a million variables, within every
// limit of the reader, read back in reasonable time: the reader found each
// member of an object by searching the ones before it, which took a quarter
// of an hour here at this width. The test's deadline (TIMEOUT in
// CMakeLists.txt) holds that, with room for a loaded machine of two cores:
// it reads the file in a few seconds here.
#include <gtest/gtest.h>

#include <string>

#include "fixed_runs.h"
#include "report/baseline.h"
#include "report/compare/saved_export.h"
#include "report/export/exporters.h"

namespace {

using namespace report;

constexpr std::size_t wide = 1'040'000;

// The name of variable i: "V0000000", "V0000001", ...
std::string name_of(std::size_t i) {
  std::string digits = std::to_string(i);
  return "V" + std::string(7 - digits.size(), '0') + digits;
}

// A report export of one configuration, its environment `wide` variables
// and, last, the first of them again with another value.
std::string wide_export() {
  report_data data;
  data.opts.runs = 6;
  data.started_utc = "2027-01-04T10:00:00Z";
  data.configurations = {config_of({{26, 10}, {26, 10}, {27, 10}, {26, 11}, {25, 10}, {26, 10}})};
  analyse(data);
  std::string text = json_exporter()->text(data);
  const std::string empty = "\"environment\": {}";
  const std::size_t at = text.find(empty);
  EXPECT_NE(at, std::string::npos) << text.substr(0, 2000);
  std::string entries = "\"environment\": {";
  for (std::size_t i = 0; i < wide; ++i) entries += "\"" + name_of(i) + "\": \"1\", ";
  entries += "\"" + name_of(0) + "\": \"last\"}";
  return text.replace(at, empty.size(), entries);
}

TEST(report_wide_environment, a_million_variables_read_back_in_order_by_both_readers) {
  const std::string text = wide_export();
  const loaded_baseline base = parse_baseline(text);
  ASSERT_TRUE(base.ok) << base.error;
  ASSERT_EQ(base.data.configurations.size(), 1u);
  const std::vector<env_setting>& read = base.data.configurations[0].environment;
  ASSERT_EQ(read.size(), wide);
  // A name given twice keeps its first place and its last value.
  EXPECT_EQ(read[0].name, name_of(0));
  EXPECT_EQ(read[0].value, "last");
  EXPECT_EQ(read[1].name, name_of(1));
  EXPECT_EQ(read[wide - 1].name, name_of(wide - 1));
  EXPECT_EQ(read[wide - 1].value, "1");

  const compare::loaded_export saved = compare::parse_saved_export(text);
  ASSERT_TRUE(saved.ok) << saved.error;
}

}  // namespace
