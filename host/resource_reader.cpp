#include "host/resource_reader.h"

#include <elf.h>

#include <cstring>
#include <fstream>

namespace qvhost {

bool ReadResources(const std::string& path, std::vector<qvres::Entry>& entries, std::string& error) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::string bytes(static_cast<std::size_t>(file.tellg()), '\0');
  file.seekg(0);
  if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    error = path + ": cannot read";
    return false;
  }
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header || bytes.compare(0, SELFMAG, ELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64) {
    error = path + ": not a 64-bit ELF file";
    return false;
  }
  std::memcpy(&header, bytes.data(), sizeof header);
  auto section = [&](unsigned i, Elf64_Shdr& s) {
    const std::size_t at = header.e_shoff + static_cast<std::size_t>(i) * header.e_shentsize;
    if (header.e_shentsize < sizeof s || at > bytes.size() || bytes.size() - at < sizeof s) return false;
    std::memcpy(&s, bytes.data() + at, sizeof s);
    return s.sh_type == SHT_NOBITS || (s.sh_offset <= bytes.size() && bytes.size() - s.sh_offset >= s.sh_size);
  };
  Elf64_Shdr names;
  if (header.e_shstrndx >= header.e_shnum || !section(header.e_shstrndx, names)) {
    error = path + ": malformed section table";
    return false;
  }
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr s;
    if (!section(i, s) || s.sh_name >= names.sh_size) continue;
    const char* name = bytes.data() + names.sh_offset + s.sh_name;
    if (std::strncmp(name, qvres::kSectionName, names.sh_size - s.sh_name) != 0) continue;
    if (!qvres::Decode(bytes.substr(s.sh_offset, s.sh_size), entries)) {
      error = path + ": malformed resource section";
      return false;
    }
    return true;
  }
  error = path + ": no resource section";
  return false;
}

}  // namespace qvhost
