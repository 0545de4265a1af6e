/*
 * Flattens a chosen device and its lookup result into one JSON object, whose keys keep the order
 * written here because ordered_json preserves insertion order.
 */
#include "render/device_json.h"

namespace render {

namespace {

using json = nlohmann::ordered_json;

json optional_text(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

}  // namespace

json chosen_device_json(const std::optional<std::string>& given,
                        const std::optional<device_description>& found) {
  if (!given) return nullptr;
  // With a name given but no device found, the object still has all its keys.
  const device_description* d = found ? &*found : nullptr;
  return {{"given", *given},
          {"index", d ? json(d->index) : json(nullptr)},
          {"software", d ? json(d->software) : json(nullptr)},
          {"primary_node", d ? optional_text(d->primary_node) : json(nullptr)},
          {"render_node", d ? optional_text(d->render_node) : json(nullptr)},
          {"pci_bus", d ? optional_text(d->pci_bus) : json(nullptr)}};
}

}  // namespace render
