/*
 * Passes a context's strings and its device between processes as three lines of text, and resolves
 * a device choice against the back end's list. probe_lines() and read_probe_lines() are the two
 * ends of one format, so the field order, the tab and the "-" placeholder must change in both
 * together.
 */
#include "render/gl_probe.h"

#include <vector>

namespace render {

namespace {

// The device line's fields, separated by tabs, which EGL's strings cannot
// hold (the back end makes every control character a '?'): "-" for no
// device, otherwise index, "software" or "hardware", primary node, render
// node and PCI bus, each "-" where there is none.
constexpr char field_separator = '\t';

std::string field(const std::string& value) { return value.empty() ? "-" : value; }
std::string unfield(const std::string& value) { return value == "-" ? "" : value; }

std::string device_line(const std::optional<device_description>& device) {
  if (!device) return "-";
  const std::string tab(1, field_separator);
  return std::to_string(device->index) + tab + (device->software ? "software" : "hardware") + tab +
         field(device->primary_node) + tab + field(device->render_node) + tab +
         field(device->pci_bus);
}

bool read_device_line(const std::string& line, std::optional<device_description>& device) {
  device.reset();
  if (line == "-") return true;
  // Starting with one empty field makes four tabs yield five fields, and keeps an empty last one.
  std::vector<std::string> fields(1);
  for (char c : line) {
    if (c == field_separator)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  // At most 18 digits, so the largest index, 999999999999999999, fits the 64-bit range and
  // stoull() cannot throw.
  if (fields.size() != 5 || fields[0].empty() || fields[0].size() > 18 ||
      fields[0].find_first_not_of("0123456789") != std::string::npos ||
      (fields[1] != "software" && fields[1] != "hardware"))
    return false;
  device_description d;
  d.index = std::stoull(fields[0]);
  d.software = fields[1] == "software";
  d.primary_node = unfield(fields[2]);
  d.render_node = unfield(fields[3]);
  d.pci_bus = unfield(fields[4]);
  device = d;
  return true;
}

}  // namespace

std::string probe_lines(const probe_report& report) {
  return report.gl.version + "\n" + report.gl.renderer + "\n" + device_line(report.device) + "\n";
}

bool read_probe_lines(const std::string& text, probe_report& report, std::size_t& rest) {
  std::size_t at = 0;
  std::string lines[3];
  for (std::string& line : lines) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    line = text.substr(at, end - at);
    at = end + 1;
  }
  // Parsed into a local first, so that report and rest stay untouched when any line is bad.
  probe_report read;
  read.gl.version = lines[0];
  read.gl.renderer = lines[1];
  if (!read_device_line(lines[2], read.device)) return false;
  report = read;
  // For "A\nB\n-\nxyz" this is 6, the position of x; with nothing after the third line it equals
  // text.size().
  rest = at;
  return true;
}

bool choose_device(backend& backend, const device_choice& choice,
                   std::optional<device_description>& found, failure& why) {
  found.reset();
  if (choice.chosen()) {
    std::vector<device_description> devices;
    std::size_t index = 0;
    if (!backend.list_devices(devices, why) || !find_device(choice, devices, index, why)) {
      why = "cannot render on EGL device " + choice.given + ": " + why;
      return false;
    }
    device_description d = devices[index];
    // The context's strings are the run's, not the listing's small context.
    d.vendor.clear();
    d.renderer.clear();
    d.version.clear();
    d.context_problem.clear();
    found = d;
  }
  // Reached without a choice too, so the back end is told either way. If it refuses a listed
  // device, found stays filled: callers must go by the result.
  return backend.use_device(choice, why);
}

}  // namespace render
