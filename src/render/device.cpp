/*
 * Turns the user's text for a device into a choice, matches that choice against a list of EGL
 * devices, and words the results. parse_device() looks only at the text, so whether the device
 * exists shows up first in find_device(). The text functions build on one another, which keeps a
 * device's nodes worded alike in lists, errors and reports.
 */
#include "render/device.h"

#include <sys/stat.h>

#include <limits>

namespace render {

bool parse_device(const std::string& given, device_choice& choice, std::string& why) {
  choice = device_choice{};
  choice.given = given;
  if (given == "software") {
    choice.by = device_choice::way::software;
    return true;
  }
  // Digits are tested before the slash, so "12" is an index while "./12" is a node path.
  if (!given.empty() && given.find_first_not_of("0123456789") == std::string::npos) {
    constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
    std::size_t index = 0;
    for (const char digit : given) {
      const std::size_t value = static_cast<std::size_t>(digit - '0');
      // Tests for overflow before multiplying. If largest were 255, index 25 with digit 5 gives
      // 255, as 25 is not above (255 - 5) / 10 = 25; with digit 6 the bound drops to 24 and the
      // index sticks at 255. Once there, it stays there for all further digits.
      index = index > (largest - value) / 10 ? largest : index * 10 + value;
    }
    choice.by = device_choice::way::index;
    choice.index = index;
    return true;
  }
  if (given.find('/') != std::string::npos) {
    choice.by = device_choice::way::node;
    choice.node = given;
    return true;
  }
  why = given.empty() ? "option '--device' needs a value (an index, a DRM node or 'software')"
                      : "option '--device': '" + given +
                            "' is not an EGL device index, a DRM node path or 'software'";
  // Drops the text stored at the top, so a failed parse leaves the choice as if no device had been
  // named.
  choice = device_choice{};
  return false;
}

std::string device_nodes(const device_description& device) {
  std::string nodes = device.primary_node;
  if (!nodes.empty() && !device.render_node.empty()) nodes += " ";
  nodes += device.render_node;
  return nodes.empty() ? "-" : nodes;
}

std::string device_summary(const device_description& device) {
  return std::to_string(device.index) + (device.software ? " software" : " hardware") + ", nodes " +
         device_nodes(device);
}

std::string device_found_text(const device_description& device) {
  return "EGL device " + std::to_string(device.index) + " (" +
         (device.software ? "software" : "hardware") + ", nodes " + device_nodes(device) +
         (device.pci_bus.empty() ? "" : ", PCI " + device.pci_bus) + ")";
}

std::string chosen_device_text(const std::string& given,
                               const std::optional<device_description>& found) {
  return found ? given + ": " + device_found_text(*found) : given;
}

std::string devices_listed(const std::vector<device_description>& devices) {
  if (devices.empty()) return " (the EGL lists no device)";
  std::string text;
  for (const device_description& device : devices)
    text += (text.empty() ? " (EGL devices: " : "; ") + device_summary(device);
  return text + ")";
}

namespace {

// The same node: the same path, or the same character device however it is
// reached (a link in /dev/dri/by-path, a node made elsewhere). Only stat():
// the node is never opened, whatever the path names.
bool same_node(const std::string& wanted, const std::string& node) {
  // An empty node means the device has none, so it must not match even an empty wanted path.
  if (node.empty()) return false;
  if (wanted == node) return true;
  // stat() follows links, so a link and its target give the same st_rdev. Both must be character
  // devices, since for other file types that number does not identify a device.
  struct stat a, b;
  return stat(wanted.c_str(), &a) == 0 && stat(node.c_str(), &b) == 0 && S_ISCHR(a.st_mode) &&
         S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

}  // namespace

bool find_device(const device_choice& choice, const std::vector<device_description>& devices,
                 std::size_t& index, std::string& why) {
  // The first match in list order wins, which matters for "software" if several devices qualify.
  // The result is the device's own index field, not its position in the list. A choice of
  // way::platform matches nothing.
  for (const device_description& device : devices) {
    const bool found =
        (choice.by == device_choice::way::index && device.index == choice.index) ||
        (choice.by == device_choice::way::software && device.software) ||
        (choice.by == device_choice::way::node && (same_node(choice.node, device.render_node) ||
                                                   same_node(choice.node, device.primary_node)));
    if (found) {
      index = device.index;
      return true;
    }
  }
  // Returns early because devices_listed() would say the same thing again in brackets.
  if (devices.empty()) {
    why = "the EGL lists no device";
    return false;
  }
  switch (choice.by) {
    case device_choice::way::index: why = "the EGL lists no device of that index"; break;
    case device_choice::way::node: why = "no EGL device has this DRM node"; break;
    case device_choice::way::software: why = "no EGL device is Mesa's software device"; break;
    case device_choice::way::platform: why = "no device was chosen"; break;
  }
  why += devices_listed(devices);
  return false;
}

}  // namespace render
