// A copy of a library file cut short, for the tests of a truncated library: it ends half-way through
// the bytes its last loaded segment takes from the file, which the check then finds beyond the end
// of the file (in every build: the segments come in the same order). Half of the whole file would
// not do: with debug information, which follows the segments in the file, that half still holds
// every segment, and the system loader loads what it leaves.
#pragma once
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qormexp/loader/elf_file.h"

inline void CopyCutInItsLastSegment(const std::filesystem::path& from, const std::filesystem::path& to) {
  qv::ElfFile file;
  std::vector<Elf64_Phdr> headers;
  ASSERT_TRUE(file.Open(from.string()) && file.ProgramHeaders(headers)) << from << ": " << file.error();
  std::uint64_t end = 0;
  for (const Elf64_Phdr& p : headers)
    if (p.p_type == PT_LOAD && p.p_filesz > 1) end = p.p_offset + p.p_filesz / 2;
  ASSERT_NE(end, 0u) << from << " has no loaded segment to cut";
  std::filesystem::copy_file(from, to);
  std::filesystem::resize_file(to, end);
}
