/*
 * Turns the same device records into text for people or JSON for scripts. In both, an empty
 * context_problem means that the context's strings are shown, and a negative cuda_device means
 * that there is no CUDA index to show.
 */
#include "bench/device_list.h"

#include <nlohmann/json.hpp>

namespace bench {

std::string device_list_text(const std::vector<render::device_description>& devices) {
  if (devices.empty()) return "no EGL device\n";
  std::string text;
  for (const render::device_description& d : devices) {
    text += "device " + std::to_string(d.index) + ": nodes " + render::device_nodes(d) +
            (d.software ? "; software" : "; hardware");
    if (d.context_problem.empty())
      text += "; vendor " + d.vendor + "; renderer " + d.renderer + "; GL " + d.version;
    else
      text += "; no OpenGL context: " + d.context_problem;
    if (!d.pci_bus.empty()) text += "; PCI " + d.pci_bus;
    // 0 is a real CUDA index, so only a negative value leaves this part out.
    if (d.cuda_device >= 0) text += "; CUDA " + std::to_string(d.cuda_device);
    text += "\n";
  }
  return text;
}

std::string device_list_json(const std::vector<render::device_description>& devices) {
  using json = nlohmann::ordered_json;
  auto text_or_null = [](const std::string& s) { return s.empty() ? json(nullptr) : json(s); };
  // Made an array explicitly, so that no devices print as []; a default json value would print as
  // null.
  json list = json::array();
  for (const render::device_description& d : devices) {
    // Decides the three gl_ fields together: with a context problem they are null whatever the
    // strings hold, while an empty string from a working context stays "".
    const bool context = d.context_problem.empty();
    list.push_back({{"index", d.index},
                    {"primary_node", text_or_null(d.primary_node)},
                    {"render_node", text_or_null(d.render_node)},
                    {"software", d.software},
                    {"gl_vendor", context ? json(d.vendor) : json(nullptr)},
                    {"gl_renderer", context ? json(d.renderer) : json(nullptr)},
                    {"gl_version", context ? json(d.version) : json(nullptr)},
                    {"pci_bus", text_or_null(d.pci_bus)},
                    {"cuda_device", d.cuda_device >= 0 ? json(d.cuda_device) : json(nullptr)},
                    {"context_error", text_or_null(d.context_problem)}});
  }
  // A driver's strings need not be UTF-8: what is not is replaced, never
  // thrown over.
  return json({{"devices", list}}).dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace bench
