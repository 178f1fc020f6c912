// Reads the resources of a model library from its file, without loading it: they sit in the ELF
// section that library/resource_section.h describes. The file is found and read once, into memory,
// as a load finds and reads it (qv::ReadSealedCopy).
#pragma once
#include <string>
#include <vector>

#include "library/resource_section.h"
#include "qormexp/loader/checked_library.h"

namespace qvhost {
// False with error set to the reason when the file cannot be read, is not a 64-bit ELF file, has
// no resource section or a malformed one; *exhausted, if given, is set when the reason is the
// machine's (memory or descriptors that ran out: qv::ReadSealedCopy).
bool ReadResources(const qv::LibraryPlace& place, std::vector<qvres::Entry>& entries, std::string& error,
                   bool* exhausted = nullptr);
}  // namespace qvhost
