#include "host/resource_reader.h"

#include <unistd.h>

#include "qormexp/loader/checked_library.h"
#include "qormexp/loader/elf_file.h"

namespace qvhost {

bool ReadResources(const qv::LibraryPlace& place, std::vector<qvres::Entry>& entries, std::string& error, bool* exhausted) {
  // The file as it was when read, in one piece: a file rewritten meanwhile gives no section table
  // of one version with a section of another.
  std::string why;
  const int copy = qv::ReadSealedCopy(place, why, exhausted);
  if (copy < 0) {
    error = why;
    return false;
  }
  const struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{copy};
  // Fails with the reason given, or the system's where a read of the copy failed: for want of
  // memory, the machine's failure, not the file's.
  qv::ElfFile file;
  const auto failed = [&](const std::string& why) {
    if (exhausted && file.machineFailed()) *exhausted = true;
    error = file.systemError() != 0 ? file.error() : why;
    return false;
  };
  std::vector<Elf64_Shdr> sections;
  if (!file.Open(copy) || !file.SectionHeaders(sections)) return failed(file.error());
  // The section names: a string table whose bytes lie within the file.
  const unsigned namesIndex = file.header().e_shstrndx;
  std::string names;
  if (namesIndex >= sections.size() || sections[namesIndex].sh_type != SHT_STRTAB ||
      !file.Read(sections[namesIndex].sh_offset, sections[namesIndex].sh_size, names))
    return failed("malformed section table (no section name table within the file)");
  const std::string wanted(qvres::kSectionName);
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_name >= names.size() || names.compare(s.sh_name, wanted.size() + 1, wanted.c_str(), wanted.size() + 1) != 0)
      continue;
    std::string bytes;
    if (s.sh_type != SHT_PROGBITS || !file.Read(s.sh_offset, s.sh_size, bytes))
      return failed("malformed resource section (its bytes do not lie within the file)");
    if (!qvres::Decode(bytes, entries)) {
      error = "malformed resource section";
      return false;
    }
    return true;
  }
  error = "no resource section";
  return false;
}

}  // namespace qvhost
