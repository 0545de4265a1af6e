// Each JSON document that a program writes and another reads back, written
// by its writer and read by its reader: what is read equals, field by
// field, what was written. A key renamed, a version bumped or a member
// dropped from the reader's table on one side alone fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "../report/fixed_runs.h"
#include "../scaling/fixed_points.h"
#include "bench/run_json.h"
#include "report/baseline.h"
#include "report/bench_json.h"
#include "report/compare/saved_export.h"
#include "report/export/exporters.h"
#include "scaling/export/exporters.h"
#include "scaling/results.h"
#include "schema/kept_keys.h"

namespace {

// The machine facts that every export records, none of them empty, so that
// a fact read from the wrong member shows.
machine::facts some_facts() {
  machine::facts f;
  f.mesa_environment =
      std::vector<machine::variable>{{"GALLIUM_DRIVER", "llvmpipe"}, {"LP_NUM_THREADS", "3"}};
  f.node = {"node-7", "4242", "4200", "3", "runner-7", "AMD EPYC 7B13", "Linux 6.1.0-28-amd64",
            "8-12"};
  return f;
}

void expect_same_node(const machine::node_facts& read, const machine::node_facts& written) {
  EXPECT_EQ(read.scheduler_node, written.scheduler_node);
  EXPECT_EQ(read.job_id, written.job_id);
  EXPECT_EQ(read.array_job_id, written.array_job_id);
  EXPECT_EQ(read.array_task_id, written.array_task_id);
  EXPECT_EQ(read.host_name, written.host_name);
  EXPECT_EQ(read.cpu_model, written.cpu_model);
  EXPECT_EQ(read.kernel, written.kernel);
  EXPECT_EQ(read.cpu_set, written.cpu_set);
}

// --- The benchmark's --json, read by the report for each run.

// The process's CPU clock in these timelines: 4 s behind the monotonic one.
constexpr std::int64_t cpu_behind = 4'000'000'000;

// Slot s's image i of a phase that starts at `start`: each takes its own
// time, so that a median or a minimum taken over the wrong images shows,
// and its own CPU time, less than its time by a part of its own.
bench::image_timing image_at(std::int64_t start, int slot, int index) {
  const std::int64_t begin = start + 1000 + (index * 4 + slot) * 100'000;
  const std::int64_t end = begin + 20'000 + slot * 1'000 + index * 7'000 + (slot == 2) * 500;
  return {slot,
          index,
          begin,
          end,
          begin - cpu_behind + 10,
          end - cpu_behind - (3 - slot) * 900 - index * 50};
}

TEST(schema_round_trip, the_benchmark_run_reads_back_as_its_timeline) {
  bench::run_description description;
  description.backend = "osmesa";
  description.platform = "OSMesa";
  description.gl.renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  description.gl.version = "4.5 (Compatibility Profile) Mesa 22.3.6";
  description.scene = "shaded";
  description.size = {256, 128};
  bench::run_timeline timeline;
  const std::int64_t starts[] = {5'000'000'000, 5'003'000'000};
  for (int p = 0; p < bench::phase_count; ++p) {
    bench::phase_timing& phase = timeline.phase[p];
    phase.start_ns = starts[p];
    phase.cpu_start_ns = starts[p] - cpu_behind;
    for (int index = 0; index < common::cycles_per_phase; ++index)
      for (int slot = 0; slot < common::slot_count; ++slot)
        phase.image[phase.images++] = image_at(starts[p], slot, index);
    phase.end_ns = phase.image[phase.images - 1].end_ns + 300;
    phase.cpu_end_ns = phase.end_ns - cpu_behind - 200;
  }

  const report::parsed_figures read =
      report::parse_bench_json(bench::run_json(description, "0", timeline));
  ASSERT_TRUE(read.ok) << read.error;

  // What the timeline says, worked out here from the records themselves.
  std::vector<double> steady, first, steady_cpu;
  for (int i = 0; i < timeline.phase[0].images; ++i) {
    const bench::image_timing& image = timeline.phase[0].image[i];
    (image.index == 0 ? first : steady)
        .push_back(static_cast<double>(image.end_ns - image.start_ns));
    if (image.index != 0)
      steady_cpu.push_back(static_cast<double>(image.cpu_end_ns - image.cpu_start_ns));
  }
  std::sort(steady.begin(), steady.end());
  std::sort(first.begin(), first.end());
  ASSERT_EQ(steady.size(), 12u);
  ASSERT_EQ(first.size(), 4u);
  const report::image_figures& f = read.figures;
  EXPECT_TRUE(f.known);
  EXPECT_EQ(f.single_ns, static_cast<double>(timeline.phase[0].end_ns - starts[0]));
  EXPECT_EQ(f.threaded_ns, static_cast<double>(timeline.phase[1].end_ns - starts[1]));
  EXPECT_EQ(f.steady_ns, (steady[5] + steady[6]) / 2);
  EXPECT_EQ(f.first_use_ns, (first[1] + first[2]) / 2);
  EXPECT_EQ(f.steady_fastest_ns, steady[0]);
  EXPECT_TRUE(std::isnan(f.serial_ns)) << "no run of its own gives it";
  EXPECT_EQ(f.cpu_image_ns, *std::min_element(steady_cpu.begin(), steady_cpu.end()));
  EXPECT_EQ(f.cpu_threaded_ns,
            static_cast<double>(timeline.phase[1].cpu_end_ns - timeline.phase[1].cpu_start_ns));
}

// --- The report's export, read back as a baseline and by --compare.

// Three configurations that differ in every setting the reader reads: the
// default, one of a back end, device, scene, size, environment and program
// of its own, and one with figures of --metric serial and no image.
report::report_data written_report() {
  using report::configuration;
  report::report_data data;
  data.opts.runs = 3;
  data.machine = some_facts();
  data.machine.started = "2026-12-20T09:00:00Z";
  data.machine.host_name = "runner-7";
  data.machine.cpu_count = 15;
  data.configurations.push_back(config_of({{26, 10}, {27, 10}, {26, 11}}));
  configuration egl = config_of({{31, 12}, {30, 12}, {30, 13}}, {{"A", "1"}, {"B", "two words"}});
  egl.settings.backend = "egl";
  egl.settings.device = "0";
  egl.settings.scene = "shaded";
  egl.settings.size = "256x128";
  egl.settings.bench = "/ci/head/offscreen-bench";
  egl.backend = "egl";
  data.configurations.push_back(egl);
  configuration serial = config_of({{40, 20}, {41, 20}, {40, 21}}, {{"LP_NUM_THREADS", "0"}});
  data.configurations.push_back(serial);
  const char* renderers[] = {"llvmpipe (LLVM 15.0.6, 256 bits)", "llvmpipe (LLVM 15.0.6, 128 bits)",
                             "softpipe"};
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    configuration& c = data.configurations[k];
    c.mesa.ok = true;
    c.mesa.gl.version = "4.5 (Compatibility Profile) Mesa 22.3." + std::to_string(k + 6);
    c.mesa.gl.renderer = renderers[k];
    c.image_hash = k == 2 ? "" : std::string(15, '0') + static_cast<char>('a' + k);
    for (std::size_t r = 0; r < c.runs.size(); ++r) {
      report::image_figures& f = c.runs[r].figures;
      f.known = true;
      f.single_ns = 2.6e8 + k * 1e7 + r * 1e5;
      f.threaded_ns = 1.0e8 + k * 1e7 + r * 3e5;
      f.steady_ns = 1.6e7 + k * 1e6 + r * 1e4 + 7;
      f.first_use_ns = 4.0e7 + r;
      f.steady_fastest_ns = 1.5e7;
      if (k == 2) f.serial_ns = 2.5e7 + r * 11;
    }
  }
  // --metric instructions's count, whole and with a fraction of a twelfth.
  report::counted_figures& counted = data.configurations[1].counted;
  counted.images.assign(16, 412873801);
  counted.images[5] += 85;
  counted.per_image = 412873801 + 85.0 / 12;
  counted.command = {"/ci/head/offscreen-bench", "--single-thread-only", "--backend=egl"};
  counted.environment = {"PATH=/usr/bin:/bin", "A=1", "B=two words", "LP_NUM_THREADS=0"};
  counted.directory_length = 34;
  counted.digest = report::counted_digest(counted);
  report::analyse(data);
  return data;
}

TEST(schema_round_trip, the_report_export_reads_back_as_it_was_written) {
  const report::report_data data = written_report();
  const std::string text = report::json_exporter()->text(data);
  const report::loaded_baseline read = report::parse_baseline(text);
  ASSERT_TRUE(read.ok) << read.error;
  const report::baseline& b = read.data;
  EXPECT_EQ(b.format_version, schema::report.version);
  EXPECT_EQ(b.machine.started, data.machine.started);
  EXPECT_EQ(b.machine.host_name, data.machine.host_name);
  EXPECT_EQ(b.machine.cpu_count, data.machine.cpu_count);
  EXPECT_EQ(b.machine.mesa_version.value_or(""), data.configurations[0].mesa.gl.version);
  ASSERT_EQ(b.configurations.size(), data.configurations.size());
  ASSERT_EQ(b.renderers.size(), data.configurations.size());
  for (std::size_t k = 0; k < data.configurations.size(); ++k) {
    SCOPED_TRACE("configuration " + std::to_string(k + 1));
    const report::configuration& c = data.configurations[k];
    const report::baseline_configuration& r = b.configurations[k];
    EXPECT_EQ(r.number, static_cast<int>(k + 1));
    EXPECT_EQ(r.label, c.label());
    EXPECT_EQ(r.backend, c.backend);
    EXPECT_EQ(r.device, c.settings.device);
    EXPECT_EQ(r.environment, c.settings.environment);
    EXPECT_EQ(r.scene, c.settings.scene);
    EXPECT_EQ(r.size, c.settings.size);
    EXPECT_EQ(r.bench, c.settings.bench);
    EXPECT_EQ(r.as_run().key(), c.as_run().key());
    EXPECT_EQ(r.image_hash, c.image_hash);
    // The count to the instruction, not rounded: a baseline's gate compares
    // it exactly.
    EXPECT_EQ(r.counted.known(), c.counted.known());
    if (c.counted.known()) {
      EXPECT_EQ(r.counted.per_image, c.counted.per_image);
    }
    EXPECT_EQ(r.counted.digest, c.counted.digest);
    EXPECT_EQ(b.renderers[k], c.mesa.gl.renderer);
    ASSERT_EQ(r.runs.size(), c.runs.size());
    ASSERT_EQ(r.figures.size(), c.runs.size());
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      SCOPED_TRACE("run " + std::to_string(i + 1));
      const report::run_record& w = c.runs[i];
      EXPECT_EQ(r.runs[i].single_centis, w.times.single_centis);
      EXPECT_EQ(r.runs[i].threaded_centis, w.times.threaded_centis);
      // The figures in ns are written whole: exact, as measured.
      EXPECT_TRUE(r.figures[i].known);
      EXPECT_EQ(r.figures[i].steady_ns, std::round(w.figures.steady_ns));
      EXPECT_EQ(r.figures[i].threaded_ns, std::round(w.figures.threaded_ns));
      if (std::isnan(w.figures.serial_ns))
        EXPECT_TRUE(std::isnan(r.figures[i].serial_ns));
      else
        EXPECT_EQ(r.figures[i].serial_ns, w.figures.serial_ns);
    }
  }

  // --compare and the fleet read the same export, with its machine facts.
  const report::compare::loaded_export saved = report::compare::parse_saved_export(text);
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_EQ(saved.data.kind, report::compare::export_kind::report);
  EXPECT_EQ(saved.data.machine.started, data.machine.started);
  EXPECT_EQ(saved.data.machine.host_name, data.machine.host_name);
  EXPECT_EQ(saved.data.machine.cpu_count, data.machine.cpu_count);
  EXPECT_EQ(saved.data.machine.mesa_version.value_or(""), data.configurations[0].mesa.gl.version);
  EXPECT_EQ(saved.data.renderers, b.renderers) << "three distinct renderers";
  ASSERT_TRUE(saved.data.machine.mesa_environment.has_value());
  EXPECT_EQ(*saved.data.machine.mesa_environment, *data.machine.mesa_environment);
  expect_same_node(saved.data.machine.node, data.machine.node);
  EXPECT_EQ(saved.data.configurations.size(), data.configurations.size());
}

// --- The scaling command's export, read by --compare and the fleet.

// Two configurations (the second on a device, of another scene and size,
// under a setting), each in every mode: threads and processes at K = 1
// and 2, hybrid 2x2 and 1x4, at rates that differ run by run.
scaling::scaling_data written_scaling() {
  using scaling::mode;
  scaling::scaling_data data;
  data.machine = some_facts();
  data.machine.started = "2026-12-21T10:29:00Z";
  data.machine.host_name = "runner-7";
  data.machine.cpu_count = 8;
  data.opts.images = 2;
  data.opts.runs = 3;
  data.opts.timeout_seconds = 300;
  data.configurations.resize(2);
  for (std::size_t k = 0; k < 2; ++k) {
    scaling::configuration& c = data.configurations[k];
    c.backend = k == 0 ? "osmesa" : "egl";
    c.gl.version = "4.5 (Compatibility Profile) Mesa 22.3." + std::to_string(k + 6);
    c.gl.renderer = k == 0 ? "llvmpipe (LLVM 15.0.6, 256 bits)" : "softpipe";
  }
  settings::configuration_settings& second = data.configurations[1].settings;
  second.backend = "egl";
  second.device = "0";
  second.scene = "fill";
  second.size = "64x64";
  second.environment = {{"LP_NUM_THREADS", "2"}};
  for (std::size_t k = 0; k < 2; ++k) {
    const double base = k == 0 ? 50 : 80;
    for (mode m : {mode::threads, mode::processes}) {
      data.points.push_back(rated_point(k, m, 1, {base, base + 1, base - 2}));
      data.points.push_back(rated_point(k, m, 2, {base * 1.9, base * 1.8, base * 2}));
    }
    for (int processes : {2, 1}) {
      scaling::point hybrid = rated_point(k, mode::hybrid, 4, {base * 3.5, base * 3.25, base * 3});
      hybrid.processes = processes;
      data.points.push_back(hybrid);
    }
  }
  scaling::analyse(data);
  return data;
}

TEST(schema_round_trip, the_scaling_export_reads_back_as_it_was_written) {
  const scaling::scaling_data data = written_scaling();
  const report::compare::loaded_export read =
      report::compare::parse_saved_export(scaling::json_exporter()->text(data));
  ASSERT_TRUE(read.ok) << read.error;
  const report::compare::saved_export& s = read.data;
  EXPECT_EQ(s.kind, report::compare::export_kind::scaling);
  EXPECT_EQ(s.machine.started, data.machine.started);
  EXPECT_EQ(s.machine.host_name, data.machine.host_name);
  EXPECT_EQ(s.machine.cpu_count, data.machine.cpu_count);
  EXPECT_EQ(s.machine.mesa_version.value_or(""), data.configurations[0].gl.version);
  EXPECT_EQ(s.renderers, (std::vector<std::string>{data.configurations[0].gl.renderer,
                                                   data.configurations[1].gl.renderer}));
  ASSERT_TRUE(s.machine.mesa_environment.has_value());
  EXPECT_EQ(*s.machine.mesa_environment, *data.machine.mesa_environment);
  expect_same_node(s.machine.node, data.machine.node);
  ASSERT_EQ(s.points.size(), data.points.size());
  for (std::size_t i = 0; i < data.points.size(); ++i) {
    SCOPED_TRACE("point " + std::to_string(i + 1));
    const scaling::point& p = data.points[i];
    const scaling::configuration& c = data.configurations[p.config];
    const report::compare::saved_point& r = s.points[i];
    settings::configuration_settings as_run = c.settings;
    as_run.backend = c.backend;
    EXPECT_EQ(r.settings.key(), as_run.key());
    EXPECT_EQ(r.label, c.settings.environment_label());
    const std::string mode = scaling::mode_name(p.how);
    EXPECT_EQ(r.mode, p.how == scaling::mode::hybrid
                          ? mode + " " + std::to_string(p.processes) + "x" +
                                std::to_string(p.workers / p.processes)
                          : mode);
    EXPECT_EQ(r.workers, p.workers);
    EXPECT_NEAR(r.speedup, p.figures.speedup, 1e-6);  // written to a millionth
    ASSERT_EQ(r.images_per_second.size(), p.runs.size());
    for (std::size_t k = 0; k < p.runs.size(); ++k)
      EXPECT_NEAR(r.images_per_second[k], p.runs[k].images_per_second(), 1e-6);
  }
}

// --- The reader's key table against the writers.

using kept_member = std::pair<schema::part, std::string>;

// Every member of a written document that the reader keeps, by the part of
// the object it is in.
void collect_kept(const nlohmann::ordered_json& value, schema::part in,
                  std::set<kept_member>& seen) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      const schema::part is = schema::member_part(in, key);
      if (is == schema::part::dropped) continue;
      seen.insert({in, key});
      collect_kept(member, is, seen);
    }
  } else if (value.is_array()) {
    const schema::part holds = schema::element_part(in);
    if (holds == schema::part::dropped) return;
    for (const nlohmann::ordered_json& element : value) collect_kept(element, holds, seen);
  }
}

// A row of the table that no writer writes is a key misspelt on one side,
// or one that a writer renamed: the reader would find nothing there.
TEST(schema_round_trip, every_key_the_reader_keeps_is_one_that_a_writer_writes) {
  std::set<kept_member> seen;
  collect_kept(nlohmann::ordered_json::parse(report::json_exporter()->text(written_report())),
               schema::part::top, seen);
  collect_kept(nlohmann::ordered_json::parse(scaling::json_exporter()->text(written_scaling())),
               schema::part::top, seen);
  for (const schema::kept_key& k : schema::kept_keys) {
    // Read only from the exports of the release before, which wrote it.
    if (k.in == schema::part::device && std::string(k.name) == "spec") continue;
    EXPECT_EQ(seen.count({k.in, k.name}), 1u) << "\"" << k.name << "\" is written by no writer";
  }
}

}  // namespace
