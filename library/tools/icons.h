// The block icons of the model package: a name and a drawing script each.
#pragma once
#include <string>
#include <vector>

namespace qvgen {
struct Icon {
  std::string name;
  std::string script;  // lines end with LF
};
// "System", "Block", "V-Drum1", "V-Drum2", "H-Drum", "Furnace", "Heater", in that order.
std::vector<Icon> Icons();
}  // namespace qvgen
