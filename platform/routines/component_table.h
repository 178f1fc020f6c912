// The built-in component data of the property routines, found by name ignoring case.
#pragma once

namespace qvr {

struct ComponentData {
  const char* name;
  double molarWeight;  // kg/kmol
};

// The component of that name, or null.
const ComponentData* FindComponent(const char* name);

}  // namespace qvr
