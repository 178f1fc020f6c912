#include "component_table.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

namespace qvr {

namespace {
// Antoine constants for bar and K; normal boiling points, critical temperatures and heats of
// vaporization at the normal boiling point as measured (NIST Chemistry WebBook). Air, a mixture,
// takes its bubble point at 1.01325 bar (78.8 K) and its critical temperature (132.6 K); its
// equation runs through both, the second at air's critical pressure of 37.85 bar, with nitrogen's
// C (A and B follow; B comes out within 0.05% of nitrogen's: the curve is nitrogen's at 0.88 of its
// pressure). It boils at 78.80 K, where air's Watson law is anchored.
const ComponentData kComponents[] = {
    // name       M          A         B         C        cpV    dH(Tb)   Tb      Tc       rhoL
    {"WATER", 18.01528, 5.08354, 1663.125, -45.622, 33.6, 40660.0, 373.12, 647.10, 55.3},
    {"TOLUENE", 92.13842, 4.14157, 1377.578, -50.507, 103.6, 33180.0, 383.75, 591.75, 9.4},
    {"NITROGEN", 28.0134, 3.7362, 264.651, -6.788, 29.1, 5570.0, 77.35, 126.19, 28.9},
    {"N2", 28.0134, 3.7362, 264.651, -6.788, 29.1, 5570.0, 77.35, 126.19, 28.9},
    {"AIR", 28.9647, 3.6827, 264.785, -6.788, 29.1, 5600.0, 78.8, 132.6, 30.3},
    {"METHANE", 16.04246, 3.9895, 443.028, -0.49, 35.7, 8190.0, 111.65, 190.56, 26.4},
    {"ETHANOL", 46.06844, 5.24677, 1598.673, -46.424, 65.6, 38560.0, 351.44, 513.9, 17.1},
    {"BENZENE", 78.11184, 4.01814, 1203.835, -53.226, 82.4, 30720.0, 353.24, 562.05, 11.2},
};
}  // namespace

const ComponentData* FindComponent(const char* name) {
  if (!name) return nullptr;
  for (const ComponentData& c : kComponents)
    if (strcasecmp(c.name, name) == 0) return &c;
  return nullptr;
}

void ComponentNames(char* out, std::size_t size) {
  std::size_t at = 0;
  if (size > 0) out[0] = '\0';
  for (const ComponentData& c : kComponents) {
    if (at + 1 >= size) break;
    const int n = std::snprintf(out + at, size - at, "%s%s", at == 0 ? "" : ", ", c.name);
    at = std::min(size - 1, at + static_cast<std::size_t>(n));
  }
}

}  // namespace qvr
