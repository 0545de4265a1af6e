/*
 * Turns a finished report_data into three complete documents: plain text, JSON and Markdown.
 * text_report, json_report and markdown_report each walk the configurations in order, number them
 * from 1 and put the document together from the small helpers, which return or append fragments.
 * The figures arrive computed; only the speed-up of a single run is divided out here. A figure
 * that is NaN reads "n/a" in text and Markdown and null in JSON, and a speed-up without usable
 * runs reads "undefined" in the first two. Nothing is printed or changed: the caller gets one
 * string.
 */
#include "report/format.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace report {

namespace {

// Infinity is not caught here and prints as "inf". JSON figures that may be undefined therefore go
// through json_number, which yields null for both.
std::string fixed(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Three decimals, where single runs are printed with two: a figure taken over several runs can
// fall between hundredths, as 0.455 does between 0.45 and 0.46. The NaN test comes first so that
// the result is "n/a" and not "n/a s".
std::string secs(double value) {
  return std::isnan(value) ? "n/a" : fixed(value, 3) + " s";
}

// Only exactly 1 takes the singular, so zero gives "0 runs".
std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The parameter is a plain pointer in spite of the 3, so the compiler does not check the length:
// the caller must pass at least three values.
std::string load_text(const double load[3]) {
  return fixed(load[0], 2) + ", " + fixed(load[1], 2) + ", " + fixed(load[2], 2);
}

// Configuration 1 always runs in the unchanged environment.
std::string mesa_version(const report_data& data) {
  // Without this test an empty report would read configs[0] out of bounds.
  if (data.configs.empty()) return "unknown";
  const mesa_info& m = data.configs[0].mesa;
  return m.ok ? m.version : "unknown (" + m.error + ")";
}

std::string renderer(const configuration& c) {
  return c.mesa.ok ? c.mesa.renderer : "unknown (" + c.mesa.error + ")";
}

// Sums the mismatches over the warm-up run and the counted runs and returns the rest of the
// "Images:" line, with one indented line per differing slot below it. Both results end in a
// newline, so text_report adds none.
std::string images_text(const configuration& c) {
  std::size_t bad_slots = 0, bad_runs = 0;
  std::string details;
  // Called for the warm-up first and then for the runs in order, which is also the order of the
  // detail lines. A run with three differing slots adds 3 to bad_slots but 1 to bad_runs.
  auto count = [&](const run_record& r) {
    bad_slots += r.mismatches.size();
    bad_runs += r.mismatches.empty() ? 0 : 1;
    for (const slot_mismatch& m : r.mismatches)
      details += "    " +
                 (r.number == 0 ? std::string("warm-up run")
                                : "run " + std::to_string(r.number)) +
                 ", slot " + std::to_string(m.slot) + ": " +
                 plural(m.pixels, "pixel differs", "pixels differ") + "\n";
  };
  count(c.warmup);
  for (const run_record& r : c.runs) count(r);
  // The warm-up is kept outside c.runs but its images are checked too: 10 counted runs make 11
  // here.
  const std::size_t all_runs = c.runs.size() + 1;
  if (bad_slots == 0)
    return "all " + std::to_string(image_slots) + " slots identical in all " +
           std::to_string(all_runs) + " runs (warm-up included)\n";
  // The verb follows the number of slot images, not of runs: "1 slot image in 1 of 11 runs
  // differs", "3 slot images in 1 of 11 runs differ".
  return "DIFFERENT: " + plural(bad_slots, "slot image", "slot images") +
         " in " + std::to_string(bad_runs) + " of " + std::to_string(all_runs) +
         (bad_slots == 1 ? " runs differs" : " runs differ") +
         " from the reference, slot 0 of the warm-up run\n" +
         details;
}

// The labels are padded by hand so that the values start after 26 columns. Count columns and not
// bytes when changing them, since "±", "σ" and "…" take several bytes in UTF-8 but one column.
void text_phase(std::ostringstream& o, const char* title, const phase_figures& f) {
  o << "  " << title << "\n"
    << "    Time (median):        " << secs(f.stats.median) << "\n"
    << "    Time (mean ± σ):      " << secs(f.stats.mean) << " ± "
    << secs(f.stats.stddev) << "\n"
    << "    Range (min … max):    " << secs(f.stats.min) << " … "
    << secs(f.stats.max) << "    " << plural(f.stats.count, "run", "runs")
    << "\n";
}

void text_ratio(std::ostringstream& o, const ratio_figures& f) {
  o << "  Speed-up (single-thread time / multithreaded time, per run)\n";
  // A count of zero means that no run gave a usable ratio; one "undefined" then stands for all the
  // rows.
  if (f.stats.count == 0) {
    o << "    Ratio:                undefined\n";
    return;
  }
  o << "    Ratio (median):       " << fixed(f.stats.median, 2) << "\n"
    << "    Ratio (mean ± σ):     " << fixed(f.stats.mean, 2) << " ± "
    << fixed(f.stats.stddev, 2) << "\n"
    << "    Range (min … max):    " << fixed(f.stats.min, 2) << " … "
    << fixed(f.stats.max, 2) << "    " << plural(f.stats.count, "run", "runs")
    << "\n";
}

// The closing brace must stay the last character: json_phase and json_ratio cut it off to add
// members of their own.
std::string json_summary(const summary& s) {
  return "{\"median\": " + json_number(s.median) +
         ", \"mean\": " + json_number(s.mean) +
         ", \"stddev\": " + json_number(s.stddev) +
         ", \"min\": " + json_number(s.min) + ", \"max\": " + json_number(s.max) +
         ", \"count\": " + std::to_string(s.count) + "}";
}

std::string json_ints(const std::vector<int>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i)
    text += (i ? ", " : "") + std::to_string(values[i]);
  return text + "]";
}

// The indent is that of the line on which the key stands: items go two spaces deeper and the
// closing bracket returns to it. The first line gets no indent because it continues the key's
// line.
std::string json_strings(const std::vector<std::string>& values,
                         const std::string& indent) {
  if (values.empty()) return "[]";
  std::string text = "[\n";
  for (std::size_t i = 0; i < values.size(); ++i)
    text += indent + "  " + json_string(values[i]) +
            (i + 1 < values.size() ? ",\n" : "\n");
  return text + indent + "]";
}

std::string json_phase(const phase_figures& f) {
  const std::string s = json_summary(f.stats);
  // Drops the closing brace of the summary, so that the phase's own members join the same object
  // instead of a nested one.
  return s.substr(0, s.size() - 1) +
         ", \"relative_stddev\": " + json_number(f.spread) +
         ", \"outlier_runs\": " + json_ints(f.outlier_runs) + "}";
}

std::string json_ratio(const ratio_figures& f) {
  const std::string s = json_summary(f.stats);
  return s.substr(0, s.size() - 1) +
         ", \"undefined_runs\": " + json_ints(f.undefined_runs) + "}";
}

// Used for the warm-up, whose number is 0, as well as for the counted runs. The times are written
// with fixed() to keep both decimals, 0.90 and not 0.9; it would write "n/a" for NaN, which is not
// JSON, so both must be numbers. The speed-up is null where the multithreaded time is zero
// centiseconds, which avoids a division by zero.
std::string json_run(const run_record& r) {
  std::string text = "{\"run\": " + std::to_string(r.number) +
                     ", \"single_seconds\": " +
                     fixed(r.times.single_seconds(), 2) +
                     ", \"multithreaded_seconds\": " +
                     fixed(r.times.threaded_seconds(), 2) + ", \"speedup\": " +
                     (r.times.threaded_centis > 0
                          ? json_number(r.times.single_seconds() /
                                        r.times.threaded_seconds())
                          : "null") +
                     ", \"images_identical\": " +
                     (r.mismatches.empty() ? "true" : "false") +
                     ", \"mismatches\": [";
  for (std::size_t i = 0; i < r.mismatches.size(); ++i)
    text += std::string(i ? ", " : "") + "{\"slot\": " +
            std::to_string(r.mismatches[i].slot) +
            ", \"pixels\": " + std::to_string(r.mismatches[i].pixels) + "}";
  return text + "]}";
}

// One row of the table of runs, in the column order of the header that markdown_report writes.
// With 0.45 s and 0.20 s the speed-up cell reads 2.25; with a multithreaded time of 0.00 s it
// reads "undefined".
std::string md_run(const run_record& r) {
  std::string images;
  if (r.mismatches.empty()) {
    images = "identical";
  } else {
    // An empty string marks the first entry, so the comma goes only between entries: "slot 1: 3
    // pixels differ, slot 2: 8 pixels differ".
    for (const slot_mismatch& m : r.mismatches)
      images += (images.empty() ? "" : ", ") + std::string("slot ") +
                std::to_string(m.slot) + ": " +
                plural(m.pixels, "pixel", "pixels") + " differ";
  }
  return "| " + (r.number == 0 ? std::string("warm-up") : std::to_string(r.number)) +
         " | " + fixed(r.times.single_seconds(), 2) + " s | " +
         fixed(r.times.threaded_seconds(), 2) + " s | " +
         (r.times.threaded_centis > 0
              ? fixed(r.times.single_seconds() / r.times.threaded_seconds(), 2)
              : std::string("undefined")) +
         " | " + images + " |\n";
}

std::string md_phase_row(const char* name, const phase_figures& f) {
  return std::string("| ") + name + " | " + secs(f.stats.median) + " | " +
         secs(f.stats.mean) + " ± " + secs(f.stats.stddev) + " | " +
         secs(f.stats.min) + " … " + secs(f.stats.max) + " | " +
         std::to_string(f.stats.count) + " |\n";
}

std::string md_ratio_row(const ratio_figures& f) {
  // The two blank cells stand for mean and range, so that the row keeps the five columns of the
  // phase rows.
  if (f.stats.count == 0) return "| Speed-up | undefined | | | 0 |\n";
  return "| Speed-up | " + fixed(f.stats.median, 2) + " | " +
         fixed(f.stats.mean, 2) + " ± " + fixed(f.stats.stddev, 2) + " | " +
         fixed(f.stats.min, 2) + " … " + fixed(f.stats.max, 2) + " | " +
         std::to_string(f.stats.count) + " |\n";
}

// Shared by the text and Markdown reports. With a single configuration there is nothing to
// interleave, so that part is left out.
std::string settings_line(const report_data& data) {
  return std::to_string(data.runs) +
         " per configuration, after one warm-up run each" +
         (data.configs.size() > 1 ? ", configurations interleaved run by run"
                                  : "");
}

}  // namespace

std::string json_string(const std::string& text) {
  std::string out = "\"";
  // The bytes are read as unsigned: where char is signed, those of a UTF-8 sequence would be
  // negative, pass the test below 0x20 and be escaped as control characters. As it is, bytes from
  // 0x80 up are copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // The escape takes six characters and the terminator, so 8 bytes are enough. The value
          // is at most 0x7f here and fits the four hex digits.
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// JSON has no NaN or infinity, hence null. Six significant digits are kept, so 1234567 becomes
// 1.23457e+06, which is still a valid JSON number. The decimal point follows the C locale: a
// numeric locale with a comma would break the output.
std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// An unescaped "|" would end the cell and a line break would end the row, so the first gets a
// backslash and the second becomes a space. The backslash itself is escaped as well, or it would
// act on the character after it.
std::string markdown_cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|' || c == '\\' || c == '`' || c == '*') {
      out += '\\';
      out += c;
    } else if (c == '\n' || c == '\r') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string text_report(const report_data& data) {
  std::ostringstream o;
  o << "Benchmark:   " << data.bench_path << "\n"
    << "Runs:        " << settings_line(data) << "\n"
    << "CPUs:        " << data.cpu_count;
  if (data.load_known) o << " (load average " << load_text(data.load_start) << ")";
  o << "\n"
    << "Mesa:        " << mesa_version(data) << "\n";

  for (std::size_t k = 0; k < data.configs.size(); ++k) {
    const configuration& c = data.configs[k];
    o << "\nConfiguration " << k + 1 << ": "
      << (c.env.empty() ? "unchanged environment" : c.label);
    // The test also guards env[0], the one variable whose earlier value is shown. An inherited but
    // empty value reads "(was NAME=)", which stays distinct from "(was unset)".
    if (!c.env.empty())
      o << (c.inherited_set ? " (was " + c.env[0].name + "=" + c.inherited_value + ")"
                            : std::string(" (was unset)"));
    o << "\n"
      << "  Renderer:             " << renderer(c) << "\n"
      << "  Warm-up run:          " << fixed(c.warmup.times.single_seconds(), 2)
      << " s single-thread, " << fixed(c.warmup.times.threaded_seconds(), 2)
      << " s multithreaded (not in the figures)\n";
    text_phase(o, "Single thread", c.single);
    text_phase(o, "Multithreaded", c.threaded);
    text_ratio(o, c.speedup);
    o << "  Images:               " << images_text(c);
    for (const std::string& w : c.warnings) o << "  Warning: " << w << "\n";
    for (const std::string& n : c.notes) o << "  Note: " << n << "\n";
  }

  // With one configuration there is nothing to compare, and the table would only repeat the
  // medians above.
  if (data.configs.size() > 1) {
    o << "\nSummary: medians; \"× 1\" is the median of the per-round ratios "
         "to configuration 1\n";
    char line[512];
    std::snprintf(line, sizeof line, "  %-3s %-28s %10s %7s %14s %7s %9s\n", "#",
                  "configuration", "single", "× 1", "multithreaded", "× 1",
                  "speed-up");
    // "×" is two bytes wide in UTF-8 but one column on the screen, hence
    // the header's ratio fields are one byte wider than the rows'.
    o << line;
    for (std::size_t k = 0; k < data.configs.size(); ++k) {
      const configuration& c = data.configs[k];
      const std::string name = c.env.empty() ? "unchanged environment" : c.label;
      // The temporary strings behind the c_str() calls live until the end of this full expression,
      // so the pointers are valid during the call; do not store them in variables first. The width
      // of 28 pads but does not cut, so a longer label moves the rest of its row to the right.
      std::snprintf(line, sizeof line,
                    "  %-3zu %-28s %10s %6s %14s %6s %9s\n", k + 1,
                    name.c_str(), secs(c.single.stats.median).c_str(),
                    fixed(c.single_vs_first.stats.median, 2).c_str(),
                    secs(c.threaded.stats.median).c_str(),
                    fixed(c.threaded_vs_first.stats.median, 2).c_str(),
                    c.speedup.stats.count == 0
                        ? "undefined"
                        : fixed(c.speedup.stats.median, 2).c_str());
      o << line;
    }
  }
  if (data.load_known) o << "\nLoad average at the end: " << load_text(data.load_end) << "\n";
  return o.str();
}

namespace {

// A load-average triple as a JSON array, or null where it could not be read.
std::string json_load(const report_data& data, const double (&load)[3]) {
  if (!data.load_known) return "null";
  return "[" + json_number(load[0]) + ", " + json_number(load[1]) + ", " +
         json_number(load[2]) + "]";
}

}  // namespace

// Writes the JSON by hand, so every string value has to go through json_string and every figure
// that may be undefined through json_number. Commas are put before each array element but the
// first, which keeps empty lists valid. An unknown Mesa version or renderer is null here, without
// the error text that the other two formats show.
std::string json_report(const report_data& data) {
  std::ostringstream o;
  o << "{\n"
    << "  \"program\": \"offscreen-bench-report\",\n"
    << "  \"started\": " << json_string(data.started_utc) << ",\n"
    << "  \"benchmark\": " << json_string(data.bench_path) << ",\n"
    << "  \"runs_per_configuration\": " << data.runs << ",\n"
    << "  \"warmup_runs_per_configuration\": 1,\n"
    << "  \"interleaved\": true,\n"
    << "  \"cpu_count\": " << data.cpu_count << ",\n"
    << "  \"load_average_start\": " << json_load(data, data.load_start) << ",\n"
    << "  \"load_average_end\": " << json_load(data, data.load_end) << ",\n"
    << "  \"mesa_version\": "
    << (!data.configs.empty() && data.configs[0].mesa.ok
            ? json_string(data.configs[0].mesa.version)
            : "null")
    << ",\n"
    << "  \"resolution_seconds\": " << json_number(resolution_seconds) << ",\n"
    << "  \"rules\": {\n"
    << "    \"spread_warning_above_relative_stddev\": " << json_number(spread_limit) << ",\n"
    << "    \"outlier\": " << json_string(
           "|t - median| > " + fixed(outlier_limit, 0) + " * max(" +
           fixed(mad_to_sigma, 4) + " * MAD, " + fixed(resolution_seconds, 2) +
           " s)") << ",\n"
    << "    \"outlier_min_runs\": " << outlier_min_runs << "\n"
    << "  },\n"
    << "  \"images_agree\": " << (data.images_agree() ? "true" : "false") << ",\n"
    << "  \"configurations\": [";
  for (std::size_t k = 0; k < data.configs.size(); ++k) {
    const configuration& c = data.configs[k];
    o << (k ? ",\n" : "\n") << "    {\n"
      << "      \"number\": " << k + 1 << ",\n"
      << "      \"label\": " << json_string(c.label) << ",\n"
      << "      \"environment\": {";
    for (std::size_t i = 0; i < c.env.size(); ++i)
      o << (i ? ", " : "") << json_string(c.env[i].name) << ": "
        << json_string(c.env[i].value);
    o << "},\n";
    // Three cases stay distinct: no key in the unchanged environment, null where the variable was
    // not set before, and a string, possibly empty, where it was.
    if (!c.env.empty())
      o << "      \"inherited_value\": "
        << (c.inherited_set ? json_string(c.inherited_value) : "null") << ",\n";
    o << "      \"gl_version\": " << (c.mesa.ok ? json_string(c.mesa.version) : "null")
      << ",\n"
      << "      \"gl_renderer\": " << (c.mesa.ok ? json_string(c.mesa.renderer) : "null")
      << ",\n"
      << "      \"warmup\": " << json_run(c.warmup) << ",\n"
      << "      \"runs\": [";
    for (std::size_t i = 0; i < c.runs.size(); ++i)
      o << (i ? ",\n" : "\n") << "        " << json_run(c.runs[i]);
    o << "\n      ],\n"
      << "      \"single\": " << json_phase(c.single) << ",\n"
      << "      \"multithreaded\": " << json_phase(c.threaded) << ",\n"
      << "      \"speedup\": " << json_ratio(c.speedup) << ",\n"
      << "      \"single_ratio_to_first\": " << json_ratio(c.single_vs_first) << ",\n"
      << "      \"multithreaded_ratio_to_first\": " << json_ratio(c.threaded_vs_first)
      << ",\n"
      << "      \"pixels_differing_from_first\": " << c.pixels_differing_from_first
      << ",\n"
      << "      \"warnings\": " << json_strings(c.warnings, "      ") << ",\n"
      << "      \"notes\": " << json_strings(c.notes, "      ") << "\n"
      << "    }";
  }
  o << "\n  ]\n}\n";
  return o.str();
}

// Gives the overall facts, a summary table with one row per configuration, and then a section for
// each with its figures, findings and runs. Text from outside, such as paths, labels and renderer
// names, passes through markdown_cell.
std::string markdown_report(const report_data& data) {
  std::ostringstream o;
  o << "# offscreen-bench report\n\n"
    << "- Started: " << markdown_cell(data.started_utc) << "\n"
    << "- Benchmark: " << markdown_cell(data.bench_path) << "\n"
    << "- Runs: " << settings_line(data) << "\n"
    << "- CPUs: " << data.cpu_count << "\n";
  if (data.load_known)
    o << "- Load average: " << load_text(data.load_start) << " at the start, "
      << load_text(data.load_end) << " at the end\n";
  o << "- Mesa: " << markdown_cell(mesa_version(data)) << "\n"
    << "- Images: "
    << (data.images_agree() ? "every run's four slots identical, and identical "
                              "to the configuration's first run"
                            : "**some images differ** (see below)")
    << "\n";

  o << "\n## Summary\n\n"
    << "Medians; \"× 1\" is the median of the per-round ratios to configuration "
       "1, and the speed-up the median of the per-run ratios single-thread / "
       "multithreaded.\n\n"
    << "| # | Configuration | Renderer | Single thread | × 1 | Multithreaded | × 1 "
       "| Speed-up |\n"
    << "|---|---|---|---|---|---|---|---|\n";
  // Each row must fill the eight columns of the header above; a cell added to one has to be added
  // to the header and its separator line too.
  for (std::size_t k = 0; k < data.configs.size(); ++k) {
    const configuration& c = data.configs[k];
    o << "| " << k + 1 << " | "
      << markdown_cell(c.env.empty() ? "unchanged environment" : c.label) << " | "
      << markdown_cell(renderer(c)) << " | " << secs(c.single.stats.median)
      << " | " << fixed(c.single_vs_first.stats.median, 2) << " | "
      << secs(c.threaded.stats.median) << " | "
      << fixed(c.threaded_vs_first.stats.median, 2) << " | "
      << (c.speedup.stats.count == 0 ? "undefined"
                                     : fixed(c.speedup.stats.median, 2))
      << " |\n";
  }

  for (std::size_t k = 0; k < data.configs.size(); ++k) {
    const configuration& c = data.configs[k];
    o << "\n## Configuration " << k + 1 << ": "
      << markdown_cell(c.env.empty() ? "unchanged environment" : c.label) << "\n\n"
      << "| | Median | Mean ± σ | Min … max | Runs |\n"
      << "|---|---|---|---|---|\n"
      << md_phase_row("Single thread", c.single)
      << md_phase_row("Multithreaded", c.threaded) << md_ratio_row(c.speedup)
      << "\n";
    for (const std::string& w : c.warnings) o << "- Warning: " << w << "\n";
    for (const std::string& n : c.notes) o << "- Note: " << n << "\n";
    // The blank line ends the list; without it the table header could be read as a continuation of
    // the last item. When there is no list, the blank line after the figures already separates the
    // two tables.
    if (!c.warnings.empty() || !c.notes.empty()) o << "\n";
    o << "| Run | Single thread | Multithreaded | Speed-up | Images |\n"
      << "|---|---|---|---|---|\n"
      << md_run(c.warmup);
    // The warm-up row comes first, so the table has one row more than the number of counted runs.
    for (const run_record& r : c.runs) o << md_run(r);
  }
  return o.str();
}

}  // namespace report
