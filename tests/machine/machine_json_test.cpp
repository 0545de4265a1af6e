// The envelope of an export: written, then read back as the same facts, in
// the order both commands write it, and refused only where its Mesa
// environment is not one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "machine/machine_json.h"
#include "output/json_text.h"

namespace {

using machine::facts;
using nlohmann::ordered_json;

facts known_facts() {
  facts f;
  f.started = "2027-01-04T10:00:00Z";
  f.host_name = "vm \"1\"";
  f.cpu_count = 15;
  f.load.known = true;
  f.load.start[0] = 0.52, f.load.start[1] = 0.61, f.load.start[2] = 0.7;
  f.load.end[0] = 1.02, f.load.end[1] = 0.71, f.load.end[2] = 0.72;
  f.mesa_version = "4.5 (Compatibility Profile) Mesa 22.3.6";
  f.mesa_environment =
      std::vector<machine::variable>{{"LP_NUM_THREADS", "1"}, {"MESA_DEBUG", "silent"}};
  f.node.scheduler_node = "n3";
  f.node.job_id = "1042";
  f.node.cpu_set = "0-3,8";
  return f;
}

// The text an export holds, as the exports write it, read back.
facts written_and_read(const facts& f, std::string& unfit) {
  ordered_json doc = {{"program", "test"}, {"format_version", 1}};
  machine::add_envelope(doc, f, {"cmd", "-n", "3"}, {{"asked", 1}});
  return machine::facts_from_json(ordered_json::parse(output::json_text(doc)), unfit);
}

TEST(machine_json, the_envelope_reads_back_as_the_facts_written) {
  struct variant {
    const char* name;
    void (*change)(facts&);
  };
  const variant variants[] = {
      {"every fact known", [](facts&) {}},
      {"no load", [](facts& f) { f.load = {}; }},
      {"no host", [](facts& f) { f.host_name.clear(); }},
      {"CPUs unknown", [](facts& f) { f.cpu_count = -1; }},
      {"Mesa with each configuration", [](facts& f) { f.mesa_version.reset(); }},
      {"Mesa unknown", [](facts& f) { f.mesa_version = ""; }},
      {"environment not recorded", [](facts& f) { f.mesa_environment.reset(); }},
      {"no variables", [](facts& f) { f.mesa_environment = std::vector<machine::variable>{}; }},
      {"no node", [](facts& f) { f.node = {}; }},
  };
  for (const variant& v : variants) {
    facts f = known_facts();
    v.change(f);
    std::string unfit = "not cleared";
    const facts back = written_and_read(f, unfit);
    EXPECT_EQ(unfit, "") << v.name;
    EXPECT_TRUE(back == f) << v.name << ": " << output::json_text([&] {
      ordered_json doc = ordered_json::object();
      machine::add_envelope(doc, back, {});
      return doc;
    }());
  }
}

// The order is the exports' own: a reader of them, or a diff of two, sees
// the same members where they always were.
TEST(machine_json, the_envelope_keeps_its_order_around_what_was_asked) {
  ordered_json doc = {{"program", "test"}, {"format_version", 1}};
  machine::add_envelope(doc, known_facts(), {"cmd"}, {{"benchmark", "b"}, {"runs", 3}});
  std::vector<std::string> keys;
  for (const auto& item : doc.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"program", "format_version", "started", "host_name",
                                            "node", "command_line", "benchmark", "runs",
                                            "cpu_count", "mesa_environment", "load_average_start",
                                            "load_average_end", "mesa_version"}));
  EXPECT_EQ(doc["load_average_end"], ordered_json::parse("[1.02, 0.71, 0.72]"));
  EXPECT_EQ(doc["mesa_environment"]["MESA_DEBUG"], "silent");

  facts unknown = known_facts();
  unknown.host_name.clear();
  unknown.cpu_count = -1;
  unknown.load = {};
  unknown.mesa_version.reset();
  ordered_json bare = ordered_json::object();
  machine::add_envelope(bare, unknown, {});
  EXPECT_TRUE(bare["host_name"].is_null());
  EXPECT_TRUE(bare["cpu_count"].is_null());
  EXPECT_TRUE(bare["load_average_start"].is_null());
  EXPECT_FALSE(bare.contains("mesa_version"));
}

// An export made before a fact was recorded, or with one of another type,
// has it unknown; only a Mesa environment that is not NAME: "VALUE" is
// refused, with what is wrong.
TEST(machine_json, what_an_envelope_lacks_is_unknown) {
  struct read_case {
    const char* doc;
    const char* unfit;
  };
  const read_case cases[] = {
      {R"({"program": "offscreen-bench-report"})", ""},
      {R"({"started": 3, "host_name": [], "cpu_count": 1.5, "node": "n3",
           "load_average_start": [1, 2], "load_average_end": [1, 2, 3]})",
       ""},
      {R"({"mesa_environment": ["LP_NUM_THREADS=1"]})",
       "its \"mesa_environment\" is not an object"},
      {R"({"mesa_environment": {"LP_NUM_THREADS": 1}})",
       "its \"mesa_environment\" has an entry that is not NAME: \"VALUE\""},
  };
  for (const read_case& c : cases) {
    std::string unfit;
    const facts f = machine::facts_from_json(ordered_json::parse(c.doc), unfit);
    EXPECT_EQ(unfit, c.unfit) << c.doc;
    EXPECT_EQ(f.started, "") << c.doc;
    EXPECT_EQ(f.host_name, "") << c.doc;
    EXPECT_EQ(f.cpu_count, -1) << c.doc;
    EXPECT_FALSE(f.load.known) << c.doc;
    EXPECT_FALSE(f.mesa_version.has_value()) << c.doc;
    EXPECT_FALSE(f.mesa_environment.has_value()) << c.doc;
    EXPECT_TRUE(f.node == machine::node_facts()) << c.doc;
  }
  // Read back sorted by name, as the programs write them.
  std::string unfit;
  const facts sorted = machine::facts_from_json(
      ordered_json::parse(R"({"mesa_environment": {"MESA_DEBUG": "1", "LP_NUM_THREADS": "2"}})"),
      unfit);
  ASSERT_TRUE(sorted.mesa_environment.has_value());
  EXPECT_EQ(*sorted.mesa_environment,
            (std::vector<machine::variable>{{"LP_NUM_THREADS", "2"}, {"MESA_DEBUG", "1"}}));
}

}  // namespace
