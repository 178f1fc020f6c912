// Reading a shared object's headers from its file, each offset and size checked against the
// file's size (the loaders' check before dlopen, loadable_file.h, reads through it).
#pragma once
#include <elf.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class ElfFile {
 public:
  ElfFile() = default;
  ElfFile(const ElfFile&) = delete;
  ElfFile& operator=(const ElfFile&) = delete;
  ~ElfFile();

  // False with error() set when the file cannot be opened, is not a regular file (a pipe, a
  // socket or a device is refused without being opened), or is not a 64-bit ELF file of this
  // machine's byte order.
  bool Open(const std::string& path);
  // The same of a file already open at fd, which stays the caller's.
  bool Open(int fd);
  const std::string& error() const { return error_; }
  // The error of the system call behind the last failure (errno: a read that failed, memory or
  // descriptors that ran out), or 0 when the failure was the file's.
  int systemError() const { return systemError_; }
  // Whether that failure was the machine's: memory or descriptors that ran out.
  bool machineFailed() const;
  std::uint64_t size() const { return size_; }
  const Elf64_Ehdr& header() const { return header_; }

  // True when count bytes at offset lie within the file.
  bool Holds(std::uint64_t offset, std::uint64_t count) const;
  // The bytes; false (error() set) when they do not lie within the file or cannot be read.
  bool Read(std::uint64_t offset, std::uint64_t count, std::string& out);
  // The same into count bytes at out, which need not be cleared first.
  bool Read(std::uint64_t offset, std::uint64_t count, char* out);
  // The program headers and the section headers; false (error() set) when the table does not lie
  // within the file or its entries are shorter than the structure.
  bool ProgramHeaders(std::vector<Elf64_Phdr>& out);
  bool SectionHeaders(std::vector<Elf64_Shdr>& out);
  // How many bytes from the file's start hold what the system loader maps and what a check of the
  // file before loading reads: the ELF header, the program header table and the bytes each
  // program header places, the section header table and the section names, and with
  // everySection the bytes of every section. A table or a place that reaches beyond the end
  // makes it the whole file, so that a reader of a copy of that many bytes finds it beyond the
  // end of the copy as of the file; a file padded past them is read no further.
  std::uint64_t Extent(bool everySection);

 private:
  template <class Entry>
  bool Table(std::uint64_t offset, unsigned entrySize, unsigned count, const char* what, std::vector<Entry>& out);

  bool Header();

  int fd_ = -1;
  bool owned_ = false;  // fd_ is closed with this object
  std::uint64_t size_ = 0;
  Elf64_Ehdr header_{};
  std::string error_;
  int systemError_ = 0;
};

}  // namespace qv
