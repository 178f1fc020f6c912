#include "qormexp/loader/loadable_file.h"

#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bytes.h"
#include "qormexp/loader/elf_file.h"
#include "qormexp/utf8.h"

namespace qv {
namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#else
#error "the relocations the loader applies are known for x86-64 only"
#endif

// Bounds no sound library comes near; past them the loader's own sums may overflow.
constexpr std::uint64_t kMaxAddress = std::uint64_t{1} << 40;
constexpr std::uint64_t kMaxAlign = std::uint64_t{1} << 30;
constexpr std::uint64_t kMaxTable = std::uint64_t{1} << 28;  // bytes of one table

bool PowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

// [at, at + size) lies within [start, start + length).
bool Within(std::uint64_t at, std::uint64_t size, std::uint64_t start, std::uint64_t length) {
  return at >= start && size <= length && at - start <= length - size;
}

// A relocation of this machine: how many bytes it writes, whether it names a symbol, and what its
// addend must point at.
struct RelocationKind {
  std::uint32_t type;
  unsigned width;
  enum Symbol { kNone, kOptional, kRequired } symbol;
  enum Target { kAny, kImage, kCode } addend;  // for relocations without a symbol
};
constexpr RelocationKind kRelocations[] = {
    {R_X86_64_NONE, 0, RelocationKind::kOptional, RelocationKind::kAny},
    {R_X86_64_64, 8, RelocationKind::kRequired, RelocationKind::kAny},
    {R_X86_64_PC32, 4, RelocationKind::kRequired, RelocationKind::kAny},
    {R_X86_64_GLOB_DAT, 8, RelocationKind::kRequired, RelocationKind::kAny},
    {R_X86_64_JUMP_SLOT, 8, RelocationKind::kRequired, RelocationKind::kAny},
    {R_X86_64_RELATIVE, 8, RelocationKind::kNone, RelocationKind::kImage},
    {R_X86_64_32, 4, RelocationKind::kRequired, RelocationKind::kAny},
    {R_X86_64_32S, 4, RelocationKind::kRequired, RelocationKind::kAny},
    {R_X86_64_DTPMOD64, 8, RelocationKind::kOptional, RelocationKind::kAny},
    {R_X86_64_DTPOFF64, 8, RelocationKind::kOptional, RelocationKind::kAny},
    {R_X86_64_TPOFF64, 8, RelocationKind::kOptional, RelocationKind::kAny},
    {R_X86_64_PC64, 8, RelocationKind::kRequired, RelocationKind::kAny},
    {R_X86_64_TLSDESC, 16, RelocationKind::kOptional, RelocationKind::kAny},
    {R_X86_64_IRELATIVE, 8, RelocationKind::kNone, RelocationKind::kCode},
    {R_X86_64_RELATIVE64, 8, RelocationKind::kNone, RelocationKind::kImage},
};

const RelocationKind* KindOf(std::uint32_t type) {
  // Most relocations are relative ones: that kind first.
  static_assert(kRelocations[5].type == R_X86_64_RELATIVE);
  if (type == R_X86_64_RELATIVE) return &kRelocations[5];
  for (const RelocationKind& k : kRelocations)
    if (k.type == type) return &k;
  return nullptr;
}

struct Load {
  std::uint64_t vaddr, memsz, offset, filesz;
  std::uint32_t flags;
};

// The library as the loader lays it out: its loaded segments, read by address.
class Image {
 public:
  explicit Image(ElfFile& file) : file_(file) {}
  std::vector<Load> loads;

  // The segment whose memory holds [at, at + size), or null. The segments do not overlap (the
  // program headers are checked first), and places come in runs in one segment: the segment
  // found last is looked at first.
  const Load* Holding(std::uint64_t at, std::uint64_t size) const {
    if (last_ < loads.size() && Within(at, size, loads[last_].vaddr, loads[last_].memsz)) return &loads[last_];
    for (std::size_t i = 0; i < loads.size(); ++i)
      if (Within(at, size, loads[i].vaddr, loads[i].memsz)) {
        last_ = i;
        return &loads[i];
      }
    return nullptr;
  }
  // Whether [at, at + size) lies in one segment's bytes from the file.
  bool Backed(std::uint64_t at, std::uint64_t size) const {
    const Load* l = Holding(at, size);
    return l && Within(at, size, l->vaddr, l->filesz);
  }
  bool Writable(std::uint64_t at, std::uint64_t size) const {
    const Load* l = Holding(at, size);
    return l && (l->flags & PF_W);
  }
  bool Code(std::uint64_t at) const {
    const Load* l = Holding(at, 1);
    return l && (l->flags & PF_X);
  }
  std::uint64_t End() const { return loads.empty() ? 0 : loads.back().vaddr + loads.back().memsz; }
  // The bytes at [at, at + size); false when they are not all from the file.
  bool Read(std::uint64_t at, std::uint64_t size, std::string& out) {
    if (size > kMaxTable || !Backed(at, size)) return false;
    out.resize(static_cast<std::size_t>(size));  // read over whole: a buffer read into again is not cleared
    return Read(at, size, out.data());
  }
  // The same into size bytes at out, which need not be cleared first.
  bool Read(std::uint64_t at, std::uint64_t size, char* out) {
    if (size > kMaxTable || !Backed(at, size)) return false;
    const Load* l = Holding(at, size);
    return file_.Read(l->offset + (at - l->vaddr), size, out);
  }
  // The bytes from at to the end of its segment's bytes from the file, at most limit.
  bool ReadRest(std::uint64_t at, std::uint64_t limit, std::string& out) {
    const Load* l = Holding(at, 0);
    if (!l || !Backed(at, 0)) return false;
    return Read(at, std::min(limit, l->vaddr + l->filesz - at), out);
  }

 private:
  ElfFile& file_;
  mutable std::size_t last_ = 0;  // the segment Holding found last
};

// The places relocations write, by 8-byte word, so that no two write the same place: a bitmap over
// each writable segment's bytes from the file, and a set for the rest (beyond them, rare). Every
// relocation but the 4-byte ones, which shared objects do not use, writes whole aligned words.
class Places {
 public:
  // A segment's bitmap: the words of its bytes from the file, from the one at address first * 8.
  struct Map {
    std::uint64_t first = 0, words = 0;
    std::uint64_t* bits = nullptr;
  };

  void Cover(const std::vector<Load>& loads) {
    loads_ = loads.data();
    maps_.assign(loads.size(), Map{});
    storage_.resize(loads.size());
    for (std::size_t i = 0; i < loads.size(); ++i) {
      if (!(loads[i].flags & PF_W) || loads[i].filesz == 0) continue;
      Map& m = maps_[i];
      m.first = loads[i].vaddr >> 3;
      m.words = ((loads[i].vaddr + loads[i].filesz - 1) >> 3) - m.first + 1;
      storage_[i].assign(m.words / 64 + 1, 0);
      m.bits = storage_[i].data();
    }
  }
  Map& Of(const Load& l) { return maps_[static_cast<std::size_t>(&l - loads_)]; }
  // False when another relocation wrote a word of [at, at + width) of the segment l before.
  bool Claim(const Load& l, std::uint64_t at, unsigned width) {
    Map& m = Of(l);
    for (std::uint64_t word = at >> 3; word <= (at + width - 1) >> 3; ++word)
      if (!(word - m.first < m.words ? Take(m, word - m.first) : beyond_.insert(word).second)) return false;
    return true;
  }
  // False when the word at index of a map was written before; it is taken now.
  static bool Take(Map& m, std::uint64_t index) {
    const std::uint64_t bit = std::uint64_t{1} << (index % 64);
    std::uint64_t& bits = m.bits[index / 64];
    if (bits & bit) return false;
    bits |= bit;
    return true;
  }

 private:
  const Load* loads_ = nullptr;
  std::vector<Map> maps_;  // by segment
  std::vector<std::vector<std::uint64_t>> storage_;
  std::set<std::uint64_t> beyond_;  // words, by address
};

// What a relative relocation that needs no closer look is: one that writes, in order, the next free
// aligned place of the bytes from the file of one writable segment, and points inside the library.
// The quick look applies once the relocations have passed the initialiser and finaliser arrays.
struct QuickLook {
  std::uint64_t first = 0, span = 0;  // the places where 8 bytes fit: first to first + span
  std::uint64_t firstWord = 0;        // the segment's bitmap of places written, from this word
  std::uint64_t* bits = nullptr;
  std::uint64_t end = 0;              // of the library
};

// How many of the n relocations at p are, from the first on, relative ones that need no closer
// look (most of a table); each marks its place written, and next becomes the place after it.
std::uint64_t QuickRelatives(const char* p, std::uint64_t n, const QuickLook& quick, std::uint64_t& next) {
  const QuickLook look = quick;  // held in registers, as no write through bits can change it
  std::uint64_t after = next, k = 0;
  for (; k < n; ++k, p += sizeof(Elf64_Rela)) {
    // The fields read one by one, straight into registers.
    std::uint64_t at, info, addend;
    std::memcpy(&at, p + offsetof(Elf64_Rela, r_offset), sizeof at);
    std::memcpy(&info, p + offsetof(Elf64_Rela, r_info), sizeof info);
    std::memcpy(&addend, p + offsetof(Elf64_Rela, r_addend), sizeof addend);
    if (info != ELF64_R_INFO(0, R_X86_64_RELATIVE) || at - look.first > look.span || at % 8 != 0 || at < after ||
        addend > look.end)
      break;
    const std::uint64_t word = (at >> 3) - look.firstWord, bit = std::uint64_t{1} << (word % 64);
    std::uint64_t& bits = look.bits[word / 64];
    if (bits & bit) break;
    bits |= bit;
    after = at + 8;
  }
  next = after;
  return k;
}

// The size of a value in a frame description's encoding: of 2, 4 or 8 bytes, signed or not, or an
// address; 0 for one of another size.
std::size_t EncodedSize(unsigned encoding) {
  switch (encoding & 0x0f) {
    case 0x00: case 0x04: case 0x0c: return 8;
    case 0x03: case 0x0b: return 4;
    case 0x02: case 0x0a: return 2;
    default: return 0;
  }
}

class Check {
 public:
  Check(ElfFile& file, LibraryExports* exports, bool needed) : file_(file), image_(file), exports_(exports), needed_(needed) {}

  std::string Problem() {
    for (auto step : {&Check::Header, &Check::ProgramHeaders, &Check::Sections, &Check::Dynamic, &Check::SectionsNamed,
                      &Check::Strings, &Check::Hash, &Check::Relocations, &Check::Symbols, &Check::OwnNames, &Check::SlotSymbols,
                      &Check::Versions, &Check::Initialisers})
      if (std::string p = (this->*step)(); !p.empty()) return p;
    return "";
  }
  const LibraryLinks& links() const { return links_; }

  // The steps that read what the file needs and its names, and no more.
  std::string LinksProblem() {
    for (auto step : {&Check::Header, &Check::ProgramHeaders, &Check::Dynamic, &Check::Strings})
      if (std::string p = (this->*step)(); !p.empty()) return p;
    return "";
  }

  // Whether an address lies midway in a function that the unwind table knows (MidwayInCode), the
  // file's headers read as the check reads them; false when they do not pass.
  bool Midway(std::uint64_t at) {
    std::uint64_t start = 0;
    return Header().empty() && ProgramHeaders().empty() && MidwayInCode(at, start);
  }

 private:
  std::string Header() { return HeaderProblem(file_.header()); }

  std::string ProgramHeaders() {
    std::vector<Elf64_Phdr> headers;
    if (!file_.ProgramHeaders(headers)) return file_.error();
    for (std::size_t i = 0; i < headers.size(); ++i) {
      const Elf64_Phdr& p = headers[i];
      const std::string which = "program header " + std::to_string(i);
      if (!file_.Holds(p.p_offset, p.p_filesz))
        return which + " places " + std::to_string(p.p_filesz) + " bytes at offset " + std::to_string(p.p_offset) +
               ", beyond the end of the file (" + std::to_string(file_.size()) +
               " bytes): the file is truncated or damaged";
      if (p.p_flags & ~static_cast<Elf64_Word>(PF_R | PF_W | PF_X)) return which + ": unknown flags " + Hex(p.p_flags);
      if (p.p_type != PT_LOAD) continue;
      if (p.p_filesz > p.p_memsz) return which + ": a segment with more bytes from the file than in memory";
      if (!(p.p_flags & PF_R)) return which + ": a segment the loader cannot read (flags " + Hex(p.p_flags) + ")";
      // Only a writable segment ends in bytes the loader clears; code and read-only data are all the file's.
      if (!(p.p_flags & PF_W) && p.p_filesz != p.p_memsz)
        return which + ": a read-only segment of " + Hex(p.p_memsz) + " bytes in memory but " + Hex(p.p_filesz) + " from the file";
      if (!PowerOfTwo(p.p_align) || p.p_align > kMaxAlign || (p.p_vaddr - p.p_offset) % p.p_align != 0)
        return which + ": a segment alignment of " + Hex(p.p_align) + " that its address and offset do not keep";
      if (p.p_vaddr >= kMaxAddress || p.p_memsz >= kMaxAddress - p.p_vaddr)
        return which + ": a segment at " + Hex(p.p_vaddr) + " of " + Hex(p.p_memsz) + " bytes, beyond any address space";
      if (!image_.loads.empty() && p.p_vaddr < image_.End())
        return which + ": a segment that overlaps or precedes the one before";
      if (!image_.loads.empty() && p.p_offset < image_.loads.back().offset + image_.loads.back().filesz)
        return which + ": a segment whose bytes in the file overlap or precede those of the one before";
      image_.loads.push_back(Load{p.p_vaddr, p.p_memsz, p.p_offset, p.p_filesz, p.p_flags});
    }
    if (image_.loads.empty()) return "no loadable segment";
    places_.Cover(image_.loads);
    int dynamics = 0;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      const Elf64_Phdr& p = headers[i];
      const std::string which = "program header " + std::to_string(i);
      switch (p.p_type) {
        case PT_DYNAMIC:
          ++dynamics;
          dynamic_ = p;
          if (p.p_filesz % sizeof(Elf64_Dyn) != 0 || p.p_filesz == 0 || !image_.Backed(p.p_vaddr, p.p_filesz) ||
              !image_.Writable(p.p_vaddr, p.p_filesz))
            return which + ": the dynamic section lies outside the writable loaded segments";
          break;
        case PT_PHDR: {
          const Load* l = image_.Holding(p.p_vaddr, p.p_memsz);
          if (!image_.Backed(p.p_vaddr, p.p_memsz) || l->offset + (p.p_vaddr - l->vaddr) != file_.header().e_phoff ||
              p.p_memsz < headers.size() * sizeof(Elf64_Phdr))
            return which + ": the program headers' address does not hold them";
          break;
        }
        case PT_TLS:
          tls_ = p;
          if (p.p_filesz > p.p_memsz || p.p_memsz > kMaxAlign || (p.p_align > 1 && !PowerOfTwo(p.p_align)) ||
              p.p_align > kMaxAlign || !image_.Backed(p.p_vaddr, p.p_filesz))
            return which + ": a thread-local block outside the loaded segments";
          break;
        case PT_GNU_RELRO:
          relro_ = p;
          if (!image_.Writable(p.p_vaddr, p.p_memsz)) return which + ": a read-only-after-relocation span outside the writable segments";
          break;
        case PT_GNU_EH_FRAME:
          unwind_ = p;
          if (!image_.Backed(p.p_vaddr, p.p_memsz)) return which + " names " + Hex(p.p_vaddr) + ", outside the loaded segments";
          break;
        case PT_NOTE:
        case PT_GNU_PROPERTY:
          if (!image_.Backed(p.p_vaddr, p.p_memsz)) return which + " names " + Hex(p.p_vaddr) + ", outside the loaded segments";
          break;
        default: break;
      }
    }
    if (dynamics != 1) return std::to_string(dynamics) + " dynamic sections: not a library the loader can link";
    return "";
  }

  // The section headers are no part of what the loader reads, but a linker writes them with the
  // program headers: each section it allocates lies in a segment, at the same place in the file and
  // in memory, and one without bytes in the file past the segment's bytes from the file. A segment
  // whose place or size is damaged but plausible disagrees with them. A file without whole section
  // headers is taken as its program headers say.
  std::string Sections() {
    std::vector<Elf64_Shdr> sections;
    std::string names;
    const unsigned namesIndex = file_.header().e_shstrndx;
    if (file_.header().e_shnum == 0 || !file_.SectionHeaders(sections) || namesIndex >= sections.size() ||
        sections[namesIndex].sh_size > kMaxTable || !file_.Read(sections[namesIndex].sh_offset, sections[namesIndex].sh_size, names))
      return "";
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const Elf64_Shdr& s = sections[i];
      // The thread-local block's cleared part takes no room in its segment.
      if (!(s.sh_flags & SHF_ALLOC) || s.sh_size == 0 || (s.sh_type == SHT_NOBITS && (s.sh_flags & SHF_TLS))) continue;
      const Load* l = image_.Holding(s.sh_addr, s.sh_size);
      const bool placed = l && (s.sh_type == SHT_NOBITS ? s.sh_addr >= l->vaddr + l->filesz
                                                        : s.sh_offset - l->offset == s.sh_addr - l->vaddr &&
                                                              Within(s.sh_addr, s.sh_size, l->vaddr, l->filesz));
      if (!placed)
        return "section " + std::to_string(i) + " (" + Hex(s.sh_size) + " bytes at " + Hex(s.sh_addr) +
               ") lies in no segment as the program headers place them";
      sections_.emplace_back(s.sh_addr, s.sh_size);
      if (s.sh_name >= names.size()) continue;
      const char* name = names.c_str() + s.sh_name;
      // The sections of the code the loader calls at the start and the end.
      if (s.sh_flags & SHF_EXECINSTR) {
        if (std::strcmp(name, ".init") == 0) initCode_ = s.sh_addr;
        if (std::strcmp(name, ".fini") == 0) finiCode_ = s.sh_addr;
        if (std::strcmp(name, ".text") == 0) text_ = {s.sh_addr, s.sh_size};
      } else if (std::strcmp(name, ".got") == 0 || std::strcmp(name, ".got.plt") == 0) {
        got_.emplace_back(s.sh_addr, s.sh_size);
      }
    }
    sectioned_ = true;
    return "";
  }

  // Whether an allocated section starts at an address (of size bytes, when a size is given), or
  // starts or ends there.
  bool SectionAt(std::uint64_t at, const std::uint64_t* size = nullptr) const {
    for (const auto& [start, bytes] : sections_)
      if (start == at && (!size || bytes == *size)) return true;
    return false;
  }
  bool SectionBound(std::uint64_t at) const {
    for (const auto& [start, bytes] : sections_)
      if (start == at || start + bytes == at) return true;
    return false;
  }

  // How many function starts the unwind table's sorted table holds, in its usual encoding (entries
  // of two 4-byte offsets from the table's start), read once; 0 when the library has none in that
  // encoding.
  std::uint32_t UnwindCount() {
    if (unwindRead_) return unwindCount_;
    unwindRead_ = true;
    std::string head;
    // Version 1; a 4-byte pointer to the frames; a 4-byte count.
    if (unwind_.p_type == PT_GNU_EH_FRAME && image_.Read(unwind_.p_vaddr, 12, head) && head[0] == 1 &&
        (head[1] & 0x07) == 0x03 && head[2] == 0x03 && head[3] == 0x3b &&
        image_.Backed(unwind_.p_vaddr + 12, std::uint64_t{8} * At<std::uint32_t>(head, 8))) {
      const std::uint32_t count = At<std::uint32_t>(head, 8);
      unwindTable_.reset(new std::int32_t[2 * std::size_t{count}]);
      if (image_.Read(unwind_.p_vaddr + 12, std::uint64_t{8} * count, reinterpret_cast<char*>(unwindTable_.get())))
        unwindCount_ = count;
    }
    return unwindCount_;
  }
  // The start of entry k of the table, and the place of its frame description.
  std::uint64_t UnwindStart(std::uint64_t k) const { return unwind_.p_vaddr + unwindTable_[2 * k]; }
  std::uint64_t UnwindFrame(std::uint64_t k) const { return unwind_.p_vaddr + unwindTable_[2 * k + 1]; }
  // The first entry of the table that starts at or after an address (UnwindCount() if none does).
  std::uint64_t UnwindFrom(std::uint64_t at) {
    std::uint64_t low = 0, high = UnwindCount();
    while (low < high) {
      const std::uint64_t middle = low + (high - low) / 2;
      if (UnwindStart(middle) < at) low = middle + 1; else high = middle;
    }
    return low;
  }

  // Whether a function that the unwind table knows starts at an address.
  bool FunctionAt(std::uint64_t at) {
    const std::uint64_t k = UnwindFrom(at);
    return k < UnwindCount() && UnwindStart(k) == at;
  }

  // Whether an address lies past the start of a function that the unwind table knows and before
  // its end, taken from its frame description's address range; start is that function's. False
  // where the address lies elsewhere (code the table does not know, such as assembly, or padding,
  // may hold functions anywhere) or a description is of a form this does not read.
  bool MidwayInCode(std::uint64_t at, std::uint64_t& start) {
    const std::uint64_t k = UnwindFrom(at);
    if (k == 0) return false;
    start = UnwindStart(k - 1);
    const std::uint64_t fde = UnwindFrame(k - 1);
    // The description: a 4-byte length, the distance back to its common entry, then the start and
    // the range of addresses in the entry's encoding.
    std::string bytes;
    if (!image_.Read(fde, 8, bytes) || At<std::uint32_t>(bytes, 0) == 0xffffffff) return false;
    unsigned encoding = 0;
    if (!FrameEncoding(fde + 4 - At<std::uint32_t>(bytes, 4), encoding)) return false;
    const std::size_t n = EncodedSize(encoding);
    if (n == 0 || !image_.Read(fde + 8 + n, n, bytes)) return false;
    std::uint64_t range = 0;
    std::memcpy(&range, bytes.data(), n);  // little-endian: the low bytes
    return start < at && at - start < range;
  }

  // The encoding of the addresses in the frame descriptions of the common information entry at cie:
  // its "R" augmentation's, else an address. False where the entry is of a form this does not read.
  bool FrameEncoding(std::uint64_t cie, unsigned& encoding) {
    // Length, id 0, version, augmentation, code and data alignment, return register, then the
    // augmentation's data ("zR", "zPLR", ...).
    std::string c;
    if (!image_.Read(cie, 4, c) || At<std::uint32_t>(c, 0) < 8 || At<std::uint32_t>(c, 0) > 256 ||
        !image_.Read(cie, 4 + At<std::uint32_t>(c, 0), c) || At<std::uint32_t>(c, 4) != 0)
      return false;
    std::size_t i = 9;
    const std::size_t version = static_cast<unsigned char>(c[8]);
    const std::size_t nul = c.find('\0', i);
    if (nul == std::string::npos || (version != 1 && version != 3)) return false;
    const std::string augmentation = c.substr(i, nul - i);
    i = nul + 1;
    const auto leb = [&] {  // skips a LEB128 number
      while (i < c.size() && (c[i] & 0x80)) ++i;
      ++i;
    };
    leb();
    leb();
    if (version == 1) ++i; else leb();
    encoding = 0x00;
    if (augmentation.empty()) return i <= c.size();
    if (augmentation[0] != 'z') return false;
    leb();
    for (std::size_t letter = 1; letter < augmentation.size() && i < c.size(); ++letter) {
      const auto e = static_cast<unsigned char>(c[i]);
      switch (augmentation[letter]) {
        case 'R': encoding = e; ++i; break;
        case 'L': ++i; break;
        case 'P':
          if (EncodedSize(e) == 0) return false;
          i += 1 + EncodedSize(e);
          break;
        case 'S': case 'B': break;
        default: return false;
      }
    }
    return i <= c.size();
  }

  // What the section headers say of the dynamic section's entries, when the file has them: every
  // table and array it names is a section of its own, of the size it gives; the initialiser and
  // finaliser functions start the .init and .fini sections, or functions of the .text section that
  // the unwind table knows (a library linked with another initialiser; the table knows the PLT
  // too); the read-only-after-relocation span runs from a
  // section's start to a section's end (or to the PLT's part of the global offset table, past the
  // three slots the loader fills before it protects the span). A damaged address or size that
  // stays plausible is none of these.
  std::string SectionsNamed() {
    if (!sectioned_) return "";
    struct Named {
      Elf64_Sxword tag, sizeTag;
    };
    for (const Named n : {Named{DT_STRTAB, DT_STRSZ}, Named{DT_SYMTAB, 0}, Named{DT_HASH, 0}, Named{DT_GNU_HASH, 0},
                          Named{DT_RELA, DT_RELASZ}, Named{DT_JMPREL, DT_PLTRELSZ}, Named{DT_RELR, DT_RELRSZ},
                          Named{DT_VERSYM, 0}, Named{DT_VERNEED, 0}, Named{DT_VERDEF, 0}, Named{DT_PLTGOT, 0},
                          Named{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, Named{DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
                          Named{DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}}) {
      if (!Entry(n.tag)) continue;
      const std::uint64_t size = n.sizeTag ? Value(n.sizeTag) : 0;
      if (!SectionAt(Value(n.tag), n.sizeTag ? &size : nullptr))
        return "dynamic tag " + Hex(n.tag) + " names " + Hex(Value(n.tag)) + (n.sizeTag ? " (" + Hex(size) + " bytes)" : "") +
               ", where no section of the file lies";
    }
    for (const auto& [tag, code] : {std::pair{DT_INIT, initCode_}, std::pair{DT_FINI, finiCode_}})
      if (Entry(tag) && Value(tag) != code && !(Within(Value(tag), 1, text_.first, text_.second) && FunctionAt(Value(tag))))
        return "dynamic tag " + Hex(tag) + " names " + Hex(Value(tag)) + ", where neither its section nor a function of the file starts";
    if (relro_.p_type == PT_GNU_RELRO) {
      const std::uint64_t end = relro_.p_vaddr + relro_.p_memsz;
      if (!SectionBound(relro_.p_vaddr) || !(SectionBound(end) || (Entry(DT_PLTGOT) && end == Value(DT_PLTGOT) + 24)))
        return "a read-only-after-relocation span from " + Hex(relro_.p_vaddr) + " to " + Hex(end) +
               " that does not begin and end where sections do";
    }
    return "";
  }

  // The last entry of a tag, as the loader keeps it, or null.
  const Elf64_Dyn* Entry(Elf64_Sxword tag) const {
    if (tag >= 0 && tag < static_cast<Elf64_Sxword>(byTag_.size())) return byTag_[static_cast<std::size_t>(tag)];
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
      if (it->d_tag == tag) return &*it;
    return nullptr;
  }
  std::uint64_t Value(Elf64_Sxword tag) const { return Entry(tag) ? Entry(tag)->d_un.d_val : 0; }

  std::string Dynamic() {
    std::string bytes;
    if (!image_.Read(dynamic_.p_vaddr, dynamic_.p_filesz, bytes)) return "the dynamic section cannot be read";
    bool ended = false;
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= bytes.size(); at += sizeof(Elf64_Dyn)) {
      const auto d = At<Elf64_Dyn>(bytes, at);
      if (d.d_tag == DT_NULL) {
        ended = true;
        break;
      }
      if (d.d_tag < 0) return "dynamic entry " + std::to_string(entries_.size()) + ": a tag of " + Hex(d.d_tag);
      entries_.push_back(d);
    }
    if (!ended) return "the dynamic section has no end (DT_NULL) within its size";
    for (const Elf64_Dyn& d : entries_)
      if (d.d_tag < static_cast<Elf64_Sxword>(byTag_.size())) byTag_[static_cast<std::size_t>(d.d_tag)] = &d;
    // The loader keeps the last entry of a tag: a second one, of a tag damaged into another, hides the first.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Elf64_Sxword tag = entries_[i].d_tag;
      if (tag == DT_NEEDED || tag == DT_AUXILIARY || tag == DT_FILTER) continue;
      for (std::size_t k = i + 1; k < entries_.size(); ++k)
        if (entries_[k].d_tag == tag) return "dynamic tag " + Hex(tag) + " given twice";
    }
    // Entry sizes the loader assumes.
    struct Size {
      Elf64_Sxword tag;
      std::uint64_t size;
      const char* name;
    };
    for (const Size& s : {Size{DT_SYMENT, sizeof(Elf64_Sym), "DT_SYMENT"}, Size{DT_RELAENT, sizeof(Elf64_Rela), "DT_RELAENT"},
                          Size{DT_RELRENT, sizeof(Elf64_Relr), "DT_RELRENT"}})
      if (Entry(s.tag) && Value(s.tag) != s.size)
        return std::string(s.name) + " " + Hex(Value(s.tag)) + ": entries of " + std::to_string(s.size) + " bytes expected";
    // Entries the loader reads together: one of a group without the others sends it through null.
    const std::vector<std::vector<Elf64_Sxword>> groups = {
        {DT_RELA, DT_RELASZ, DT_RELAENT}, {DT_JMPREL, DT_PLTRELSZ, DT_PLTREL}, {DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
        {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}, {DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}, {DT_RELR, DT_RELRSZ, DT_RELRENT},
        {DT_VERNEED, DT_VERNEEDNUM}, {DT_VERDEF, DT_VERDEFNUM}};
    for (const std::vector<Elf64_Sxword>& group : groups) {
      const auto present = std::count_if(group.begin(), group.end(), [this](Elf64_Sxword tag) { return Entry(tag) != nullptr; });
      if (present != 0 && present != static_cast<long>(group.size()))
        return "dynamic tag " + Hex(group[0]) + " without all the tags that go with it";
    }
    if ((Entry(DT_VERNEED) || Entry(DT_VERDEF)) && !Entry(DT_VERSYM)) return "versions without the symbols' version table";
    if (Entry(DT_REL) || Entry(DT_RELSZ) || Entry(DT_RELENT)) return "REL relocations, which this machine does not use";
    if (Entry(DT_PLTREL) && Value(DT_PLTREL) != DT_RELA) return "DT_PLTREL " + Hex(Value(DT_PLTREL)) + ": RELA expected";
    for (Elf64_Sxword required : {DT_STRTAB, DT_STRSZ, DT_SYMTAB})
      if (!Entry(required)) return "the dynamic section names no " + std::string(required == DT_SYMTAB ? "symbol table" : "string table");
    if (!Entry(DT_GNU_HASH) && !Entry(DT_HASH)) return "the dynamic section names no symbol hash table";
    // Addresses that the loader reads, writes or calls, each with the bytes it takes there.
    struct Address {
      Elf64_Sxword tag;
      std::uint64_t size;
      enum { kRead, kWrite, kCall } use;
    };
    const Address addresses[] = {
        {DT_STRTAB, Value(DT_STRSZ), Address::kRead},     {DT_SYMTAB, sizeof(Elf64_Sym), Address::kRead},
        {DT_GNU_HASH, 16, Address::kRead},                {DT_HASH, 8, Address::kRead},
        {DT_RELA, Value(DT_RELASZ), Address::kRead},      {DT_JMPREL, Value(DT_PLTRELSZ), Address::kRead},
        {DT_RELR, Value(DT_RELRSZ), Address::kRead},      {DT_VERSYM, 2, Address::kRead},
        {DT_VERNEED, sizeof(Elf64_Verneed), Address::kRead}, {DT_VERDEF, sizeof(Elf64_Verdef), Address::kRead},
        {DT_INIT_ARRAY, Value(DT_INIT_ARRAYSZ), Address::kWrite}, {DT_FINI_ARRAY, Value(DT_FINI_ARRAYSZ), Address::kWrite},
        {DT_PLTGOT, 24, Address::kWrite},                 {DT_INIT, 1, Address::kCall},
        {DT_FINI, 1, Address::kCall},
    };
    for (const Address& a : addresses) {
      if (!Entry(a.tag)) continue;
      const std::uint64_t at = Value(a.tag);
      const bool fits = a.use == Address::kRead    ? image_.Backed(at, a.size)
                        : a.use == Address::kWrite ? image_.Writable(at, a.size)
                                                   : image_.Code(at);
      if (!fits)
        return "dynamic tag " + Hex(a.tag) + " names " + Hex(at) + " (" + std::to_string(a.size) +
               " bytes), outside the loaded segments that would hold it";
    }
    for (auto [array, size] : {std::pair{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, std::pair{DT_FINI_ARRAY, DT_FINI_ARRAYSZ}})
      if (Entry(array)) slots_.emplace_back(Value(array), Value(size));
    for (Elf64_Sxword sized : {DT_RELASZ, DT_PLTRELSZ, DT_INIT_ARRAYSZ, DT_FINI_ARRAYSZ, DT_RELRSZ})
      if (Value(sized) % (sized == DT_RELASZ || sized == DT_PLTRELSZ ? sizeof(Elf64_Rela) : 8) != 0)
        return "dynamic tag " + Hex(sized) + ": a size of " + Hex(Value(sized)) + " that is no whole number of entries";
    return "";
  }

  // Whether a name the loader looks up or opens starts at offset: text of the string table, ended
  // within it, in UTF-8 without control characters. A damaged name is no name of anything: the
  // loader would find nothing by it, and for a weak reference go on without a word (a library
  // whose __cxa_finalize is not found keeps its destructors registered after it is unloaded).
  bool String(std::uint64_t offset) const {
    if (offset >= strings_.size()) return false;
    const auto* text = reinterpret_cast<const unsigned char*>(strings_.data());
    for (std::size_t at = offset; at < strings_.size();) {
      // Printable ASCII, most of every name, first, eight bytes at a time while all eight are: a
      // byte below 0x20 or above 0x7e sets its top bit in one of the three terms (the lowest such
      // byte of a word at least, which no borrow or carry from below reaches).
      constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
      for (std::uint64_t word; at + 8 <= strings_.size(); at += 8) {
        std::memcpy(&word, text + at, 8);
        if (((word - 0x20 * kOnes) | (word + kOnes) | word) & kTops) break;
      }
      while (at < strings_.size() && text[at] - 0x20u < 0x5fu) ++at;
      if (at == strings_.size()) break;
      if (text[at] == 0) return true;
      // A control character of either plane, or bytes that are no UTF-8 character.
      const std::size_t length = Utf8CharacterAt(strings_, at);
      if (length == 0 || ControlCharacterAt(strings_, at)) return false;
      at += length;
    }
    return false;
  }

  std::string Strings() {
    if (!image_.Read(Value(DT_STRTAB), Value(DT_STRSZ), strings_)) return "the string table cannot be read";
    for (const Elf64_Dyn& d : entries_) {
      switch (d.d_tag) {
        case DT_NEEDED: case DT_SONAME: case DT_RPATH: case DT_RUNPATH: case DT_AUXILIARY: case DT_FILTER:
          if (!String(d.d_un.d_val)) return "dynamic tag " + Hex(d.d_tag) + " names no text of the string table";
          if (d.d_tag == DT_NEEDED) links_.needed.emplace_back(strings_.c_str() + d.d_un.d_val);
          break;
        default: break;
      }
    }
    // Of the others the loader keeps the last entry.
    const auto text = [this](Elf64_Sxword tag) { return Entry(tag) ? std::string(strings_.c_str() + Value(tag)) : ""; };
    links_.soname = text(DT_SONAME);
    links_.runPath = text(DT_RUNPATH);
    links_.rPath = text(DT_RPATH);
    links_.hasRunPath = Entry(DT_RUNPATH) != nullptr;
    links_.filters = Entry(DT_FILTER) || Entry(DT_AUXILIARY);
    const std::uint64_t flags = Value(DT_FLAGS_1);
    links_.noDefaultLibraries = (flags & DF_1_NODEFLIB) != 0;
    links_.initFirst = (flags & DF_1_INITFIRST) != 0;
    links_.noDlopen = (flags & DF_1_NOOPEN) != 0;
    return "";
  }

  // The number of symbols the loader looks at: those of the hash table it looks names up with, and
  // those that relocations name (Relocations raises it).
  std::string Hash() {
    if (Entry(DT_GNU_HASH)) return GnuHash(Value(DT_GNU_HASH));
    return SysvHash(Value(DT_HASH));
  }

  std::string GnuHash(std::uint64_t at) {
    std::string head;
    if (!image_.Read(at, 16, head)) return "the GNU hash table cannot be read";
    const auto buckets = At<std::uint32_t>(head, 0), first = At<std::uint32_t>(head, 4);
    const auto blooms = At<std::uint32_t>(head, 8), shift = At<std::uint32_t>(head, 12);
    if (buckets == 0 || !PowerOfTwo(blooms) || shift >= 64)
      return "a GNU hash table of " + std::to_string(buckets) + " buckets and " + std::to_string(blooms) +
             " filter words shifted by " + std::to_string(shift);
    const std::uint64_t bucketsAt = at + 16 + std::uint64_t{8} * blooms;
    std::string table;
    if (!image_.Read(bucketsAt, std::uint64_t{4} * buckets, table)) return "the GNU hash table's buckets lie beyond its segment";
    const std::uint64_t chainsAt = bucketsAt + std::uint64_t{4} * buckets;
    std::string chains;  // read as far as the walk goes
    const auto chainEnds = [&](std::uint64_t word, bool& ends) {
      while (word + 4 > chains.size()) {
        std::string more;
        if (!image_.ReadRest(chainsAt + chains.size(), 4096, more) || more.empty()) return false;
        chains += more;
      }
      ends = At<std::uint32_t>(chains, word) & 1;
      return true;
    };
    symbols_ = first;
    for (std::uint32_t b = 0; b < buckets; ++b) {
      std::uint64_t symbol = At<std::uint32_t>(table, std::size_t{4} * b);
      if (symbol == 0) continue;
      if (symbol < first) return "GNU hash bucket " + std::to_string(b) + " names symbol " + std::to_string(symbol) + ", before the hashed ones";
      for (;; ++symbol) {
        const std::uint64_t word = (symbol - first) * 4;
        bool ends = false;
        if (!chainEnds(word, ends)) return "a GNU hash chain runs beyond its segment";
        if (ends) break;
      }
      symbols_ = std::max<std::uint64_t>(symbols_, symbol + 1);
    }
    return "";
  }

  std::string SysvHash(std::uint64_t at) {
    std::string head;
    if (!image_.Read(at, 8, head)) return "the hash table cannot be read";
    const auto buckets = At<std::uint32_t>(head, 0), chains = At<std::uint32_t>(head, 4);
    std::string table;
    if (buckets == 0 || !image_.Read(at + 8, (std::uint64_t{buckets} + chains) * 4, table))
      return "a hash table of " + std::to_string(buckets) + " buckets beyond its segment";
    // Every entry names a symbol of the table, and every chain ends.
    std::vector<bool> seen(chains, false);
    for (std::uint32_t b = 0; b < buckets; ++b)
      for (std::uint32_t s = At<std::uint32_t>(table, std::size_t{4} * b); s != 0;
           s = At<std::uint32_t>(table, 4 * (std::size_t{buckets} + s))) {
        if (s >= chains || seen[s]) return "a hash chain that leaves the table or runs in a circle";
        seen[s] = true;
      }
    symbols_ = chains;
    return "";
  }

  std::string Symbols() {
    if (symbols_ == 0) return "";
    if (!image_.Read(Value(DT_SYMTAB), symbols_ * sizeof(Elf64_Sym), symbolBytes_))
      return "the symbol table (" + std::to_string(symbols_) + " symbols) reaches beyond its segment";
    defined_.reserve(symbols_);
    for (std::uint64_t i = 1; i < symbols_; ++i) {
      const auto s = At<Elf64_Sym>(symbolBytes_, i * sizeof(Elf64_Sym));
      // Named only for a refusal.
      const auto which = [i] { return "symbol " + std::to_string(i); };
      if (!String(s.st_name)) return which() + ": a name that is no text of the string table";
      const unsigned type = ELF64_ST_TYPE(s.st_info), binding = ELF64_ST_BIND(s.st_info);
      if (type > STT_TLS && type != STT_GNU_IFUNC) return which() + ": a symbol type of " + std::to_string(type);
      if (binding > STB_WEAK && binding != STB_GNU_UNIQUE) return which() + ": a symbol binding of " + std::to_string(binding);
      // A section index the loader would take for a definition at the library's base.
      if (s.st_shndx >= SHN_LORESERVE && s.st_shndx != SHN_ABS && s.st_shndx != SHN_COMMON)
        return which() + ": a section index of " + Hex(s.st_shndx);
      const unsigned visibility = ELF64_ST_VISIBILITY(s.st_other);
      if (s.st_shndx == SHN_UNDEF) {
        // The loader binds a local reference, or one of any other visibility, to the library
        // itself, at its base.
        if (binding != STB_GLOBAL && binding != STB_WEAK)
          return which() + " (" + (strings_.c_str() + s.st_name) + "): undefined, of binding " + std::to_string(binding) +
                 ", which only a definition in the library may have";
        if (visibility != STV_DEFAULT)
          return which() + " (" + (strings_.c_str() + s.st_name) + "): undefined, of visibility " + std::to_string(visibility) +
                 ", which only a definition in the library may have";
        undefined_.emplace_back(strings_.c_str() + s.st_name);
        continue;
      }
      defined_.insert(strings_.c_str() + s.st_name);
      if ((exports_ || needed_) && binding != STB_LOCAL && (visibility == STV_DEFAULT || visibility == STV_PROTECTED)) {
        // Functions and objects within the library: an absolute or common definition is neither. A
        // function the unwind table knows starts there, where the library has one: a value
        // damaged to other code of the library would be called.
        const bool placed = s.st_shndx != SHN_ABS && s.st_shndx != SHN_COMMON;
        const bool starts = type != STT_FUNC || UnwindCount() == 0 || FunctionAt(s.st_value);
        // A library loaded for another that needs it: that one may call any function it exports,
        // which must not lie midway in one the unwind table knows.
        std::uint64_t start = 0;
        if (needed_ && placed && !starts && MidwayInCode(s.st_value, start))
          return which() + " (" + (strings_.c_str() + s.st_name) + "): an exported function at " + Hex(s.st_value) +
                 ", within the function at " + Hex(start) + " that the unwind table knows, which the library that "
                 "needs it would enter midway";
        const auto kind = placed && type == STT_FUNC && starts ? LibraryExports::Kind::kFunction
                          : placed && type == STT_OBJECT ? LibraryExports::Kind::kObject
                                                         : LibraryExports::Kind::kOther;
        if (exports_) exports_->Add(strings_.c_str() + s.st_name, kind, s.st_size);
      }
      if (s.st_shndx == SHN_ABS) continue;
      if (type == STT_TLS) {
        if (!Within(s.st_value, s.st_size, 0, tls_.p_memsz)) return which() + ": beyond the thread-local block";
      } else if (!image_.Holding(s.st_value, s.st_size) || ((type == STT_FUNC || type == STT_GNU_IFUNC) && !image_.Code(s.st_value))) {
        return which() + " (" + (strings_.c_str() + s.st_name) + "): a value of " + Hex(s.st_value) + " and size of " +
               Hex(s.st_size) + " outside the loaded segments";
      }
    }
    return "";
  }

  // A library without version definitions that defines a name binds its own references to it when
  // it is linked: an undefined symbol of that name is one whose name was damaged into another
  // that the loader would find in the library itself.
  std::string OwnNames() {
    if (Entry(DT_VERDEF)) return "";
    for (const std::string_view name : undefined_)
      if (defined_.count(name)) return "an undefined symbol " + std::string(name) + " that the library defines";
    return "";
  }

  // The global offset table holds one slot for each symbol whose address the library reads, and the
  // PLT one for each function it calls: a relocation that names another symbol than its own (its
  // index damaged) names one that has a slot already, or a function slot that names data.
  std::string SlotSymbols() {
    std::sort(slotSymbols_.begin(), slotSymbols_.end());
    for (std::size_t i = 0; i < slotSymbols_.size(); ++i) {
      const auto [type, symbol] = slotSymbols_[i];
      const char* what = type == R_X86_64_JUMP_SLOT ? "PLT" : "global offset table";
      if (i > 0 && slotSymbols_[i - 1] == slotSymbols_[i])
        return "two " + std::string(what) + " slots for symbol " + std::to_string(symbol);
      if ((symbol + 1) * sizeof(Elf64_Sym) > symbolBytes_.size()) return "a slot for symbol " + std::to_string(symbol) + ", beyond the symbols read";
      const unsigned kind = ELF64_ST_TYPE(At<Elf64_Sym>(symbolBytes_, symbol * sizeof(Elf64_Sym)).st_info);
      if (type == R_X86_64_JUMP_SLOT && kind != STT_FUNC && kind != STT_GNU_IFUNC && kind != STT_NOTYPE)
        return "a PLT slot for symbol " + std::to_string(symbol) + ", of type " + std::to_string(kind) + ", which is no function";
    }
    return "";
  }

  std::string Versions() {
    std::set<std::uint32_t> known = {0, 1};
    std::vector<std::string_view> names;  // of the versions needed and defined: a few
    if (Entry(DT_VERNEED)) {
      std::uint64_t at = Value(DT_VERNEED);
      for (std::uint64_t n = 0; n < Value(DT_VERNEEDNUM); ++n) {
        std::string bytes;
        if (!image_.Read(at, sizeof(Elf64_Verneed), bytes)) return "a version need beyond its segment";
        const auto need = At<Elf64_Verneed>(bytes, 0);
        if (need.vn_version != 1 || !String(need.vn_file)) return "a malformed version need (version " + std::to_string(need.vn_version) + ")";
        // The loader looks the versions up in the needed library of that name, and stops with an
        // assertion when there is none.
        const std::string file = strings_.c_str() + need.vn_file;
        if (std::find(links_.needed.begin(), links_.needed.end(), file) == links_.needed.end())
          return "a version need of " + file + ", which the library does not name as needed";
        std::uint64_t aux = at + need.vn_aux;
        for (std::uint32_t k = 0; k < need.vn_cnt; ++k) {
          if (!image_.Read(aux, sizeof(Elf64_Vernaux), bytes)) return "a needed version beyond its segment";
          const auto v = At<Elf64_Vernaux>(bytes, 0);
          if (!String(v.vna_name)) return "a needed version whose name is no text of the string table";
          names.emplace_back(strings_.c_str() + v.vna_name);
          known.insert(v.vna_other & 0x7fff);
          if ((v.vna_next == 0) != (k + 1 == need.vn_cnt)) return "a version need whose list and count differ";
          aux += v.vna_next;
        }
        if ((need.vn_next == 0) != (n + 1 == Value(DT_VERNEEDNUM))) return "version needs whose list and count differ";
        at += need.vn_next;
      }
    }
    if (Entry(DT_VERDEF)) {
      std::uint64_t at = Value(DT_VERDEF);
      for (std::uint64_t n = 0; n < Value(DT_VERDEFNUM); ++n) {
        std::string bytes;
        if (!image_.Read(at, sizeof(Elf64_Verdef), bytes)) return "a version definition beyond its segment";
        const auto def = At<Elf64_Verdef>(bytes, 0);
        if (def.vd_version != 1 || def.vd_cnt == 0) return "a malformed version definition";
        std::uint64_t aux = at + def.vd_aux;
        for (std::uint32_t k = 0; k < def.vd_cnt; ++k) {
          if (!image_.Read(aux, sizeof(Elf64_Verdaux), bytes)) return "a defined version beyond its segment";
          const auto v = At<Elf64_Verdaux>(bytes, 0);
          if (!String(v.vda_name)) return "a defined version whose name is no text of the string table";
          names.emplace_back(strings_.c_str() + v.vda_name);
          if ((v.vda_next == 0) != (k + 1 == def.vd_cnt)) return "a version definition whose list and count differ";
          aux += v.vda_next;
        }
        known.insert(def.vd_ndx & 0x7fff);
        if ((def.vd_next == 0) != (n + 1 == Value(DT_VERDEFNUM))) return "version definitions whose list and count differ";
        at += def.vd_next;
      }
    }
    // A library that defines a version defines an absolute symbol of its name, of value 0: an
    // import whose name was damaged into a version's would be bound there, and called at address 0.
    for (const std::string_view name : undefined_)
      if (std::find(names.begin(), names.end(), name) != names.end()) return "an undefined symbol " + std::string(name) + ", which is the name of a version, not of a symbol";
    if (!Entry(DT_VERSYM)) return "";
    std::string versions;
    if (!image_.Read(Value(DT_VERSYM), symbols_ * 2, versions)) return "the symbol versions reach beyond their segment";
    for (std::uint64_t i = 0; i < symbols_; ++i) {
      const std::uint32_t v = At<std::uint16_t>(versions, i * 2) & 0x7fff;
      if (!known.count(v)) return "symbol " + std::to_string(i) + ": version " + std::to_string(v) + ", which no version entry defines or needs";
    }
    return "";
  }

  // Whether a place lies in the global offset table's slots for symbols: in its sections, .got and
  // .got.plt, but not in the PLT's first three slots, which are the loader's own. Any place is, in a
  // file whose section headers name neither section.
  bool SymbolSlot(std::uint64_t at, unsigned width) const {
    if (got_.empty()) return true;
    if (Entry(DT_PLTGOT) && at + width > Value(DT_PLTGOT) && at < Value(DT_PLTGOT) + 24) return false;
    return std::any_of(got_.begin(), got_.end(), [&](const auto& g) { return Within(at, width, g.first, g.second); });
  }

  // Whether a place lies in the initialiser or finaliser array, whose slots Initialisers checks.
  bool InitialiserSlot(std::uint64_t at) const {
    for (const auto& [start, size] : slots_)
      if (Within(at, 1, start, size)) return true;
    return false;
  }

  // One relocation table: each writes inside the writable segments, at a place aligned to its width
  // that no other relocation writes, names a symbol of the table when it names one, and points,
  // when it names none, inside the library (at its code, for an indirect function). A relocation
  // moved to another place leaves its own unrelocated: relative ones come in ascending order of
  // their places, as linkers write them, and those of the PLT each set one of its slots of the
  // global offset table.
  std::string Table(Elf64_Sxword tag, Elf64_Sxword sizeTag, const char* what) {
    if (!Entry(tag)) return "";
    const std::uint64_t start = Value(tag), count = Value(sizeTag) / sizeof(Elf64_Rela);
    if (Value(sizeTag) > kMaxTable || !image_.Backed(start, Value(sizeTag)))
      return std::string("the ") + what + " table cannot be read";
    std::uint64_t leadingRelative = 0;
    unsigned leading = 1;  // the relocations so far are all relative ones
    constexpr std::uint64_t kBlock = 512;  // relocations read at once, into the same buffer
    std::string bytes;
    const std::uint64_t end = image_.End();
    // Relocations write in runs into one segment: the writable segment found last is tried first.
    const Load* writable = nullptr;
    QuickLook look;
    bool quick = false;              // the quick look applies: a writable segment and the symbols known
    std::uint64_t nextRelative = 0;  // the lowest place the next relative relocation may write
    // The PLT's slots: three the loader keeps, then one for each of its relocations.
    const bool plt = tag == DT_JMPREL && Entry(DT_PLTGOT);
    const std::uint64_t pltSlots = plt ? Value(DT_PLTGOT) + 24 : 0;
    // The span of the initialiser and finaliser arrays, so that most relocations skip the look.
    std::uint64_t slotsLow = ~std::uint64_t{0}, slotsHigh = 0;
    for (const auto& [start, size] : slots_) {
      slotsLow = std::min(slotsLow, start);
      slotsHigh = std::max(slotsHigh, size > ~start ? ~std::uint64_t{0} : start + size);
    }
    look.end = end;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (i % kBlock == 0 &&
          !image_.Read(start + i * sizeof(Elf64_Rela), std::min(kBlock, count - i) * sizeof(Elf64_Rela), bytes))
        return std::string("the ") + what + " table cannot be read";
      // Most relocations are relative ones that every look below passes once the writable segment
      // they write and the symbol table's first entry are known: a run of them passes a quick look.
      const std::uint64_t entry = i % kBlock * sizeof(Elf64_Rela);
      if (quick && At<std::uint64_t>(bytes, entry + offsetof(Elf64_Rela, r_info)) == ELF64_R_INFO(0, R_X86_64_RELATIVE)) {
        const std::uint64_t rest = std::min(count, (i / kBlock + 1) * kBlock) - i;
        const std::uint64_t n = QuickRelatives(bytes.data() + entry, rest, look, nextRelative);
        leadingRelative += leading * n;
        i += n;
        if (n == rest) {
          --i;  // the loop steps to the next block
          continue;
        }
      }
      const auto r = At<Elf64_Rela>(bytes, i % kBlock * sizeof(Elf64_Rela));
      // Named only for a refusal: a large library holds millions of relocations.
      const auto which = [&] { return std::string(what) + " relocation " + std::to_string(i); };
      const std::uint32_t type = ELF64_R_TYPE(r.r_info);
      const std::uint64_t symbol = ELF64_R_SYM(r.r_info);
      const RelocationKind* kind = KindOf(type);
      if (!kind) return which() + ": type " + std::to_string(type) + ", unknown to the loader";
      leading = leading && type == R_X86_64_RELATIVE;
      leadingRelative += leading;
      if (symbol >= symbols_) {
        if (!image_.Backed(Value(DT_SYMTAB) + symbol * sizeof(Elf64_Sym), sizeof(Elf64_Sym)))
          return which() + " names symbol " + std::to_string(symbol) + ", beyond the symbol table's segment";
        symbols_ = symbol + 1;
      }
      if ((kind->symbol == RelocationKind::kNone && symbol != 0) || (kind->symbol == RelocationKind::kRequired && symbol == 0))
        return which() + ": a symbol where its type takes none, or none where it takes one";
      if (kind->width && !(writable && Within(r.r_offset, kind->width, writable->vaddr, writable->memsz))) {
        writable = image_.Holding(r.r_offset, kind->width);
        if (!writable || !(writable->flags & PF_W))
          return which() + " writes at " + Hex(r.r_offset) + ", outside the writable segments";
        const Places::Map& map = places_.Of(*writable);
        look.first = writable->vaddr;
        look.span = writable->filesz - 8;  // quick is false when the segment holds less
        look.firstWord = map.first;
        look.bits = map.bits;
      }
      if (kind->width) {
        // Linkers write them into code only, and text relocations are refused: in data one writes
        // half a pointer.
        if (kind->width == 4) return which() + ": a 4-byte relocation (type " + std::to_string(type) + ") of data";
        if (r.r_offset % std::min(kind->width, 8u) != 0)
          return which() + " writes at " + Hex(r.r_offset) + ", off the alignment of its " + std::to_string(kind->width) +
                 " bytes";
        if (!places_.Claim(*writable, r.r_offset, kind->width))
          return which() + " writes at " + Hex(r.r_offset) + ", where another relocation writes";
        // A thread-local descriptor takes two slots, after the PLT's own.
        if (plt && type != R_X86_64_TLSDESC && !Within(r.r_offset, 8, pltSlots, count * 8))
          return which() + " writes at " + Hex(r.r_offset) + ", outside the PLT's slots of the global offset table";
        // A symbol's slot moved elsewhere leaves the slot that the code reads unset.
        if ((type == R_X86_64_GLOB_DAT || type == R_X86_64_TLSDESC) && !SymbolSlot(r.r_offset, kind->width))
          return which() + " writes at " + Hex(r.r_offset) + ", outside the global offset table's slots for symbols";
      }
      if (type == R_X86_64_RELATIVE) {
        if (r.r_offset < nextRelative)
          return which() + " writes at " + Hex(r.r_offset) + ", out of the ascending order of the relative relocations";
        nextRelative = r.r_offset + 8;
      }
      const auto addend = static_cast<std::uint64_t>(r.r_addend);
      if (symbol == 0 && kind->addend == RelocationKind::kImage && addend > end)
        return which() + " points at " + Hex(addend) + ", outside the library";
      if (symbol == 0 && kind->addend == RelocationKind::kCode && !image_.Code(addend))
        return which() + " calls " + Hex(addend) + ", which is not code of the library";
      if (symbol != 0 && (r.r_addend > static_cast<Elf64_Sxword>(end) || r.r_addend < -static_cast<Elf64_Sxword>(end)))
        return which() + ": an addend of " + Hex(addend) + ", beyond any object of the library";
      if (type == R_X86_64_GLOB_DAT || type == R_X86_64_JUMP_SLOT) slotSymbols_.emplace_back(type, symbol);
      if ((type == R_X86_64_RELATIVE || type == R_X86_64_64 || type == R_X86_64_IRELATIVE) && r.r_offset >= slotsLow &&
          r.r_offset < slotsHigh && InitialiserSlot(r.r_offset))
        targets_[r.r_offset] = r;
      quick = writable && writable->filesz >= 8 && symbols_ > 0 && !plt && (nextRelative >= slotsHigh || slotsHigh <= slotsLow);
    }
    if (tag == DT_RELA && Value(DT_RELACOUNT) > leadingRelative)
      return "DT_RELACOUNT " + std::to_string(Value(DT_RELACOUNT)) + " counts more relative relocations than lead the table (" +
             std::to_string(leadingRelative) + ")";
    return "";
  }

  std::string Relocations() {
    if (std::string p = Table(DT_RELA, DT_RELASZ, "dynamic"); !p.empty()) return p;
    if (std::string p = Table(DT_JMPREL, DT_PLTRELSZ, "PLT"); !p.empty()) return p;
    if (!Entry(DT_RELR)) return "";
    std::string bytes;
    if (!image_.Read(Value(DT_RELR), Value(DT_RELRSZ), bytes)) return "the packed relocations cannot be read";
    std::uint64_t base = 0;
    const auto place = [this](std::uint64_t at) -> std::string {
      if (at % 8 != 0) return "a packed relocation writes at " + Hex(at) + ", off the alignment of its 8 bytes";
      const Load* l = image_.Holding(at, 8);
      if (!l || !(l->flags & PF_W)) return "a packed relocation writes outside the writable segments";
      if (!places_.Claim(*l, at, 8)) return "a packed relocation writes at " + Hex(at) + ", where another relocation writes";
      if (InitialiserSlot(at)) packed_.insert(at);
      return "";
    };
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      const auto entry = At<std::uint64_t>(bytes, i);
      if ((entry & 1) == 0) {
        if (std::string p = place(entry); !p.empty()) return p;
        base = entry + 8;
        continue;
      }
      for (unsigned bit = 1; bit < 64; ++bit)
        if ((entry >> bit) & 1)
          if (std::string p = place(base + (bit - 1) * 8); !p.empty()) return p;
      base += 63 * 8;
    }
    return "";
  }

  // What the loader calls as the library is loaded and unloaded: code of the library, each array
  // slot set by a relocation.
  std::string Initialisers() {
    for (auto [array, size] : {std::pair{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, std::pair{DT_FINI_ARRAY, DT_FINI_ARRAYSZ}}) {
      if (!Entry(array)) continue;
      for (std::uint64_t at = Value(array); at < Value(array) + Value(size); at += 8) {
        // A relative relocation adds the library's address to its addend, or with packed ones to
        // the slot's own value.
        std::uint64_t code = 0;
        std::string stored;
        if (auto found = targets_.find(at); found != targets_.end()) {
          if (ELF64_R_TYPE(found->second.r_info) == R_X86_64_64) continue;  // a symbol's address
          code = static_cast<std::uint64_t>(found->second.r_addend);
        } else if (packed_.count(at) && image_.Read(at, 8, stored)) {
          code = At<std::uint64_t>(stored, 0);
        } else {
          return "an initialiser or finaliser slot at " + Hex(at) + " that no relocation sets";
        }
        if (!image_.Code(code)) return "an initialiser or finaliser at " + Hex(code) + ", which is not code of the library";
      }
    }
    return "";
  }

  ElfFile& file_;
  Image image_;
  LibraryExports* exports_;
  const bool needed_;  // loaded for another library, which may call what it exports
  Elf64_Phdr dynamic_{};
  Elf64_Phdr tls_{};
  Elf64_Phdr relro_{};   // p_type 0 when there is none
  Elf64_Phdr unwind_{};  // the unwind table's, likewise
  bool sectioned_ = false;  // the file's section headers are whole
  std::uint64_t initCode_ = ~std::uint64_t{0}, finiCode_ = ~std::uint64_t{0};  // the .init and .fini sections
  std::pair<std::uint64_t, std::uint64_t> text_{0, 0};                            // the .text section's start and size
  std::vector<std::pair<std::uint64_t, std::uint64_t>> got_;  // the global offset table's sections, starts and sizes
  bool unwindRead_ = false;
  std::uint32_t unwindCount_ = 0;
  std::unique_ptr<std::int32_t[]> unwindTable_;  // its entries, read once, uncleared
  std::vector<std::pair<std::uint64_t, std::uint64_t>> sections_;  // allocated sections' starts and sizes
  std::vector<Elf64_Dyn> entries_;
  std::array<const Elf64_Dyn*, DT_NUM> byTag_{};  // the last entry of each of the common tags
  std::string strings_;
  std::uint64_t symbols_ = 0;
  std::string symbolBytes_;
  std::unordered_map<std::uint64_t, Elf64_Rela> targets_;  // relocations that set a pointer, by place
  std::set<std::uint64_t> packed_;                          // places packed relocations set
  std::vector<std::pair<std::uint64_t, std::uint64_t>> slots_;  // the initialiser and finaliser arrays
  std::vector<std::pair<std::uint32_t, std::uint64_t>> slotSymbols_;  // GLOB_DAT and JUMP_SLOT relocations' types and symbols
  std::vector<std::string_view> undefined_;      // names of the undefined symbols, into strings_
  std::unordered_set<std::string_view> defined_;  // names of the symbols the library defines, into strings_
  Places places_;
  LibraryLinks links_;
};

}  // namespace

void LibraryExports::Add(const std::string& name, Kind kind, std::uint64_t size) {
  const auto [it, added] = exports_.emplace(name, Export{kind, size});
  if (!added && (it->second.kind != kind || it->second.size != size)) it->second.kind = Kind::kOther;
}

std::string LibraryExports::FunctionProblem(const std::string& name) const {
  const auto found = exports_.find(name);
  if (found == exports_.end()) return "the library exports no " + name;
  if (found->second.kind == Kind::kObject)
    return "the library's " + name + " is a data object of " + std::to_string(found->second.size) +
           " bytes, not a function";
  if (found->second.kind != Kind::kFunction) return "the library's " + name + " is not a function of its code";
  return "";
}

std::string LibraryExports::ObjectProblem(const std::string& name, std::uint64_t bytes) const {
  const auto found = exports_.find(name);
  if (found == exports_.end()) return "the library exports no " + name;
  if (found->second.kind == Kind::kFunction) return "the library's " + name + " is a function, not data";
  if (found->second.kind != Kind::kObject) return "the library's " + name + " is not a data object";
  if (found->second.size < bytes)
    return "the library's " + name + " is a data object of " + std::to_string(found->second.size) + " bytes, not the " +
           std::to_string(bytes) + " read from it";
  return "";
}

std::string HeaderProblem(const Elf64_Ehdr& h) {
  if (h.e_type != ET_DYN) return "not a shared object (ELF type " + std::to_string(h.e_type) + ")";
  if (h.e_machine != kMachine) return "built for another machine (ELF machine " + std::to_string(h.e_machine) + ")";
  if (h.e_version != EV_CURRENT || h.e_ident[EI_VERSION] != EV_CURRENT) return "an ELF version other than 1";
  if (h.e_ehsize != sizeof(Elf64_Ehdr)) return "an ELF header size of " + std::to_string(h.e_ehsize) + " bytes";
  if (h.e_phentsize != sizeof(Elf64_Phdr))
    return "program header entries of " + std::to_string(h.e_phentsize) + " bytes, not " + std::to_string(sizeof(Elf64_Phdr));
  if (h.e_phnum == 0 || h.e_phnum == PN_XNUM) return "no program headers: not a loadable library";
  return "";
}

bool MidwayInKnownFunction(ElfFile& file, std::uint64_t address) { return Check(file, nullptr, false).Midway(address); }

std::string LibraryLinksProblem(ElfFile& file, LibraryLinks& links) {
  Check check(file, nullptr, true);
  std::string problem = check.LinksProblem();
  if (problem.empty()) links = check.links();
  return problem;
}

std::string LoadableFileProblem(ElfFile& file, LibraryExports* exports, LibraryLinks* links, bool needed) {
  Check check(file, exports, needed);
  std::string problem = check.Problem();
  if (problem.empty() && links) *links = check.links();
  return problem;
}

}  // namespace qv
