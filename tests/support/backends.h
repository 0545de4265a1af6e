// Test support: the back ends that were built, as test parameters.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "render/backend_list.h"

// The programs' own list, which the build made.
using render::backend_built;
using render::built_backends;

// Whether GL on Vulkan must render here: a test that finds no zink fails
// instead of skipping where OFFSCREEN_REQUIRE_ZINK=1 says so (CI's sid tree,
// which installs lavapipe).
inline bool zink_required() {
  const char* required = std::getenv("OFFSCREEN_REQUIRE_ZINK");
  return required != nullptr && std::string(required) == "1";
}

// A test-name suffix for a parameter that is a back end's name.
struct backend_name {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param;
  }
};

// One case of a table (a struct with a `name`) on one back end, as a test
// parameter.
template <typename Case>
struct case_on_backend {
  std::string backend;
  const Case* c;
};

template <typename Case>
std::ostream& operator<<(std::ostream& out, const case_on_backend<Case>& p) {
  return out << p.c->name << " with " << p.backend;
}

// Every case of the table on every back end that was built.
template <typename Case, std::size_t N>
std::vector<case_on_backend<Case>> on_every_backend(const Case (&cases)[N]) {
  std::vector<case_on_backend<Case>> params;
  for (const std::string& backend : built_backends())
    for (const Case& c : cases) params.push_back({backend, &c});
  return params;
}

// Every case of the table on each back end that was built and that the case
// applies to: its `backend` names the one it applies to, or is "" for every
// one.
template <typename Case, std::size_t N>
std::vector<case_on_backend<Case>> on_its_backends(const Case (&cases)[N]) {
  std::vector<case_on_backend<Case>> params;
  for (const case_on_backend<Case>& p : on_every_backend(cases))
    if (*p.c->backend == '\0' || p.backend == p.c->backend) params.push_back(p);
  return params;
}

// A test-name suffix for such a parameter: "egl_CaseName".
struct backend_and_case_name {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param.backend + "_" + info.param.c->name;
  }
};
