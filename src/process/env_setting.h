// One environment variable that a child process gets set on top of the
// environment of the program that starts it.
#pragma once

#include <string>

namespace process {

struct env_setting {
  std::string name, value;
  std::string text() const { return name + "=" + value; }
  bool operator==(const env_setting& other) const {
    return name == other.name && value == other.value;
  }
};

// A name that a shell would accept: letters, digits and '_', not starting
// with a digit.
bool valid_env_name(const std::string& name);

}  // namespace process
