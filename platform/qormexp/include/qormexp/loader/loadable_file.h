// What the system loader trusts in a shared object, checked before dlopen. dlopen maps a
// library's segments as its program headers say, reads its dynamic section and the tables it
// names at the addresses they give, and writes and calls where its relocations and initialisers
// point, all without checking: a file damaged in any of these crashes the process (a segment
// beyond the end of the file, a symbol index beyond its table) or stops it with a loader
// assertion. Such a file is refused with the reason instead. What no check can catch is damaged
// machine code or data whose values stay plausible.
#pragma once
#include <elf.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

class ElfFile;

// What a library defines for others, by its dynamic symbol table: each export's kind and size.
// dlsym gives an address and nothing of what lies there; a caller asks here before using it.
class LibraryExports {
 public:
  enum class Kind { kFunction, kObject, kOther };
  // A definition found in the table; a name defined twice, differently, counts as kOther.
  void Add(const std::string& name, Kind kind, std::uint64_t size);
  // Empty when the library defines name as a function of its code, else why not.
  std::string FunctionProblem(const std::string& name) const;
  // Empty when the library defines name as a data object of at least bytes bytes, else why not.
  std::string ObjectProblem(const std::string& name, std::uint64_t bytes) const;

 private:
  struct Export {
    Kind kind;
    std::uint64_t size;
  };
  std::unordered_map<std::string, Export> exports_;
};

// What the loader reads from a library to find the libraries it needs.
struct LibraryLinks {
  std::string soname;                // DT_SONAME, or empty
  std::vector<std::string> needed;   // DT_NEEDED, in order
  std::string runPath, rPath;        // DT_RUNPATH and DT_RPATH, or empty
  bool hasRunPath = false;           // the loader then ignores DT_RPATH
  bool filters = false;              // DT_FILTER or DT_AUXILIARY: it names libraries to load in its place
  bool noDefaultLibraries = false;   // DF_1_NODEFLIB: the loader takes none of the system's directories for it
  bool initFirst = false;            // DF_1_INITFIRST: the loader runs its initialisers before all others it loads with it
  bool noDlopen = false;             // DF_1_NOOPEN (-z nodlopen): the loader refuses to load it by dlopen
};

// Empty when an ELF header is that of a shared object of this machine, of ELF version 1, with
// program header entries of their own size and some of them, else why not: the first step of the
// check below, which a reader can take before it reads more of the file.
std::string HeaderProblem(const Elf64_Ehdr& header);

// Empty when dlopen may load the file, else why not: it is not a 64-bit ELF shared object of this
// machine; its program headers, a segment or a table lies beyond its end or outside the loaded
// segments, or disagrees with the section headers where the file has them; its dynamic section is
// malformed (no end, a tag twice, a required table missing, an entry size other than the
// structure's); a hash, symbol, string, version or relocation table reaches beyond its bounds or
// names what it does not hold (a version need a library it does not need, an undefined symbol not
// global or weak or of other than default visibility, a second slot for a symbol); a relocation
// writes 4 bytes, or outside the writable segments, off its alignment, where another relocation
// writes, or out of its table's order; an initialiser is not code of the file; needed (the file is
// loaded for another library, which may call any function it exports), an exported function lies
// midway in a function its unwind table knows. When the file may be loaded, exports (if given)
// receives the library's exports and links (if given) what it needs.
std::string LoadableFileProblem(ElfFile& file, LibraryExports* exports = nullptr, LibraryLinks* links = nullptr,
                                bool needed = false);

// What the file needs and its names, read as the check above reads them (its headers, its dynamic
// section, its string table) with no more of it checked: of a library of the system's, which the
// system loader loads unchecked for any program. Empty with links set, else why not.
std::string LibraryLinksProblem(ElfFile& file, LibraryLinks& links);

// Whether an address of the library lies past the start of a function that its unwind table knows
// and before that function's end: where the check refuses an exported function of a library that
// another needs, and takes an export of the library asked for as no function. False where the
// address lies elsewhere, the table or the description is of a form the check does not read, or
// the file's headers do not pass the check.
bool MidwayInKnownFunction(ElfFile& file, std::uint64_t address);

}  // namespace qv
