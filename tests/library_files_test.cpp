// Library files that are not what they seem, loaded the way the host and the routine loader load
// libraries: copies damaged where the system loader trusts them, special files where a library is
// looked for, a name that the loader's own search would resolve to another file.
//
// Damage overwrites a 4-byte field of the ELF header, the program headers, the dynamic section,
// or the hash, symbol, string, version and relocation tables with 0xFFFFFFFF. Loading the copy
// ends in a refusal with its reason or in a library that works; never in a signal or a loader
// assertion. ctest damages one field of each kind in a routine library loaded in this process;
// with QV_DAMAGE_SWEEP=all (tests/library_damage_sweep.sh) every field of every region is damaged
// in turn (of a relocation table, the first entries of each type and its last), in every
// library, and qvhost runs each command that loads the copy.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "cut_library.h"
#include "host/model_library.h"
#include "qormexp/loader/checked_library.h"
#include "qormexp/loader/elf_file.h"
#include "qormexp/loader/loadable_file.h"
#include "qormexp/procedure.h"
#include "replaced.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

template <class T>
T Get(const std::string& bytes, std::size_t at) {
  T v{};
  if (at + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

// The section headers of a library file by name, which the loader does not read, so they stay
// whole in every damaged copy.
std::map<std::string, Elf64_Shdr> Sections(const std::string& bytes) {
  const auto header = Get<Elf64_Ehdr>(bytes, 0);
  const auto names = Get<Elf64_Shdr>(bytes, header.e_shoff + std::size_t{header.e_shstrndx} * sizeof(Elf64_Shdr));
  std::map<std::string, Elf64_Shdr> sections;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const auto s = Get<Elf64_Shdr>(bytes, header.e_shoff + i * sizeof(Elf64_Shdr));
    sections[bytes.c_str() + names.sh_offset + s.sh_name] = s;
  }
  return sections;
}

// One 4-byte field that a damage overwrites: its kind (where it lies and what it is) and place.
struct Site {
  std::string kind;
  std::size_t offset;
};

constexpr int kRelocationsOfAType = 8;

// Every 4-byte field of the regions the loader reads, found through the file's section headers
// (which the loader does not read, so they stay whole in every copy).
std::vector<Site> Sites(const std::string& bytes) {
  std::vector<Site> sites;
  const auto words = [&](const std::string& region, std::size_t start, std::size_t size, std::size_t entry,
                         const auto& kindOf) {
    for (std::size_t at = start; at + 4 <= start + size && at + 4 <= bytes.size(); at += 4)
      sites.push_back(Site{region + " " + kindOf((at - start) / entry * entry + start) + " word " +
                               std::to_string((at - start) % entry / 4),
                           at});
  };
  const auto plain = [](std::size_t) { return std::string(); };
  const auto header = Get<Elf64_Ehdr>(bytes, 0);
  words("ELF header", 0, sizeof header, sizeof header, plain);
  words("program header", header.e_phoff, std::size_t{header.e_phnum} * sizeof(Elf64_Phdr), sizeof(Elf64_Phdr),
        [&](std::size_t at) { return "type " + std::to_string(Get<Elf64_Phdr>(bytes, at).p_type); });
  const auto symbolAt = [&](std::size_t at) {
    return Get<Elf64_Sym>(bytes, at).st_shndx == SHN_UNDEF ? std::string("undefined") : std::string("defined");
  };
  for (const auto& [name, s] : Sections(bytes)) {
    const std::size_t start = s.sh_offset, size = s.sh_size;
    if (name == ".dynamic") {
      words(name, start, size, sizeof(Elf64_Dyn),
            [&](std::size_t at) { return "tag " + std::to_string(Get<Elf64_Dyn>(bytes, at).d_tag); });
    } else if (name == ".dynsym") {
      words(name, start, size, sizeof(Elf64_Sym), symbolAt);
    } else if (name == ".rela.dyn" || name == ".rela.plt") {
      // Relocations of one type are read alike, and a large library holds thousands: the first
      // few of each type stand for the rest, and the last one of the table.
      std::map<std::uint32_t, int> seen;
      for (std::size_t at = start; at + sizeof(Elf64_Rela) <= start + size; at += sizeof(Elf64_Rela)) {
        const std::uint32_t type = ELF64_R_TYPE(Get<Elf64_Rela>(bytes, at).r_info);
        if (++seen[type] <= kRelocationsOfAType || at + sizeof(Elf64_Rela) == start + size)
          words(name, at, sizeof(Elf64_Rela), sizeof(Elf64_Rela),
                [&](std::size_t) { return "type " + std::to_string(type); });
      }
    } else if (name == ".gnu.hash") {
      const auto blooms = Get<std::uint32_t>(bytes, start + 8), buckets = Get<std::uint32_t>(bytes, start);
      words(name, start, 16, 16, [](std::size_t) { return std::string("header"); });
      words(name, start + 16, std::size_t{8} * blooms, 8, [](std::size_t) { return std::string("filter"); });
      const std::size_t bucketsAt = start + 16 + std::size_t{8} * blooms;
      words(name, bucketsAt, std::size_t{4} * buckets, 4, [](std::size_t) { return std::string("bucket"); });
      const std::size_t chainsAt = bucketsAt + std::size_t{4} * buckets;
      words(name, chainsAt, start + size - chainsAt, 4, [](std::size_t) { return std::string("chain"); });
    } else if (name == ".gnu.version_r") {
      // Needs and their versions, in the order their offsets link them.
      for (std::size_t need = start; need < start + size;) {
        const auto n = Get<Elf64_Verneed>(bytes, need);
        words(name, need, sizeof n, sizeof n, [](std::size_t) { return std::string("need"); });
        for (std::size_t aux = need + n.vn_aux, k = 0; k < n.vn_cnt; ++k) {
          const auto a = Get<Elf64_Vernaux>(bytes, aux);
          words(name, aux, sizeof a, sizeof a, [](std::size_t) { return std::string("version"); });
          aux += a.vna_next;
        }
        if (n.vn_next == 0) break;
        need += n.vn_next;
      }
    } else if (name == ".hash" || name == ".dynstr" || name == ".gnu.version" || name == ".gnu.version_d" ||
               name == ".relr.dyn") {
      words(name, start, size, 4, [](std::size_t) { return std::string(); });
    }
  }
  return sites;
}

// The first site of each kind, or every site when the whole sweep is asked for.
std::vector<Site> Chosen(const std::vector<Site>& sites) {
  const char* sweep = std::getenv("QV_DAMAGE_SWEEP");
  if (sweep && std::string(sweep) == "all") return sites;
  std::map<std::string, std::size_t> first;
  std::vector<Site> chosen;
  for (const Site& s : sites)
    if (first.emplace(s.kind, s.offset).second) chosen.push_back(s);
  return chosen;
}

// The bytes with 0xFFFFFFFF written at offset, in a file of their own.
void WriteDamaged(const fs::path& file, std::string bytes, std::size_t offset) {
  std::memset(bytes.data() + offset, 0xff, 4);
  std::ofstream(file, std::ios::binary) << bytes;
}

// The place of the first dynamic symbol that test is true of, or 0; name is set to its name.
template <class Test>
std::size_t FindSymbol(const std::string& bytes, const Test& test, std::string* name = nullptr) {
  const auto sections = Sections(bytes);
  const Elf64_Shdr &symbols = sections.at(".dynsym"), &strings = sections.at(".dynstr");
  for (std::size_t at = symbols.sh_offset; at < symbols.sh_offset + symbols.sh_size; at += sizeof(Elf64_Sym)) {
    const auto sym = Get<Elf64_Sym>(bytes, at);
    if (!test(sym, bytes.c_str() + strings.sh_offset + sym.st_name)) continue;
    if (name) *name = bytes.c_str() + strings.sh_offset + sym.st_name;
    return at;
  }
  return 0;
}

// An exported function of the library, by its dynamic symbol table: the routine to look for.
std::string SomeEntry(const std::string& bytes) {
  std::string entry;
  FindSymbol(bytes, [](const Elf64_Sym& sym, const char*) {
    return sym.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(sym.st_info) == STT_FUNC && ELF64_ST_BIND(sym.st_info) == STB_GLOBAL;
  }, &entry);
  return entry;
}

// A copy of a library's bytes to damage, with the places of what the cases damage.
struct LibraryBytes {
  explicit LibraryBytes(const std::string& path) : bytes(ReadFile(path)) {}
  std::string bytes;

  template <class T>
  T At(std::size_t at) const { return Get<T>(bytes, at); }
  template <class T>
  void Put(std::size_t at, T value) { std::memcpy(bytes.data() + at, &value, sizeof value); }
  Elf64_Shdr Section(const std::string& name) const { return Sections(bytes).at(name); }
  // The place of the k-th relocation of a type in a relocation section.
  std::size_t Relocation(const std::string& section, std::uint32_t type, int k = 0) const {
    const Elf64_Shdr s = Section(section);
    for (std::size_t at = s.sh_offset; at < s.sh_offset + s.sh_size; at += sizeof(Elf64_Rela))
      if (ELF64_R_TYPE(At<Elf64_Rela>(at).r_info) == type && k-- == 0) return at;
    ADD_FAILURE() << "no relocation of type " << type << " in " << section;
    return 0;
  }
  // The place of the k-th program header of a type.
  std::size_t ProgramHeader(std::uint32_t type, int k = 0) const {
    const auto header = At<Elf64_Ehdr>(0);
    for (std::size_t i = 0, at = header.e_phoff; i < header.e_phnum; ++i, at += sizeof(Elf64_Phdr))
      if (At<Elf64_Phdr>(at).p_type == type && k-- == 0) return at;
    ADD_FAILURE() << "no program header of type " << type;
    return 0;
  }
  // The place of the first dynamic entry of a tag.
  std::size_t DynamicEntry(Elf64_Sxword tag) const {
    const Elf64_Shdr s = Section(".dynamic");
    for (std::size_t at = s.sh_offset; at < s.sh_offset + s.sh_size; at += sizeof(Elf64_Dyn))
      if (At<Elf64_Dyn>(at).d_tag == tag) return at;
    ADD_FAILURE() << "no dynamic entry of tag " << tag;
    return 0;
  }
  // The place of the dynamic symbol of that name.
  std::size_t Symbol(const std::string& name) const {
    const std::size_t at = FindSymbol(bytes, [&](const Elf64_Sym&, const char* symbol) { return name == symbol; });
    EXPECT_NE(at, 0u) << "no symbol " << name;
    return at;
  }
  // Where a text lies in the dynamic string table, from its start.
  std::uint32_t String(const std::string& text) const {
    const Elf64_Shdr s = Section(".dynstr");
    const std::size_t at = bytes.substr(s.sh_offset, s.sh_size).find(text + '\0');
    EXPECT_NE(at, std::string::npos) << "no string " << text;
    return static_cast<std::uint32_t>(at);
  }
  void Write(const fs::path& file) const { std::ofstream(file, std::ios::binary) << bytes; }
};

// The model library's dependency is loaded into this process (the sweep looks names up among its
// definitions) and may be linked into qvhost: a copy of the model library that is to load a copy
// of the dependency needs it by a name of its own, libKelmodX380_1.so, which neither loads.
constexpr char kDependencyName[] = "libKelmodX380_1.so";
constexpr std::size_t kDependencyLetter = 9;  // the 'a' of libKelmoda380_1.so that becomes 'X'

// The dependency's bytes with its soname's letter changed ('X': the name the copy needs).
LibraryBytes RenamedDependency(char letter) {
  LibraryBytes dependency((fs::path(QV_MODEL_LIBRARY).parent_path() / "libKelmoda380_1.so").string());
  dependency.bytes[dependency.Section(".dynstr").sh_offset + dependency.String("libKelmoda380_1.so") + kDependencyLetter] = letter;
  return dependency;
}

// A copy of the model library that needs libKelmodX380_1.so, with the run path "$ORIGIN" (the
// copy's own directory) or, unless origin, the build's as built (its library directory).
LibraryBytes ModelNeedingRenamedDependency(bool origin) {
  LibraryBytes model(QV_MODEL_LIBRARY);
  const std::size_t strings = model.Section(".dynstr").sh_offset;
  model.bytes[strings + model.String("libKelmoda380_1.so") + kDependencyLetter] = 'X';
  if (origin) {
    const std::size_t runPath = strings + model.At<Elf64_Dyn>(model.DynamicEntry(DT_RUNPATH)).d_un.d_val;
    std::memcpy(model.bytes.data() + runPath, "$ORIGIN", sizeof "$ORIGIN");
  }
  return model;
}

// The routine libraries, each damaged copy under a name of its own: the loader keeps what it
// loaded by name, so each copy is looked for afresh.
TEST(LibraryFilesTest, ADamagedRoutineLibraryIsRefusedOrWorks) {
  const ScratchDirectory scratch("qv_damage_", ScratchDirectory::kHoweverTheProcessEnds);
  qv::SetRoutinePath(scratch.path().c_str());
  const char* sweep = std::getenv("QV_DAMAGE_SWEEP");
  const std::vector<std::string> libraries =
      sweep ? std::vector<std::string>{"libQuillet.so", "libvandrix.so", "libZelvorm.so"} : std::vector<std::string>{"libQuillet.so"};
  int copy = 0, refused = 0;
  for (const std::string& library : libraries) {
    const std::string bytes = ReadFile(fs::path(ROUTINE_DIRECTORY) / library);
    const std::string entry = SomeEntry(bytes);
    ASSERT_FALSE(entry.empty()) << library;
    for (const Site& site : Chosen(Sites(bytes))) {
      SCOPED_TRACE(library + ": " + site.kind + " at " + std::to_string(site.offset));
      const std::string name = "Damaged" + std::to_string(++copy);
      const fs::path file = scratch.path() / ("lib" + name + ".so");
      WriteDamaged(file, bytes, site.offset);
      int status = 0;
      const char* why = nullptr;
      if (!qv::FindRoutine(name.c_str(), entry.c_str(), &status, &why)) {
        ++refused;
        EXPECT_TRUE(status == QV_PROC_NO_LIBRARY || status == QV_PROC_NO_ROUTINE) << status;
        EXPECT_TRUE(why && *why) << "a refusal says why";
      }
      fs::remove(file);
    }
  }
  qv::SetRoutinePath("");
  EXPECT_GT(refused, copy / 2) << "most fields are ones the loader relies on";
}

// How the runs of one library's damaged copies ended.
struct Tally {
  int copies = 0, refused = 0, runs = 0, plausible = 0;
  std::map<int, int> exits;  // by exit status
};

// One damaged copy, run as the user runs qvhost: each run ends in exit 0, 1 or 2, a failure with
// a `qvhost:` line; never a signal or a loader assertion, but for damage no check can tell from a
// sound library (plausible): its code may then call another function than its own (exit for
// __cxa_atexit ends the run with whatever its argument makes of the status), and a run of it that
// ends otherwise is counted apart.
void Expect(const ChildRun& run, const std::string& what, Tally& tally, bool plausible = false) {
  ++tally.runs;
  const bool ended = !run.hung && !run.signalled && run.code >= 0 && run.code <= 2 &&
                     (run.code == 0 || run.err.find("qvhost: ") != std::string::npos) &&
                     run.err.find("Inconsistency detected") == std::string::npos;
  if (!ended && plausible) {
    ++tally.plausible;
    return;
  }
  ++tally.exits[run.hung ? 2000 : run.signalled ? 1000 + run.code : run.code];
  EXPECT_FALSE(run.hung) << what << ": no end within its time\n" << run.err;
  EXPECT_FALSE(run.signalled) << what << ": signal " << run.code << "\n" << run.err;
  EXPECT_TRUE(run.signalled || run.code == 0 || run.code == 1 || run.code == 2) << what << ": exit " << run.code << "\n" << run.err;
  EXPECT_TRUE(run.code == 0 || run.err.find("qvhost: ") != std::string::npos) << what << ": a failure says why\n" << run.err;
  EXPECT_EQ(run.err.find("Inconsistency detected"), std::string::npos) << what << "\n" << run.err;
}

// A damaged copy: bytes of the library set to other values, and what was done.
struct Damage {
  std::string what;
  std::vector<std::pair<std::size_t, unsigned char>> bytes;  // place, value
  bool single = false;  // one bit or byte changed: the model library's copy runs one command of its four
};

constexpr int kRandomCopies = 1000;
constexpr int kSeconds = 120;  // a run of a damaged copy that takes longer has hung

// A run of a damaged copy, with these environment entries, killed when it has hung.
ChildSetup WithinTime(std::vector<std::string> environment = {}) {
  ChildSetup setup;
  setup.environment = std::move(environment);
  setup.seconds = kSeconds;
  return setup;
}

// Whether a damage leaves a value that names another thing that exists, which no check can tell
// from a sound library's (among other changes, it alone may make a run end with a signal): a name
// changed into the name of another symbol that the libraries loaded with it define (a destructor's
// D2 into D0, in the string table or by a symbol's place in it), a defined symbol's value or the
// initialiser's or finaliser's address moved to another function of the library (by its full
// symbol table; a library may be linked with any function as its initialiser), a function's
// value moved to other code that passes every look (to the start of a function the unwind table
// knows, or outside the functions it knows: padding, or code such as assembly's, which may hold
// functions anywhere; not midway into one it knows, which the check refuses as a function), a
// function made an indirect one or one made a function (a library may export either), or a
// relocation's symbol or addend changed into another that passes every look (a pointer to other
// code or data). original is the undamaged library's file.
bool Plausible(const std::string& bytes, const Damage& damage, const std::map<std::string, Elf64_Shdr>& sections,
               qv::ElfFile& original) {
  const auto in = [&](const char* name, std::size_t at) {
    const auto s = sections.find(name);
    return s != sections.end() && at >= s->second.sh_offset && at - s->second.sh_offset < s->second.sh_size;
  };
  std::string damaged = bytes;
  for (const auto& [at, value] : damage.bytes) damaged[at] = static_cast<char>(value);
  const auto function = [&](std::uint64_t value) {
    const auto symtab = sections.find(".symtab");
    if (symtab == sections.end()) return false;
    for (std::size_t at = symtab->second.sh_offset; at < symtab->second.sh_offset + symtab->second.sh_size; at += sizeof(Elf64_Sym)) {
      const auto sym = Get<Elf64_Sym>(bytes, at);
      if (ELF64_ST_TYPE(sym.st_info) == STT_FUNC && sym.st_value == value) return true;
    }
    return false;
  };
  // An address of the library's code.
  const auto code = [&](std::uint64_t address) {
    const Elf64_Shdr& text = sections.at(".text");
    return address >= text.sh_addr && address - text.sh_addr < text.sh_size;
  };
  for (const auto& [at, value] : damage.bytes) {
    if (in(".dynsym", at)) {
      const std::size_t entry = at - (at - sections.at(".dynsym").sh_offset) % sizeof(Elf64_Sym), field = at - entry;
      const auto now = Get<Elf64_Sym>(damaged, entry);
      if (now.st_name >= sections.at(".dynstr").sh_size) continue;
      const char* name = damaged.c_str() + sections.at(".dynstr").sh_offset + now.st_name;
      if (field < offsetof(Elf64_Sym, st_info) && dlsym(RTLD_DEFAULT, name)) return true;
      if (field >= offsetof(Elf64_Sym, st_value) && field < offsetof(Elf64_Sym, st_size) &&
          (function(now.st_value) || (ELF64_ST_TYPE(now.st_info) == STT_FUNC && code(now.st_value) &&
                                      !qv::MidwayInKnownFunction(original, now.st_value))))
        return true;
      const auto was = ELF64_ST_TYPE(Get<Elf64_Sym>(bytes, entry).st_info), is = ELF64_ST_TYPE(now.st_info);
      if (field == offsetof(Elf64_Sym, st_info) && was != is && (was == STT_FUNC || was == STT_GNU_IFUNC) &&
          (is == STT_FUNC || is == STT_GNU_IFUNC))
        return true;
    } else if (in(".rela.dyn", at) || in(".rela.plt", at)) {
      const auto& table = sections.at(in(".rela.dyn", at) ? ".rela.dyn" : ".rela.plt");
      if ((at - table.sh_offset) % sizeof(Elf64_Rela) >= offsetof(Elf64_Rela, r_info) + 4) return true;
    } else if (in(".dynamic", at)) {
      const std::size_t entry = at - (at - sections.at(".dynamic").sh_offset) % sizeof(Elf64_Dyn);
      const auto now = Get<Elf64_Dyn>(damaged, entry);
      if ((now.d_tag == DT_INIT || now.d_tag == DT_FINI) && at - entry >= offsetof(Elf64_Dyn, d_un) && function(now.d_un.d_ptr))
        return true;
    } else if (in(".dynstr", at)) {
      const std::size_t start = damaged.rfind('\0', at) + 1;
      const std::string now = damaged.c_str() + start;
      if (now != bytes.c_str() + start && dlsym(RTLD_DEFAULT, now.c_str())) return true;
    }
  }
  return false;
}

std::string HexByte(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

// The damages the whole sweep makes in the regions the loader reads: each 4-byte field set to
// 0xFFFFFFFF; each byte with each of its bits flipped, and set once to another value; and copies
// with 1 to 8 bytes at random places of the regions set to random values.
std::vector<Damage> Damages(const std::string& bytes, const std::vector<Site>& sites, std::mt19937_64& random) {
  std::vector<Damage> damages;
  std::vector<std::pair<std::size_t, const Site*>> places;  // every byte, with its field
  for (const Site& site : sites) {
    Damage word{site.kind + " at " + std::to_string(site.offset) + " set to 0xFFFFFFFF", {}};
    for (std::size_t k = 0; k < 4; ++k) {
      word.bytes.emplace_back(site.offset + k, 0xff);
      places.emplace_back(site.offset + k, &site);
    }
    damages.push_back(word);
  }
  for (const auto& [at, site] : places) {
    const auto original = static_cast<unsigned char>(bytes[at]);
    const std::string where = site->kind + " byte " + std::to_string(at);
    for (unsigned bit = 0; bit < 8; ++bit)
      damages.push_back({where + " bit " + std::to_string(bit) + " flipped", {{at, static_cast<unsigned char>(original ^ (1u << bit))}}, true});
    unsigned char other = original;
    while (other == original) other = static_cast<unsigned char>(random());
    damages.push_back({where + " set to " + HexByte(other), {{at, other}}, true});
  }
  for (int copy = 0; copy < kRandomCopies; ++copy) {
    Damage damage{"random bytes", {}};
    for (std::uint64_t n = 1 + random() % 8; n > 0; --n) {
      const std::size_t at = places[random() % places.size()].first;
      const auto value = static_cast<unsigned char>(random());
      damage.bytes.emplace_back(at, value);
      damage.what += " " + std::to_string(at) + "=" + HexByte(value);
    }
    damages.push_back(damage);
  }
  return damages;
}

// Every damage of every library, each copy the check passes run with each command that loads it
// (the model library with --library, a copy with one bit or byte changed with one of the four in
// turn; its dependency libKelmoda380_1.so beside a copy of the model library that needs it, run
// so; a routine library first on the routine path of a job that calls all three). The check runs
// in the sweep's own process first, as qvhost runs it: a copy it refuses is never mapped. Only the
// whole sweep (tests/library_damage_sweep.sh), which takes many minutes: a copy for each worker,
// each in a directory of its own, changed and put back in place. The directories go however the
// sweep ends, stopped part-way included. The test exists only with QV_DAMAGE_SWEEP set (registered
// below), so that a run without it neither takes the minutes nor reports it as skipped.
void EveryCommandOnEveryDamagedCopy() {
  const char* sweep = std::getenv("QV_DAMAGE_SWEEP");
  const ScratchDirectory scratch("qv_damage_", ScratchDirectory::kHoweverTheProcessEnds);
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  const std::vector<std::vector<std::string>> modelCommands = {
      {"describe", "INLETMIXER"}, {"eval", "PROPS_TARVO3"}, {"data"}, {"script", "Tarvo3", "Empty"}};
  enum class Kind { kRoutine, kModel, kDependency };
  const std::vector<std::pair<std::string, Kind>> libraries = {
      {std::string(ROUTINE_DIRECTORY) + "/libQuillet.so", Kind::kRoutine},
      {std::string(ROUTINE_DIRECTORY) + "/libvandrix.so", Kind::kRoutine},
      {std::string(ROUTINE_DIRECTORY) + "/libZelvorm.so", Kind::kRoutine},
      {QV_MODEL_LIBRARY, Kind::kModel},
      {std::string(ROUTINE_DIRECTORY) + "/libKelmoda380_1.so", Kind::kDependency}};
  std::mt19937_64 random(42);
  // The model library's dependency defines names in the process's own scope, where Plausible looks
  // them up with the rest the model library is loaded with.
  ASSERT_NE(dlopen((std::string(ROUTINE_DIRECTORY) + "/libKelmoda380_1.so").c_str(), RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
  const std::string needing = ModelNeedingRenamedDependency(true).bytes;
  for (const auto& swept : libraries) {
    const std::string& library = swept.first;
    const Kind kind = swept.second;
    // QV_DAMAGE_SWEEP=all sweeps every library, QV_DAMAGE_SWEEP=NAME.so that one.
    const std::string name = fs::path(library).filename().string();
    if (std::string(sweep) != "all" && std::string(sweep) != name) continue;
    const auto started = std::chrono::steady_clock::now();
    const std::string bytes = kind == Kind::kDependency ? RenamedDependency('X').bytes : ReadFile(library);
    const std::vector<Damage> damages = Damages(bytes, Sites(bytes), random);
    const auto sections = Sections(bytes);
    Tally tally;
    std::mutex mutex;  // over tally and the test's expectations
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
      threads.emplace_back([&, w] {
        // The dependency is damaged beside the copy of the model library that is loaded.
        const fs::path directory = scratch.path() / std::to_string(w);
        const fs::path file = directory / (kind == Kind::kDependency ? kDependencyName : name);
        const fs::path loaded = kind == Kind::kDependency ? directory / "Tarvo3.so" : file;
        fs::create_directories(directory);
        std::ofstream(file, std::ios::binary) << bytes;
        if (kind == Kind::kDependency) std::ofstream(loaded, std::ios::binary) << needing;
        // The undamaged library, whose unwind table Plausible reads (the dependency's bytes differ
        // only by a letter of its soname).
        qv::ElfFile original;
        ASSERT_TRUE(original.Open(library)) << library << ": " << original.error();
        // The copy is changed before the runs that load it and put back after them, and not held
        // open for writing meanwhile: a library file that another process holds so is being
        // written, and is not loaded.
        const auto put = [&](const std::vector<std::pair<std::size_t, unsigned char>>& changes) {
          const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
          EXPECT_GE(fd, 0) << file;
          for (const auto& [at, value] : changes) EXPECT_EQ(pwrite(fd, &value, 1, static_cast<off_t>(at)), 1) << file;
          close(fd);
        };
        for (std::size_t i = w; i < damages.size(); i += workers) {
          const Damage& damage = damages[i];
          put(damage.bytes);
          std::vector<std::pair<std::string, ChildRun>> runs;
          const bool refused = !qv::CheckedLibraryProblem(loaded.string()).empty();
          const std::string what = name + ": " + damage.what;
          if (!refused && kind != Kind::kRoutine) {
            for (std::size_t c = 0; c < modelCommands.size(); ++c) {
              // The nine changes of a byte take the commands in turn.
              if (damage.single && c != i % modelCommands.size()) continue;
              std::vector<std::string> args = modelCommands[c];
              args.insert(args.end(), {"--library", loaded.string()});
              runs.emplace_back(what + ", " + args[0], RunQvhost(args, WithinTime()));
            }
          } else if (!refused) {
            runs.emplace_back(what, RunQvhost(kRoutineJob, WithinTime({"QV_ROUTINE_PATH=" + directory.string()})));
          }
          std::vector<std::pair<std::size_t, unsigned char>> undone;
          for (auto it = damage.bytes.rbegin(); it != damage.bytes.rend(); ++it)
            undone.emplace_back(it->first, static_cast<unsigned char>(bytes[it->first]));
          put(undone);
          const bool plausible = !runs.empty() && Plausible(bytes, damage, sections, original);
          const std::lock_guard<std::mutex> lock(mutex);
          ++tally.copies;
          tally.refused += refused;
          for (const auto& [label, run] : runs) Expect(run, label, tally, plausible);
          if (tally.copies % 10000 == 0)
            std::cout << name << ": " << tally.copies << " of " << damages.size() << " copies, " << tally.refused << " refused, "
                      << tally.runs << " runs, " << tally.plausible << " runs of damage no check can tell that ended otherwise so far" << std::endl;
        }
      });
    for (std::thread& thread : threads) thread.join();
    std::string counts;
    for (const auto& [code, n] : tally.exits)
      counts += (code >= 2000 ? std::string(" no end") : code >= 1000 ? " signal " + std::to_string(code - 1000) : " exit " + std::to_string(code)) +
                ": " + std::to_string(n);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    std::cout << name << ": " << tally.copies << " damaged copies, " << tally.refused << " refused by the check; " << tally.runs
              << " runs;" << counts << "; " << tally.plausible << " runs of damage no check can tell that ended otherwise; " << seconds << " s"
              << std::endl;
  }
}

// The sweep's directory, which holds a copy of a library for each worker, goes however the sweep
// ends: at its end, or stopped part-way by a signal, which the sweep's process cannot catch in
// every case (a child process makes the directory and is stopped).
TEST(LibraryFilesTest, TheSweepsDirectoryGoesHoweverTheSweepEnds) {
  // The signal, and whether the process that removes the directory gets it too, as `pkill -f`
  // sends it to every process of the test's command line.
  const struct {
    int signal;
    bool watcherToo;
  } cases[] = {{SIGINT, false}, {SIGTERM, false}, {SIGKILL, false}, {SIGTERM, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.watcherToo ? ", to the watcher too" : ""));
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      const ScratchDirectory scratch("qv_damage_", ScratchDirectory::kHoweverTheProcessEnds);
      std::ofstream(scratch.path() / "copy") << "a copy";
      const pid_t watcher = scratch.watcher();
      if (write(ready[1], &watcher, sizeof watcher) == sizeof watcher) pause();
      _exit(1);
    }
    close(ready[1]);
    pid_t watcher = -1;
    EXPECT_EQ(read(ready[0], &watcher, sizeof watcher), static_cast<ssize_t>(sizeof watcher));
    close(ready[0]);
    const fs::path path = fs::path(::testing::TempDir()) / ("qv_damage_" + std::to_string(pid));
    EXPECT_TRUE(fs::exists(path / "copy"));
    if (c.watcherToo && watcher > 0) kill(watcher, c.signal);
    kill(pid, c.signal);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    // The directory goes as soon as the process is gone; a busy machine may take a moment.
    for (int tries = 0; tries < 200 && fs::exists(path); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(path));
  }
}

class WholeDamageSweep : public ::testing::Test {
  void TestBody() override { EveryCommandOnEveryDamagedCopy(); }
};
[[maybe_unused]] const bool kWholeDamageSweep =
    std::getenv("QV_DAMAGE_SWEEP") &&
    ::testing::RegisterTest("LibraryFilesTest", "EveryCommandOnEveryDamagedCopyEndsWithAnExitStatusAndAMessage",
                            nullptr, nullptr, __FILE__, __LINE__, []() -> ::testing::Test* { return new WholeDamageSweep; });

// A pipe or a socket where the routine loader looks for a library is refused without opening it:
// opening a pipe would wait for a writer.
TEST(LibraryFilesTest, ASpecialFileOnTheRoutinePathIsRefusedWithoutWaiting) {
  const ScratchDirectory scratch("qv_damage_");
  ASSERT_EQ(mkfifo((scratch.path() / "libPiped.so").c_str(), 0600), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (scratch.path() / "libSocketed.so").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  qv::SetRoutinePath(scratch.path().c_str());
  for (const auto& [name, says] : {std::pair{"Piped", "a named pipe"}, std::pair{"Socketed", "a socket"}}) {
    int status = 0;
    const char* why = nullptr;
    EXPECT_EQ(qv::FindRoutine(name, "KX77QB_pdivide", &status, &why), nullptr);
    EXPECT_EQ(status, QV_PROC_NO_LIBRARY);
    EXPECT_NE(std::string(why).find(says), std::string::npos) << why;
  }
  qv::SetRoutinePath("");
  close(sock);
}

// Without --library, the library qvhost looks for beside itself is named as the default one (a
// copy of qvhost without a library beside it looks in vain), and the message asks for --library,
// for every command that loads or reads it.
TEST(LibraryFilesTest, AMissingDefaultLibraryIsNamedAsTheDefault) {
  const ScratchDirectory scratch("qv_default_");
  const fs::path directory = fs::canonical(scratch.path());
  fs::create_directories(directory / "bin");
  const fs::path host = directory / "bin" / "qvhost";
  fs::copy_file(QVHOST, host);
  const std::string named = "the default library " + (directory / "lib" / "Tarvo3.so").string() + ": cannot open";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"describe", "INLETMIXER"}, {"data"}, {"resources"}, {"script", "Tarvo3", "Empty"}}) {
    SCOPED_TRACE(args[0]);
    const ChildRun run = RunQvhost(args, {}, host.string());
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": name the library with --library PATH\n"), std::string::npos) << run.err;
  }
}

// An entry is called only when the library's symbol table says it is a function of its code.
TEST(LibraryFilesTest, ARoutineEntryThatIsDataIsNoRoutine) {
  qv::SetRoutinePath(ROUTINE_DIRECTORY);
  int status = 0;
  const char* why = nullptr;
  EXPECT_EQ(qv::FindRoutine("qvoddexports", "KX77QB_data", &status, &why), nullptr);
  EXPECT_EQ(status, QV_PROC_NO_ROUTINE);
  EXPECT_STREQ(why, "the library's KX77QB_data is a data object of 4 bytes, not a function");
  EXPECT_EQ(qv::FindRoutine("qvoddexports", "KX77QB_none", &status, &why), nullptr);
  EXPECT_STREQ(why, "the library exports no KX77QB_none");
  qv::SetRoutinePath("");
}

// An entry whose value is moved into the code of its function is no function the unwind table
// knows: it is not called, where a call would start in the middle of an instruction.
TEST(LibraryFilesTest, ARoutineEntryMovedIntoItsCodeIsNoRoutine) {
  const ScratchDirectory scratch("qv_entry_");
  LibraryBytes library(std::string(ROUTINE_DIRECTORY) + "/libQuillet.so");
  const std::string entry = SomeEntry(library.bytes);
  const std::size_t at = library.Symbol(entry) + offsetof(Elf64_Sym, st_value);
  library.Put(at, library.At<std::uint64_t>(at) + 4);
  library.Write(scratch.path() / "libMovedEntry.so");
  qv::SetRoutinePath(scratch.path().c_str());
  int status = 0;
  const char* why = nullptr;
  EXPECT_EQ(qv::FindRoutine("MovedEntry", entry.c_str(), &status, &why), nullptr);
  EXPECT_EQ(status, QV_PROC_NO_ROUTINE);
  EXPECT_EQ(std::string(why), "the library's " + entry + " is not a function of its code");
  qv::SetRoutinePath("");
}

// A name without a slash means the file in the working directory, the one the check reads: the
// system loader's own search (the library path first) is not asked, so a damaged file of that
// name elsewhere is never loaded, and a damaged one here is refused.
TEST(LibraryFilesTest, ANameWithoutASlashIsTheFileInTheWorkingDirectory) {
  const ScratchDirectory scratch("qv_damage_");
  const fs::path whole = scratch.path() / "whole", cut = scratch.path() / "cut";
  fs::create_directories(whole);
  fs::create_directories(cut);
  fs::copy_file(QV_MODEL_LIBRARY, whole / "Tarvo3.so");
  CopyCutInItsLastSegment(QV_MODEL_LIBRARY, cut / "Tarvo3.so");
  const ChildRun here = RunQvhost({"data", "--library", "Tarvo3.so"}, {0, whole.string(), {"LD_LIBRARY_PATH=" + cut.string()}});
  EXPECT_FALSE(here.signalled) << here.code;
  EXPECT_EQ(here.code, 0) << here.err;
  const ChildRun damaged = RunQvhost({"data", "--library", "Tarvo3.so"}, {0, cut.string(), {"LD_LIBRARY_PATH=" + whole.string()}});
  EXPECT_EQ(damaged.code, 2) << damaged.err;
  EXPECT_NE(damaged.err.find("beyond the end of the file"), std::string::npos) << damaged.err;
}

// A library the process holds is the object in memory: opening its path again reads nothing from
// the file, whatever the file now is. Once the last holder closes it, the file at the path is
// checked as it then is.
TEST(LibraryFilesTest, AHeldLibraryIsOpenedAgainFromMemoryAndAReleasedOneIsCheckedAgain) {
  const ScratchDirectory scratch("qv_held_");
  const fs::path path = scratch.path() / "Tarvo3.so", damaged = scratch.path() / "damaged";
  fs::copy_file(QV_MODEL_LIBRARY, path);
  WriteDamaged(damaged, ReadFile(QV_MODEL_LIBRARY), sizeof(Elf64_Ehdr));  // the first program header's type
  {
    qvhost::ModelLibrary held;
    ASSERT_TRUE(held.Open(path.string())) << held.error();
    fs::rename(damaged, path);  // another file at the path; the object mapped stays as it was
    qvhost::ModelLibrary again;
    ASSERT_TRUE(again.Open(path.string())) << again.error();
    EXPECT_EQ(again.Symbol("INLETMIXERFactory"), held.Symbol("INLETMIXERFactory"));
    EXPECT_EQ(again.FactoryProblem("INLETMIXER"), "");
  }
  qvhost::ModelLibrary released;
  EXPECT_FALSE(released.Open(path.string()));
  EXPECT_NE(released.error().find("program header"), std::string::npos) << released.error();
}

// Damage of each kind the check refuses besides fields out of bounds, in a routine library on the
// routine path of a job that calls all three: each a signal or a loader assertion once loaded (a
// relocation moved leaves its own place unrelocated; an undefined symbol of another visibility is
// bound to the library's base, one named as a version to address 0; a version need of a library not
// needed stops the loader; a segment or a table moved or resized within bounds maps or reads other
// bytes than the linker placed there, which the section headers tell).
struct RefusedDamage {
  const char* what;
  const char* library;  // of the routine directory
  std::function<void(LibraryBytes&)> damage;
  const char* says;
};

TEST(LibraryFilesTest, DamageTheLoaderWouldMisreadIsRefused) {
  const auto moved = [](const char* section, std::uint32_t type, int k, std::int64_t by) {
    return [=](LibraryBytes& l) {
      const std::size_t at = l.Relocation(section, type, k);
      l.Put(at, l.At<std::uint64_t>(at) + by);
    };
  };
  // A field of a program header or of a dynamic entry changed by so much.
  const auto segment = [](std::uint32_t type, int k, std::size_t field, std::int64_t by) {
    return [=](LibraryBytes& l) {
      const std::size_t at = l.ProgramHeader(type, k) + field;
      if (field == offsetof(Elf64_Phdr, p_flags)) {
        l.Put(at, static_cast<std::uint32_t>(l.At<std::uint32_t>(at) + by));
      } else {
        l.Put(at, l.At<std::uint64_t>(at) + by);
      }
    };
  };
  const auto entry = [](Elf64_Sxword tag, std::int64_t by) {
    return [=](LibraryBytes& l) {
      const std::size_t at = l.DynamicEntry(tag) + offsetof(Elf64_Dyn, d_un);
      l.Put(at, l.At<std::uint64_t>(at) + by);
    };
  };
  const RefusedDamage cases[] = {
      {"a PLT relocation's place off its alignment", "libZelvorm.so", moved(".rela.plt", R_X86_64_JUMP_SLOT, 0, 0xa3),
       "PLT relocation 0 writes at 0x"},
      {"a relative relocation's place off its alignment", "libZelvorm.so", moved(".rela.dyn", R_X86_64_RELATIVE, 1, 0x8f),
       "off the alignment of its 8 bytes"},
      {"a PLT relocation moved to the next one's slot", "libZelvorm.so", moved(".rela.plt", R_X86_64_JUMP_SLOT, 0, 8),
       "where another relocation writes"},
      {"a PLT relocation moved past the PLT's slots", "libZelvorm.so",
       [](LibraryBytes& l) {
         const std::size_t at = l.Relocation(".rela.plt", R_X86_64_JUMP_SLOT, 0);
         l.Put(at, (l.Section(".bss").sh_addr + 7) / 8 * 8);
       },
       "outside the PLT's slots of the global offset table"},
      {"two relative relocations in each other's order", "libZelvorm.so",
       [](LibraryBytes& l) {
         const std::size_t first = l.Relocation(".rela.dyn", R_X86_64_RELATIVE, 0), second = first + sizeof(Elf64_Rela);
         const auto a = l.At<Elf64_Rela>(first), b = l.At<Elf64_Rela>(second);
         l.Put(first, b);
         l.Put(second, a);
       },
       "out of the ascending order of the relative relocations"},
      {"an undefined symbol of internal visibility", "libvandrix.so",
       [](LibraryBytes& l) { l.Put<unsigned char>(l.Symbol("__cxa_finalize") + offsetof(Elf64_Sym, st_other), STV_INTERNAL); },
       "(__cxa_finalize): undefined, of visibility 1"},
      {"an undefined symbol renamed to one the library defines", "libvandrix.so",
       [](LibraryBytes& l) {
         std::string entry;
         FindSymbol(l.bytes, [](const Elf64_Sym& sym, const char*) { return sym.st_shndx != SHN_UNDEF; }, &entry);
         l.Put<std::uint32_t>(l.Symbol("memcpy") + offsetof(Elf64_Sym, st_name), l.String(entry));
       },
       "an undefined symbol KX77QB_"},
      {"an undefined symbol renamed to a version it needs", "libvandrix.so",
       [](LibraryBytes& l) { l.Put<std::uint32_t>(l.Symbol("strcasecmp") + offsetof(Elf64_Sym, st_name), l.String("GLIBC_2.2.5")); },
       "an undefined symbol GLIBC_2.2.5, which is the name of a version, not of a symbol"},
      {"an undefined symbol made local", "libvandrix.so",
       [](LibraryBytes& l) { l.Put<unsigned char>(l.Symbol("__cxa_finalize") + offsetof(Elf64_Sym, st_info), ELF64_ST_INFO(STB_LOCAL, STT_FUNC)); },
       "(__cxa_finalize): undefined, of binding 0"},
      {"a global offset table relocation made a 4-byte one", "libZelvorm.so",
       [](LibraryBytes& l) {
         const std::size_t at = l.Relocation(".rela.dyn", R_X86_64_GLOB_DAT) + offsetof(Elf64_Rela, r_info);
         l.Put(at, ELF64_R_INFO(ELF64_R_SYM(l.At<std::uint64_t>(at)), R_X86_64_PC32));
       },
       "a 4-byte relocation (type 2) of data"},
      {"a needed library named by a path", "libZelvorm.so",
       [](LibraryBytes& l) { l.bytes[l.Section(".dynstr").sh_offset + l.String("libqormexp.so")] = '/'; },
       "it needs /ibqormexp.so, a name the system loader would open unchecked"},
      {"a needed library's name beginning with a control character of the C1 plane", "libZelvorm.so",
       [](LibraryBytes& l) {
         const std::size_t at = l.Section(".dynstr").sh_offset + l.String("libqormexp.so");
         l.bytes[at] = '\xc2';
         l.bytes[at + 1] = '\x9b';
       },
       "dynamic tag 0x1 names no text of the string table"},
      {"a version need of a library the library does not need", "libZelvorm.so",
       [](LibraryBytes& l) { l.Put(l.Section(".gnu.version_r").sh_offset + offsetof(Elf64_Verneed, vn_file), l.String("libZelvorm.so")); },
       "a version need of libZelvorm.so, which the library does not name as needed"},
      {"a segment without leave to read it", "libZelvorm.so", segment(PT_LOAD, 0, offsetof(Elf64_Phdr, p_flags), -PF_R),
       "a segment the loader cannot read"},
      {"the code shorter in the file than in memory", "libZelvorm.so", segment(PT_LOAD, 1, offsetof(Elf64_Phdr, p_filesz), -0x1000),
       "a read-only segment of"},
      {"the code's place in the file moved by a page", "libZelvorm.so", segment(PT_LOAD, 1, offsetof(Elf64_Phdr, p_offset), 0x1000),
       "a segment whose bytes in the file overlap or precede those of the one before"},
      {"the writable segment's memory cut to its bytes from the file", "libZelvorm.so",
       [](LibraryBytes& l) {
         const std::size_t at = l.ProgramHeader(PT_LOAD, 3);
         l.Put(at + offsetof(Elf64_Phdr, p_memsz), l.At<Elf64_Phdr>(at).p_filesz);
       },
       "lies in no segment as the program headers place them"},
      {"the PLT relocations' address moved into the table before", "libZelvorm.so", entry(DT_JMPREL, -static_cast<std::int64_t>(sizeof(Elf64_Rela))),
       ", where no section of the file lies"},
      {"the initialiser moved to the start of the PLT", "libZelvorm.so", entry(DT_INIT, 0x20),
       ", where neither its section nor a function of the file starts"},
      {"the dynamic section's end turned into a second PLT size", "libZelvorm.so",
       [](LibraryBytes& l) { l.Put<Elf64_Sxword>(l.DynamicEntry(DT_NULL), DT_PLTRELSZ); }, "dynamic tag 0x2 given twice"},
      {"the read-only span reaching into the data after it", "libZelvorm.so",
       [](LibraryBytes& l) {
         // To 8 bytes into .data, wherever the link put it: a fixed length could end where a
         // section does.
         const std::size_t at = l.ProgramHeader(PT_GNU_RELRO);
         l.Put(at + offsetof(Elf64_Phdr, p_memsz), l.Section(".data").sh_addr + 8 - l.At<Elf64_Phdr>(at).p_vaddr);
       },
       "does not begin and end where sections do"},
      {"a PLT relocation naming the symbol of the next", "libZelvorm.so",
       [](LibraryBytes& l) {
         const std::size_t first = l.Relocation(".rela.plt", R_X86_64_JUMP_SLOT, 0) + offsetof(Elf64_Rela, r_info);
         l.Put(first, l.At<std::uint64_t>(first + sizeof(Elf64_Rela)));
       },
       "two PLT slots for symbol"},
      {"a PLT relocation naming data", "libZelvorm.so",
       [](LibraryBytes& l) {
         const std::size_t data = FindSymbol(l.bytes, [](const Elf64_Sym& sym, const char*) { return ELF64_ST_TYPE(sym.st_info) == STT_OBJECT; });
         const std::size_t index = (data - l.Section(".dynsym").sh_offset) / sizeof(Elf64_Sym);
         l.Put(l.Relocation(".rela.plt", R_X86_64_JUMP_SLOT, 0) + offsetof(Elf64_Rela, r_info), ELF64_R_INFO(index, R_X86_64_JUMP_SLOT));
       },
       "which is no function"},
  };
  const ScratchDirectory scratch("qv_refused_");
  for (const RefusedDamage& c : cases) {
    SCOPED_TRACE(c.what);
    LibraryBytes library(std::string(ROUTINE_DIRECTORY) + "/" + c.library);
    c.damage(library);
    const fs::path directory = scratch.path() / c.what;
    fs::create_directories(directory);
    library.Write(directory / c.library);
    const ChildRun run = RunQvhost(kRoutineJob, {0, "", {"QV_ROUTINE_PATH=" + directory.string()}});
    EXPECT_FALSE(run.signalled) << run.code;
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("cannot load " + (directory / c.library).string() + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

// A library whose finaliser finds no __cxa_finalize (its name damaged: a weak reference left null
// without a word) leaves its destructors registered to run at exit. The library stays loaded to
// the end, so they run there with their code in place: the run ends as with the whole library.
TEST(LibraryFilesTest, ALibraryWhoseFinaliserFindsNothingEndsAsTheWholeOneDoes) {
  const ScratchDirectory scratch("qv_finalise_");
  LibraryBytes library(QV_MODEL_LIBRARY);
  library.bytes[library.Section(".dynstr").sh_offset + library.String("__cxa_finalize") + 13] = 'f';
  const fs::path file = scratch.path() / "Tarvo3.so";
  library.Write(file);
  for (const std::vector<std::string>& command : {std::vector<std::string>{"eval", "PROPS_TARVO3"},
                                                  std::vector<std::string>{"script", "Tarvo3", "Empty"}}) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> damaged = command;
    damaged.insert(damaged.end(), {"--library", file.string()});
    const ChildRun whole = RunQvhost(command), run = RunQvhost(damaged);
    EXPECT_FALSE(run.signalled) << run.code;
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, whole.out);
  }
}

// A symbol's relocation moved out of its slot of the global offset table, to a place in the
// writable segment that no relocation writes (here the dynamic section), leaves the slot that the
// code reads unset: the check refuses the file, which ran into a null pointer once loaded.
TEST(LibraryFilesTest, ASymbolsSlotMovedOutOfTheGlobalOffsetTableIsRefused) {
  const ScratchDirectory scratch("qv_slot_");
  LibraryBytes library(QV_MODEL_LIBRARY);
  library.Put<std::uint64_t>(library.Relocation(".rela.dyn", R_X86_64_GLOB_DAT, 1), library.Section(".dynamic").sh_addr + 0x60);
  const fs::path file = scratch.path() / "Tarvo3.so";
  library.Write(file);
  const ChildRun run = RunQvhost({"describe", "INLETMIXER", "--library", file.string()});
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find(", outside the global offset table's slots for symbols"), std::string::npos) << run.err;
}

// The model library's own dependency, found where the system loader would find it before its own
// directories (on LD_LIBRARY_PATH, or beside a library whose run path is $ORIGIN), is checked
// before it is loaded, and the system loader then takes it for the needed name. A sound one beside
// a copy loaded from memory is found as beside the file. The copy of the model library needs its
// dependency by a name of its own (ModelNeedingRenamedDependency). A search that does not see the
// file for a moment (its look at the file fails, failing_calls.cpp) does not leave the name to the
// system loader's own search, which would find the damaged file and map it unchecked: the load
// stops, naming the name.
struct DependencyCase {
  const char* what;
  bool origin;  // beside a copy of the model library whose run path is $ORIGIN; else on LD_LIBRARY_PATH
  enum { kNone, kWhole, kDamaged, kMidway, kRenamed } dependency;  // kMidway: an export moved into its own code
  int code;
  const char* says;  // after "its dependency libKelmodX380_1.so (DIRECTORY/libKelmodX380_1.so): ", or the loader's
                     // word, or with searchFails the message ({directory}: the dependency's)
  const char* searchFails = nullptr;  // the error of the search's look at the dependency's file, or null
};

void PrintTo(const DependencyCase& c, std::ostream* os) { *os << c.what; }

const DependencyCase kDependencyCases[] = {
    {"whole, beside a copy whose run path is $ORIGIN", true, DependencyCase::kWhole, 0, ""},
    {"damaged, beside a copy whose run path is $ORIGIN", true, DependencyCase::kDamaged, 2,
     "dynamic relocation 3 writes at 0x7ffffff000, outside the writable segments"},
    {"damaged, on LD_LIBRARY_PATH", false, DependencyCase::kDamaged, 2,
     "dynamic relocation 3 writes at 0x7ffffff000, outside the writable segments"},
    {"with an exported function moved midway into its code", true, DependencyCase::kMidway, 2,
     "that the unwind table knows, which the library that needs it would enter midway"},
    {"with another soname, beside a copy whose run path is $ORIGIN", true, DependencyCase::kRenamed, 2,
     "its soname is libKelmodb380_1.so, not the name it is needed by"},
    {"missing beside a copy whose run path is $ORIGIN", true, DependencyCase::kNone, 2,
     "libKelmodX380_1.so: cannot open shared object file"},
    {"damaged, on LD_LIBRARY_PATH, and not found there for a moment", false, DependencyCase::kDamaged, 2,
     "its dependency libKelmodX380_1.so: cannot open shared object file: there is none in {directory}, ", "ENOENT"},
    {"damaged, on LD_LIBRARY_PATH, and looked for there with an input or output error", false, DependencyCase::kDamaged, 2,
     "cannot look for libKelmodX380_1.so in {directory}: Input/output error", "EIO"},
    {"damaged, on LD_LIBRARY_PATH, and looked for there as memory runs out", false, DependencyCase::kDamaged, 1,
     "cannot look for libKelmodX380_1.so in {directory}: Cannot allocate memory", "ENOMEM"},
};

class ModelLibraryDependencyTest : public ::testing::TestWithParam<DependencyCase> {};

TEST_P(ModelLibraryDependencyTest, IsCheckedBeforeItIsLoaded) {
  const DependencyCase& c = GetParam();
  const ScratchDirectory scratch("qv_dependency_");
  const fs::path directory = scratch.path(), dependency = directory / kDependencyName;
  LibraryBytes beside = RenamedDependency(c.dependency == DependencyCase::kRenamed ? 'b' : 'X');
  if (c.dependency == DependencyCase::kDamaged)
    beside.Put<std::uint64_t>(beside.Relocation(".rela.dyn", R_X86_64_RELATIVE, 3), 0x7ffffff000);
  if (c.dependency == DependencyCase::kMidway) {
    const std::size_t at = FindSymbol(beside.bytes, [](const Elf64_Sym& s, const char*) {
      return ELF64_ST_TYPE(s.st_info) == STT_FUNC && ELF64_ST_BIND(s.st_info) == STB_GLOBAL && s.st_shndx != SHN_UNDEF &&
             s.st_size > 4;
    });
    ASSERT_NE(at, 0u);
    beside.Put(at + offsetof(Elf64_Sym, st_value), beside.At<std::uint64_t>(at + offsetof(Elf64_Sym, st_value)) + 4);
  }
  if (c.dependency != DependencyCase::kNone) beside.Write(dependency);
  ModelNeedingRenamedDependency(c.origin).Write(directory / "Tarvo3.so");
  ChildSetup setup{0, "", {}};
  if (c.searchFails) {
    setup.environment = Preloading(QV_FAILING_CALLS);
    // The file in the directory itself, not a variant the search looks for in its subdirectories first.
    const std::string file = "/" + directory.filename().string() + "/" + kDependencyName;
    setup.environment.insert(setup.environment.end(), {"QV_FAIL_CALL=stat", std::string("QV_FAIL_ERRNO=") + c.searchFails,
                                                       "QV_FAIL_FILE=" + file, "QV_FAIL_CALLS=1"});
  }
  if (!c.origin) setup.environment.push_back("LD_LIBRARY_PATH=" + directory.string());
  const ChildRun run = RunQvhost({"describe", "INLETMIXER", "--library", (directory / "Tarvo3.so").string()}, setup);
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, c.code) << run.err;
  if (c.code == 0) {
    EXPECT_EQ(run.out, RunQvhost({"describe", "INLETMIXER"}).out);
  } else if (c.searchFails) {
    EXPECT_NE(run.err.find(Replaced(c.says, "{directory}", directory.string())), std::string::npos) << run.err;
  } else if (c.dependency != DependencyCase::kNone) {
    EXPECT_NE(run.err.find("its dependency libKelmodX380_1.so (" + dependency.string() + "): "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  } else {
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryFilesTest, ModelLibraryDependencyTest, ::testing::ValuesIn(kDependencyCases),
                         [](const ::testing::TestParamInfo<DependencyCase>& i) { return CaseName(i.param.what); });

// A library that names another to load in its place (DT_FILTER, or DT_AUXILIARY where that one is
// found): the system loader loads that one with it, unchecked, and takes its symbols first. Such a
// library is refused, given as the model library or needed by it, before any library's code runs:
// the filtee, to which LD_LIBRARY_PATH leads the system loader, would say that its constructor ran.
struct FilterCase {
  const char* what;
  const char* library;
  const char* dependency;  // how the message names the filter the library needs; "" for the library itself
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.what; }

const FilterCase kFilterCases[] = {
    {"a filter as the model library", QV_FILTER, ""},
    {"an auxiliary filter as the model library", QV_AUXILIARY, ""},
    {"a filter as the model library's dependency", QV_FILTER_USER, "its dependency libqvfilter.so ({built}/libqvfilter.so): "},
    {"an auxiliary filter as the model library's dependency", QV_AUXILIARY_USER,
     "its dependency libqvauxiliary.so ({built}/libqvauxiliary.so): "},
};

class FilterLibraryTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterLibraryTest, IsRefusedBeforeAnyCodeRuns) {
  const FilterCase& c = GetParam();
  const std::string built = std::filesystem::path(c.library).parent_path().string();
  const ChildRun run = RunQvhost({"describe", "INLETMIXER", "--library", c.library}, {0, "", {"LD_LIBRARY_PATH=" + built}});
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find(std::string("qvhost: --library ") + c.library + ": " + Replaced(c.dependency, "{built}", built) +
                         "it names libraries to load in its place (DT_FILTER, DT_AUXILIARY), unchecked\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("constructor ran"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(LibraryFilesTest, FilterLibraryTest, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& i) { return CaseName(i.param.what); });

// A library that needs a library of the system's that qvhost has not loaded (libutil.so.1), which
// none of its search paths leads to, loads: the system's file is loaded first, by its path, and
// the system loader takes it for the name. The library's constructor says it ran, and it is no
// model library.
TEST(LibraryFilesTest, ADependencyOnlyTheSystemHasIsLoadedAsTheSystemsFile) {
  const ChildRun run = RunQvhost({"describe", "INLETMIXER", "--library", QV_SYSTEM_DEPENDENCY});
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find("the marker library's constructor ran"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no factory of model INLETMIXER"), std::string::npos) << run.err;
}

// While eight jobs load the model library (two of them read its resources), a writer replaces the
// file by renaming a damaged copy and then a whole one over it, and rewrites it in place with
// either, until every run begun in the first three seconds has ended. Each run loads the file as
// it was when read, or refuses it: exit 0, 1 or 2, never a signal (the loader mapped the file
// itself before, and a file changed under its mappings gave SIGBUS and SIGSEGV). On a busy machine
// every one of those runs may find the file being written; so the writer then leaves the whole
// file, and then the damaged one, standing until a run of each command has begun and ended on it,
// and such a run gives what that file gives: the whole one loads, the damaged one is refused (its
// resources, which no load maps, are still read).
TEST(LibraryFilesTest, ALibraryReplacedOrRewrittenWhileJobsLoadItGivesNoSignal) {
  const ScratchDirectory scratch("qv_swapped_");
  const fs::path path = scratch.path() / "Tarvo3.so", next = scratch.path() / "next.so";
  LibraryBytes whole(QV_MODEL_LIBRARY), damaged(QV_MODEL_LIBRARY);
  const std::size_t relocation = damaged.Relocation(".rela.plt", R_X86_64_JUMP_SLOT, 0);
  damaged.Put(relocation, damaged.At<std::uint64_t>(relocation) + 0xa3);
  whole.Write(path);
  struct Job {
    std::vector<std::string> command;
    int damagedCode;  // of a run on the damaged file standing
  };
  const Job kinds[] = {{{"describe", "INLETMIXER"}, 2}, {{"data"}, 2}, {{"resources", "CVM/TARVO3"}, 0}};
  constexpr unsigned kEveryKind = (1u << std::size(kinds)) - 1;
  constexpr int kJobs = 8;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // What the writer and the jobs share, under the mutex.
  std::mutex mutex;
  std::condition_variable changed;
  int writing = kJobs;         // the jobs still in their runs begun in the first three seconds
  int writes = 0;              // writes begun
  bool standing = false;       // the writer waits, the file as its last write left it
  bool damagedStands = false;  // which file stands
  unsigned seen = 0;           // the kinds of job of which a run began and ended while the file stood
  bool over = false;
  const auto write = [&](const std::string& bytes, bool inPlace) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      ++writes;
      standing = false;
    }
    // Through a descriptor that no job's child inherits: a child that did would hold the file open
    // for writing as long as it ran, and every load meanwhile would find the file being written.
    const int fd = open((inPlace ? path : next).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + at, std::min<std::size_t>(65536, bytes.size() - at));
      if (n <= 0) {
        ADD_FAILURE() << "write: " << std::strerror(errno);
        break;
      }
      at += static_cast<std::size_t>(n);
    }
    close(fd);
    if (!inPlace) fs::rename(next, path);
  };
  std::thread writer([&] {
    for (int round = 0;; ++round) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        if (writing == 0) break;
      }
      write(round % 4 < 2 ? damaged.bytes : whole.bytes, round % 2 == 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (const bool damagedFile : {false, true}) {
      write(damagedFile ? damaged.bytes : whole.bytes, !damagedFile);
      std::unique_lock<std::mutex> lock(mutex);
      standing = true;
      damagedStands = damagedFile;
      seen = 0;
      changed.notify_all();
      changed.wait(lock, [&] { return seen == kEveryKind; });
    }
    const std::lock_guard<std::mutex> lock(mutex);
    over = true;
    changed.notify_all();
  });
  Tally tally;
  std::vector<std::thread> jobs;
  for (int j = 0; j < kJobs; ++j)
    jobs.emplace_back([&, j] {
      const std::size_t kind = j % 4 == 3 ? 2 : j % 2;
      const Job& job = kinds[kind];
      std::vector<std::string> args = job.command;
      args.insert(args.end(), {"--library", path.string()});
      int stood = 0;  // the write that left the file standing as the last run began, or 0
      for (bool first = true;; first = false) {
        int begun = 0;
        {
          std::unique_lock<std::mutex> lock(mutex);
          if (!first && std::chrono::steady_clock::now() >= until) {
            // Once the writer's first stretch is over, one run for each file left standing.
            if (stood == 0 && --writing == 0) changed.notify_all();
            changed.wait(lock, [&] { return over || (standing && writes != stood); });
            if (over) return;
          }
          begun = writes;
          stood = standing ? writes : 0;
        }
        const ChildRun run = RunQvhost(args);
        const std::lock_guard<std::mutex> lock(mutex);
        Expect(run, job.command[0], tally);
        if (stood != 0 && writes == begun) {
          EXPECT_EQ(run.code, damagedStands ? job.damagedCode : 0)
              << job.command[0] << " of the " << (damagedStands ? "damaged" : "whole") << " file standing\n" << run.err;
          seen |= 1u << kind;
          changed.notify_all();
        }
      }
    });
  for (std::thread& job : jobs) job.join();
  writer.join();
}

// A library being written while it is read. Rewritten in place while it is copied
// (changing_files.cpp rewrites it once half of it is read, with the marker library's bytes, then
// with its own, and so on), a copy of half of one version and the rest of the other would be
// checked and loaded as no version of the file ever was: the copy is taken again, and loads the
// version the file then holds, the marker library, whose constructor says so. A file rewritten at
// every copy, or held open for writing by another process (the test's own) as it is read, is
// refused as being written; so is one rewritten at every copy with another version of its size, a
// byte of its header's padding changed, and its modification time set back: its change time alone
// moves. One renamed and renamed back at every read (changing_files.cpp), whose change time alone
// moves too, is no file being written: it is loaded, or refused for what it is.
struct WrittenCase {
  const char* what;
  // kDependency: the model library's, renamed; kNoLibrary: a text file given as the model library
  enum { kModel, kRoutine, kResources, kDependency, kNoLibrary } reader;
  enum { kRewrittenOnce, kRewrittenAtEveryCopy, kRewrittenKeepingItsTime, kHeldOpen, kRenamedAtEveryCopy } writer;
  int code;
  const char* says;  // {file} is the library's file
  bool markerRuns;
};

void PrintTo(const WrittenCase& c, std::ostream* os) { *os << c.what; }

constexpr char kBeingWritten[] =
    "the file was being written each of the 3 times it was read (it changed while it was read, or another process held "
    "it open for writing)";

const WrittenCase kWrittenCases[] = {
    {"the model library rewritten once", WrittenCase::kModel, WrittenCase::kRewrittenOnce, 2,
     "--library {file}: no factory of model INLETMIXER", true},
    {"the model library rewritten at every copy", WrittenCase::kModel, WrittenCase::kRewrittenAtEveryCopy, 2,
     "--library {file}: the file was being written each of the 3 times it was read", false},
    {"the model library held open for writing", WrittenCase::kModel, WrittenCase::kHeldOpen, 2, "--library {file}: ", false},
    {"a routine library rewritten once", WrittenCase::kRoutine, WrittenCase::kRewrittenOnce, 1,
     "in library Quillet: the library exports no KX77QB_", true},
    {"a routine library rewritten at every copy", WrittenCase::kRoutine, WrittenCase::kRewrittenAtEveryCopy, 1,
     "returned QV_PROC_NO_LIBRARY: KX77QB_pvtvol in library Quillet: cannot load {file}: ", false},
    {"a routine library held open for writing", WrittenCase::kRoutine, WrittenCase::kHeldOpen, 1,
     "returned QV_PROC_NO_LIBRARY: KX77QB_pvtvol in library Quillet: cannot load {file}: ", false},
    {"the model library rewritten at every copy of its resources", WrittenCase::kResources,
     WrittenCase::kRewrittenAtEveryCopy, 2, "--library {file}: ", false},
    {"the model library rewritten at every copy, its modification time kept", WrittenCase::kModel,
     WrittenCase::kRewrittenKeepingItsTime, 2, "--library {file}: the file was being written each of the 3 times it was read",
     false},
    {"the model library renamed at every copy", WrittenCase::kModel, WrittenCase::kRenamedAtEveryCopy, 0, "", false},
    {"the model library's dependency renamed at every copy", WrittenCase::kDependency,
     WrittenCase::kRenamedAtEveryCopy, 0, "", false},
    {"a routine library renamed at every copy", WrittenCase::kRoutine, WrittenCase::kRenamedAtEveryCopy, 0, "", false},
    {"a file that is no library renamed at every read", WrittenCase::kNoLibrary, WrittenCase::kRenamedAtEveryCopy, 2,
     "--library {file}: not a 64-bit ELF file\n", false},
};

class BeingWrittenTest : public ::testing::TestWithParam<WrittenCase> {};

TEST_P(BeingWrittenTest, IsLoadedAsOneVersionOrRefused) {
  const WrittenCase& c = GetParam();
  const ScratchDirectory scratch("qv_written_");
  const bool routine = c.reader == WrittenCase::kRoutine;
  const fs::path model = scratch.path() / "Tarvo3.so";
  fs::path file = routine ? scratch.path() / "libQuillet.so" : model;
  if (c.reader == WrittenCase::kDependency) {
    file = scratch.path() / kDependencyName;
    RenamedDependency('X').Write(file);
    ModelNeedingRenamedDependency(true).Write(model);
  } else if (c.reader == WrittenCase::kNoLibrary) {
    std::ofstream(file) << std::string(4096, 'x');
  } else {
    fs::copy_file(routine ? std::string(ROUTINE_DIRECTORY) + "/libQuillet.so" : std::string(QV_MODEL_LIBRARY), file);
  }
  ChildSetup setup;
  if (c.writer == WrittenCase::kRenamedAtEveryCopy) {
    setup.environment = Preloading(QV_CHANGING_FILES);
    setup.environment.push_back("QV_RENAME_FILE=" + file.string());
  } else if (c.writer == WrittenCase::kRewrittenKeepingItsTime) {
    LibraryBytes other(file.string());
    other.bytes[EI_PAD] ^= 1;
    other.Write(scratch.path() / "other.so");
    setup.environment = Preloading(QV_CHANGING_FILES);
    setup.environment.insert(setup.environment.end(), {"QV_REWRITE_FILE=" + file.string(),
                                                       "QV_REWRITE_WITH=" + (scratch.path() / "other.so").string(),
                                                       "QV_REWRITE_TIMES=0", "QV_REWRITE_KEEPS_TIME=1"});
  } else if (c.writer != WrittenCase::kHeldOpen) {
    setup.environment = Preloading(QV_CHANGING_FILES);
    setup.environment.insert(setup.environment.end(),
                             {"QV_REWRITE_FILE=" + file.string(), std::string("QV_REWRITE_WITH=") + QV_MARKER_LIBRARY,
                              c.writer == WrittenCase::kRewrittenOnce ? "QV_REWRITE_TIMES=1" : "QV_REWRITE_TIMES=0"});
  }
  std::vector<std::string> args = kRoutineJob;
  if (routine) setup.environment.push_back("QV_ROUTINE_PATH=" + scratch.path().string());
  if (c.reader == WrittenCase::kModel || c.reader == WrittenCase::kDependency || c.reader == WrittenCase::kNoLibrary)
    args = {"describe", "INLETMIXER", "--library", model.string()};
  if (c.reader == WrittenCase::kResources) args = {"resources", "--library", file.string()};
  const int held = c.writer == WrittenCase::kHeldOpen ? open(file.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  const ChildRun run = RunQvhost(args, setup);
  if (held >= 0) close(held);
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_NE(run.err.find(Replaced(c.says, "{file}", file.string())), std::string::npos) << run.err;
  const bool refused = c.writer == WrittenCase::kRewrittenAtEveryCopy ||
                       c.writer == WrittenCase::kRewrittenKeepingItsTime || c.writer == WrittenCase::kHeldOpen;
  EXPECT_EQ(run.err.find(kBeingWritten) != std::string::npos, refused) << run.err;
  if (c.code == 0) {
    EXPECT_EQ(run.out, RunQvhost(args).out);
  }
  EXPECT_EQ(run.err.find("the marker library's constructor ran") != std::string::npos, c.markerRuns) << run.err;
}

INSTANTIATE_TEST_SUITE_P(LibraryFilesTest, BeingWrittenTest, ::testing::ValuesIn(kWrittenCases),
                         [](const ::testing::TestParamInfo<WrittenCase>& i) { return CaseName(i.param.what); });

// The check passes every library loaded in this process from a file: the system's own (the C and
// C++ runtimes, the loader) and the build's; and the routine libraries and the model library's
// dependency. A rule that refused one of them would refuse sound libraries.
TEST(LibraryFilesTest, TheCheckPassesTheSystemsAndTheBuildsLibraries) {
  std::vector<std::string> files = {QV_MODEL_LIBRARY, std::string(ROUTINE_DIRECTORY) + "/libKelmoda380_1.so",
                                    std::string(ROUTINE_DIRECTORY) + "/libQuillet.so", std::string(ROUTINE_DIRECTORY) + "/libvandrix.so",
                                    std::string(ROUTINE_DIRECTORY) + "/libZelvorm.so"};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        const std::string name = info->dlpi_name;
        if (name.rfind('/', 0) == 0 && name.find(".so") != std::string::npos)
          static_cast<std::vector<std::string>*>(data)->push_back(name);
        return 0;
      },
      &files);
  EXPECT_GT(files.size(), 8u);
  for (const std::string& file : files) {
    qv::ElfFile elf;
    ASSERT_TRUE(elf.Open(file)) << file << ": " << elf.error();
    EXPECT_EQ(qv::LoadableFileProblem(elf), "") << file;
  }
}

// The check passes a library whose thread-locals are reached through descriptors: its PLT
// relocations are descriptors of two slots each, which follow the PLT's function slots.
TEST(LibraryFilesTest, TheCheckPassesALibraryWithThreadLocalDescriptors) {
#ifdef QV_TLS_DESCRIPTORS
  ASSERT_NE(LibraryBytes(QV_TLS_DESCRIPTORS).Relocation(".rela.plt", R_X86_64_TLSDESC), 0u)
      << "the compiler made no descriptors for the library's thread-locals";
  qv::ElfFile elf;
  ASSERT_TRUE(elf.Open(QV_TLS_DESCRIPTORS)) << elf.error();
  EXPECT_EQ(qv::LoadableFileProblem(elf), "");
#else
  GTEST_SKIP() << "no library with thread-local descriptors to check: " QV_NO_TLS_DESCRIPTORS;
#endif
}

}  // namespace
