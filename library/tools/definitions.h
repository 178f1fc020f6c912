// The definitions of the library's own types, procedures, ports and models, written from the
// library's own tables and classes in a simple declarative text:
//   MODEL Tarvo3 "Model TARVO3\tV12"
//     MEMBER T variable QV_TEMPERATURE "Temperature"
//   END
// They are what the script table carries, enciphered, as its definition entries.
#pragma once
#include <string>
#include <vector>

namespace qvgen {

enum class DefinitionKind { Type, Procedure, Port, Model };

struct DefinitionEntry {
  DefinitionKind kind;
  const char* name;  // the entry's name as the table lists it
};

// The 120 entries in table order: 67 types, 41 procedures, 8 ports, 4 models.
const std::vector<DefinitionEntry>& DefinitionEntries();

// The definition text of one entry; empty when the library has no such class.
std::string DefinitionText(const DefinitionEntry& entry);

}  // namespace qvgen
