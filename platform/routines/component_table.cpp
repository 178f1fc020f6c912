#include "component_table.h"

#include <strings.h>

namespace qvr {

namespace {
const ComponentData kComponents[] = {
    {"WATER", 18.01528},   {"TOLUENE", 92.13842}, {"NITROGEN", 28.0134}, {"N2", 28.0134},
    {"AIR", 28.9647},      {"METHANE", 16.04246}, {"ETHANOL", 46.06844}, {"BENZENE", 78.11184},
};
}  // namespace

const ComponentData* FindComponent(const char* name) {
  if (!name) return nullptr;
  for (const ComponentData& c : kComponents)
    if (strcasecmp(c.name, name) == 0) return &c;
  return nullptr;
}

}  // namespace qvr
