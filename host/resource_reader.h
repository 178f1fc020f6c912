// Reads the resources of a model library from its file, without loading it: they sit in the ELF
// section that library/resource_section.h describes. The file is read once, into memory.
#pragma once
#include <string>
#include <vector>

#include "library/resource_section.h"

namespace qvhost {
// False with error set to the reason when the file cannot be read, is not a 64-bit ELF file, has
// no resource section or a malformed one.
bool ReadResources(const std::string& path, std::vector<qvres::Entry>& entries, std::string& error);
}  // namespace qvhost
