// EGL devices: which one a run renders on, as the user names it, and what
// the EGL says of each one.
//
// A device is named by its index in EGL's device list, by one of its DRM
// nodes (render or primary, or a link to one such as
// /dev/dri/by-path/pci-...-render), or as "software", Mesa's software
// device. No choice at all keeps the back end's own platform.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace render {

struct device_choice {
  enum class way { platform, index, node, software };
  way by = way::platform;  // platform: no device chosen
  std::size_t index = 0;   // by index
  std::string node;        // by node: the path as given
  std::string given;       // as the user wrote it, for messages

  bool chosen() const { return by != way::platform; }
};

// Reads DEVICE: "software", an index (decimal digits), or a node path (any
// text with a '/'). False, with why set, for an empty or malformed DEVICE.
// An index too large for any list is kept as the largest one, so that it
// fails as out of range with the devices listed.
bool parse_device(const std::string& given, device_choice& choice, std::string& why);

// One EGL device as the EGL describes it, and what a small OpenGL context
// reports there.
struct device_description {
  std::size_t index = 0;
  bool software = false;     // EGL_MESA_device_software
  std::string primary_node;  // EGL_EXT_device_drm; "" where none
  std::string render_node;   // EGL_EXT_device_drm_render_node; "" where none
  std::string pci_bus;       // the kernel's PCI address of the node's device, or ""
  int cuda_device = -1;      // EGL_NV_device_cuda; -1 where not exposed
  // GL_VENDOR, GL_RENDERER and GL_VERSION of a small compatibility context;
  // empty, with context_problem set, where none could be had.
  std::string vendor, renderer, version;
  std::string context_problem;
};

// Its DRM nodes, primary first, separated by a space: "-" where it has none.
std::string device_nodes(const device_description& device);

// "0 software, nodes -", "1 hardware, nodes /dev/dri/card1 /dev/dri/renderD129".
std::string device_summary(const device_description& device);

// Where a run rendered, as every output names it: "EGL device 0 (software,
// nodes -)", "EGL device 1 (hardware, nodes /dev/dri/card1
// /dev/dri/renderD129, PCI 0000:65:00.0)".
std::string device_found_text(const device_description& device);

// A device as a configuration names it and where it was found:
// "software: EGL device 0 (software, nodes -)", or the DEVICE alone where it
// was not found.
std::string chosen_device_text(const std::string& given,
                               const std::optional<device_description>& found);

// Finds the chosen device in the list; false, with why set, when it is not
// there ("the EGL lists no device of that index (EGL devices: 0 software,
// nodes -)").
bool find_device(const device_choice& choice, const std::vector<device_description>& devices,
                 std::size_t& index, std::string& why);

// " (EGL devices: 0 software, nodes -; 1 ...)", or " (the EGL lists no
// device)": the list that every message about a choice ends with.
std::string devices_listed(const std::vector<device_description>& devices);

}  // namespace render
