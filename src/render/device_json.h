// A configuration's EGL device as the commands' JSON exports give it, in one
// shape for every command.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "render/device.h"

namespace render {

// null without a DEVICE; otherwise {"given", "index", "software",
// "primary_node", "render_node", "pci_bus"}: the DEVICE as given, and where
// the device was found, each null where it was not found or has no such
// thing.
nlohmann::ordered_json chosen_device_json(const std::optional<std::string>& given,
                                          const std::optional<device_description>& found);

}  // namespace render
