#include "machine/machine_json.h"

#include <cmath>

namespace machine {

nlohmann::ordered_json load_json(bool known, const double (&load)[3]) {
  if (!known) return nullptr;
  nlohmann::ordered_json values = nlohmann::ordered_json::array();
  // The kernel gives them to hundredths: as read, they are as precise as
  // they are.
  for (double value : load)
    values.push_back(std::isfinite(value) ? nlohmann::ordered_json(value)
                                          : nlohmann::ordered_json(nullptr));
  return values;
}

nlohmann::ordered_json environment_json(const std::vector<variable>& environment) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const variable& v : environment) object[v.name] = v.value;
  return object;
}

}  // namespace machine
