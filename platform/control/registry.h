#pragma once
// Each area of the control surface registers its functions here at load; the module entry
// exports all of them.
#include <node_api.h>

#include <initializer_list>
#include <vector>

namespace panevo::control {

struct ControlFunction {
  const char* name;
  napi_callback callback;
};

std::vector<ControlFunction>& Functions();

struct Registrar {
  Registrar(std::initializer_list<ControlFunction> functions) {
    for (const auto& f : functions) Functions().push_back(f);
  }
};

}  // namespace panevo::control
