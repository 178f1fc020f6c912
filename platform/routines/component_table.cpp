#include "component_table.h"

#include <strings.h>

namespace qvr {

namespace {
// Antoine constants for bar and K; air takes nitrogen's vapour pressure.
const ComponentData kComponents[] = {
    {"WATER", 18.01528, 5.08354, 1663.125, -45.622, 33.6, 75.3, 40660.0, 55.3},
    {"TOLUENE", 92.13842, 4.14157, 1377.578, -50.507, 103.6, 157.3, 33180.0, 9.4},
    {"NITROGEN", 28.0134, 3.7362, 264.651, -6.788, 29.1, 56.0, 5570.0, 28.9},
    {"N2", 28.0134, 3.7362, 264.651, -6.788, 29.1, 56.0, 5570.0, 28.9},
    {"AIR", 28.9647, 3.7362, 264.651, -6.788, 29.1, 56.0, 5600.0, 30.3},
    {"METHANE", 16.04246, 3.9895, 443.028, -0.49, 35.7, 55.0, 8190.0, 26.4},
    {"ETHANOL", 46.06844, 5.24677, 1598.673, -46.424, 65.6, 112.3, 38560.0, 17.1},
    {"BENZENE", 78.11184, 4.01814, 1203.835, -53.226, 82.4, 136.0, 30720.0, 11.2},
};
}  // namespace

const ComponentData* FindComponent(const char* name) {
  if (!name) return nullptr;
  for (const ComponentData& c : kComponents)
    if (strcasecmp(c.name, name) == 0) return &c;
  return nullptr;
}

}  // namespace qvr
