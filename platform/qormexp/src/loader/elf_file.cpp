/*
 * Reads the headers and tables of a 64-bit ELF file through a descriptor, each range checked
 * against the size taken when it was opened. Both ways of opening end in Header, which fills
 * header_; the table readers and Extent take their offsets and counts from it, so they need an
 * Open that succeeded. A failed read leaves its text in error_ and the system's error number in
 * systemError_, which is 0 where the file's contents or length were at fault.
 */
#include "qormexp/loader/elf_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "found_file.h"
#include "qormexp/exhaustion.h"

namespace qv {

ElfFile::~ElfFile() {
  // A descriptor given to Open stays the caller's; one opened from a path is closed here.
  if (owned_) close(fd_);
}

bool ElfFile::Open(const std::string& path) {
  FoundFile found;
  error_ = FindFile(AT_FDCWD, path, path, found, &systemError_);
  if (!error_.empty()) return false;
  fd_ = found.file.Release();
  owned_ = true;
  size_ = static_cast<std::uint64_t>(found.status.st_size);
  return Header();
}

bool ElfFile::Open(int fd) {
  fd_ = fd;
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    systemError_ = errno;
    error_ = std::string("cannot read: ") + std::strerror(systemError_);
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  return Header();
}

bool ElfFile::Header() {
  std::string bytes;
  // A file too short for the header fails the range check with systemError_ 0, and so is reported
  // as no ELF file.
  if (!Read(0, sizeof header_, bytes) || bytes.compare(0, SELFMAG, ELFMAG) != 0) {
    if (systemError_ == 0) error_ = "not a 64-bit ELF file";  // else the reason the read failed
    return false;
  }
  std::memcpy(&header_, bytes.data(), sizeof header_);
  const unsigned char order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  if (header_.e_ident[EI_CLASS] != ELFCLASS64 || header_.e_ident[EI_DATA] != order) {
    error_ = "not a 64-bit ELF file of this machine's byte order";
    return false;
  }
  return true;
}

bool ElfFile::machineFailed() const { return MachineRanOut(systemError_); }

bool ElfFile::Holds(std::uint64_t offset, std::uint64_t count) const {
  // Subtracting avoids offset + count, which could wrap round: with a size of 100, offset 90 and
  // count 20, 20 is compared with 10 and refused.
  return offset <= size_ && count <= size_ - offset;
}

bool ElfFile::Read(std::uint64_t offset, std::uint64_t count, std::string& out) {
  // Every byte is read over: a buffer read into again is not cleared first.
  if (Holds(offset, count)) out.resize(static_cast<std::size_t>(count));
  // Where the range was refused above, out keeps its old size; this call checks the range again
  // and fails before it writes a byte.
  return Read(offset, count, out.data());
}

bool ElfFile::Read(std::uint64_t offset, std::uint64_t count, char* out) {
  systemError_ = 0;
  if (!Holds(offset, count)) {
    error_ = std::to_string(count) + " bytes at offset " + std::to_string(offset) + " lie beyond the end of the file (" +
             std::to_string(size_) + " bytes)";
    return false;
  }
  std::size_t done = 0;
  while (done < count) {
    // pread may give fewer bytes than asked, so the loop goes on from done; it leaves the
    // descriptor's own position unmoved.
    const ssize_t n = pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      systemError_ = n < 0 ? errno : 0;
      error_ = std::string("cannot read: ") + (n < 0 ? std::strerror(systemError_) : "the file is shorter than it was");
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

template <class Entry>
bool ElfFile::Table(std::uint64_t offset, unsigned entrySize, unsigned count, const char* what, std::vector<Entry>& out) {
  out.clear();
  if (count == 0) return true;
  // Larger entries are accepted: the file's entry size is the stride and only the known front part
  // is copied. With entries of 64 bytes, entry 2 is read from byte 128.
  if (entrySize < sizeof(Entry)) {
    error_ = std::string(what) + " entries of " + std::to_string(entrySize) + " bytes are too short";
    return false;
  }
  std::string bytes;
  if (!Read(offset, static_cast<std::uint64_t>(entrySize) * count, bytes)) {
    error_ = std::string(what) + ": " + error_;
    return false;
  }
  out.resize(count);
  for (unsigned i = 0; i < count; ++i) std::memcpy(&out[i], bytes.data() + static_cast<std::size_t>(i) * entrySize, sizeof(Entry));
  return true;
}

bool ElfFile::ProgramHeaders(std::vector<Elf64_Phdr>& out) {
  return Table(header_.e_phoff, header_.e_phentsize, header_.e_phnum, "the program header table", out);
}

bool ElfFile::SectionHeaders(std::vector<Elf64_Shdr>& out) {
  return Table(header_.e_shoff, header_.e_shentsize, header_.e_shnum, "the section header table", out);
}

// The end of the furthest range the headers name. A range that runs past the file counts as
// reaching its end: in a file of 1000 bytes, offset 900 with count 200 gives 1000.
std::uint64_t ElfFile::Extent(bool everySection) {
  std::uint64_t end = std::min<std::uint64_t>(sizeof header_, size_);
  const auto cover = [&](std::uint64_t offset, std::uint64_t count) {
    end = std::max(end, Holds(offset, count) ? offset + count : size_);
  };
  cover(header_.e_phoff, std::uint64_t{header_.e_phentsize} * header_.e_phnum);
  cover(header_.e_shoff, std::uint64_t{header_.e_shentsize} * header_.e_shnum);
  std::vector<Elf64_Phdr> segments;
  if (ProgramHeaders(segments))
    for (const Elf64_Phdr& p : segments) cover(p.p_offset, p.p_filesz);
  std::vector<Elf64_Shdr> sections;
  if (SectionHeaders(sections)) {
    // The index comes from the file, so it is checked against the table before use.
    if (header_.e_shstrndx < sections.size()) cover(sections[header_.e_shstrndx].sh_offset, sections[header_.e_shstrndx].sh_size);
    // An SHT_NOBITS section takes no room in the file, so its size must not stretch the extent.
    for (const Elf64_Shdr& s : sections)
      if (everySection && s.sh_type != SHT_NOBITS) cover(s.sh_offset, s.sh_size);
  }
  error_.clear();  // a table that cannot be read is the check's to report
  return end;
}

}  // namespace qv
