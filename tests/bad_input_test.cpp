// What the host does with input that is malformed, hostile or just large: every case is refused
// with a message that says which argument and why, exit 2 for usage and 1 for a model failure,
// and prints nothing; a value the host prints reads back as the same value.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cut_library.h"
#include "host/commands.h"
#include "host/line_sink.h"
#include "host/model_library.h"
#include "qormexp/memory.h"
#include "qormexp/utf8.h"
#include "qormexp/value.h"
#include "qvhost_outcome.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// The model library stays loaded through the tests: each command's own load then finds it in
// place instead of mapping and relocating it again, which is most of a command's time under the
// sanitizers. Loading allocates nothing of the allocator's, so a test's live blocks are the same.
class LibraryKeptLoaded : public ::testing::Environment {
 public:
  // GoogleTest runs this once, before the first test. A fatal failure here keeps the tests from
  // running at all, so a library that will not open shows as one message with its reason instead
  // of a failure in each case.
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(library_.OpenRequested(QV_MODEL_LIBRARY, why)) << why;
  }

 private:
  // A member and not a local of SetUp, so that it stays open after SetUp returns, for as long as
  // GoogleTest holds the environment.
  qvhost::ModelLibrary library_;
};
::testing::Environment* const kLibraryKeptLoaded = ::testing::AddGlobalTestEnvironment(new LibraryKeptLoaded);

// Bytes of a file from offset on.
std::string ReadAt(const std::string& path, std::uint64_t offset, std::size_t size) {
  // The result has exactly size bytes whatever the file holds: the string gets its full length
  // first, and what the read does not reach stays zero. Callers can therefore copy a whole
  // structure out of it without asking for its length.
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

// The model library with its headers changed, to stand for a damaged file. Only the headers are
// read and written: a copy is the library's file copied whole, then patched (a debug build's
// library is large).
class DamagedLibrary {
 public:
  // Only the ELF header is read here; the section table waits for Load, as several copies change
  // nothing but the header. The temporary string lives to the end of the full expression, so its
  // data is still there during the copy.
  DamagedLibrary() { std::memcpy(&header_, ReadAt(QV_MODEL_LIBRARY, 0, sizeof header_).data(), sizeof header_); }

  // Edits made through this reference steer the other methods too: Load reads the section table at
  // e_shoff and WriteTo writes it there. A case that moves e_shoff must therefore not have loaded
  // the sections, or the table would be written at the new place.
  Elf64_Ehdr& header() { return header_; }
  // The section header of the named section.
  Elf64_Shdr& Section(const char* name) {
    Load();
    // An sh_name is an offset into the name table, and the bound keeps one beyond the table out of
    // the comparison. The std::string ends in a zero of its own, so strcmp stops even in a table
    // whose last name has none.
    for (Elf64_Shdr& s : sections_)
      if (s.sh_name < names_.size() && std::strcmp(names_.c_str() + s.sh_name, name) == 0) return s;
    // ADD_FAILURE marks the test as failed but does not leave the function, so a reference is
    // still needed. The first header stands in for it.
    ADD_FAILURE() << "no section " << name;
    return sections_[0];
  }
  Elf64_Shdr& NameTable() {
    Load();
    // e_shstrndx is the index of the section that holds the section names, so this header is found
    // without a lookup by name. Loading comes first, so names_ is filled before a caller changes
    // this header.
    return sections_[header_.e_shstrndx];
  }
  // A word of the file overwritten.
  void Word(std::uint64_t offset, std::uint32_t value) { words_.emplace_back(offset, value); }
  // The file offset of the value of the dynamic section's entry of a tag.
  std::uint64_t DynamicValue(Elf64_Sxword tag) {
    // Section loads the table on first use, so this can be the first call made on the object.
    const Elf64_Shdr& dynamic = Section(".dynamic");
    const std::string bytes = ReadAt(QV_MODEL_LIBRARY, dynamic.sh_offset, dynamic.sh_size);
    // Runs over whole entries only; a remainder shorter than one entry at the end of the section
    // is left unread.
    for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= bytes.size(); at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn d;
      // Copied out instead of read through a cast pointer, as the bytes of a string need not be
      // aligned for the structure.
      std::memcpy(&d, bytes.data() + at, sizeof d);
      // The result is a position in the file, not the value itself. An entry is 16 bytes, an
      // 8-byte tag and then the value, so for the third entry at is 32 and the result is sh_offset
      // + 40, ready to be given to Word.
      if (d.d_tag == tag) return dynamic.sh_offset + at + offsetof(Elf64_Dyn, d_un);
    }
    ADD_FAILURE() << "no dynamic tag " << tag;
    return 0;
  }
  // The order counts: the copy comes first, then the header, then the section headers, and the
  // single words last. A word that falls into a header is therefore not overwritten by the values
  // held here.
  void WriteTo(const std::string& path) {
    fs::copy_file(QV_MODEL_LIBRARY, path, fs::copy_options::overwrite_existing);
    // Opened for both reading and writing because that mode keeps the contents; an output stream
    // opened for writing alone would cut the copied file to nothing.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(&header_), sizeof header_);
    // When no section was asked for, sections_ is empty and the table in the copy stays as it was
    // copied.
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      // Entry i lies e_shentsize bytes after the one before, starting from e_shoff of the header
      // as it is now, edits included.
      out.seekp(static_cast<std::streamoff>(header_.e_shoff + i * header_.e_shentsize));
      out.write(reinterpret_cast<const char*>(&sections_[i]), sizeof(Elf64_Shdr));
    }
    for (const auto& [offset, value] : words_) {
      out.seekp(static_cast<std::streamoff>(offset));
      out.write(reinterpret_cast<const char*>(&value), sizeof value);
    }
  }

 private:
  void Load() {
    // A second load would read the table from the library again and drop the edits made through
    // Section or NameTable. As the vector is sized only once, references handed out earlier also
    // stay valid.
    if (!sections_.empty()) return;
    sections_.resize(header_.e_shnum);
    // One read takes the whole table. The count is widened first because both factors are 16-bit
    // fields: they would be multiplied as int, which the product of two large ones can overflow.
    const std::string table = ReadAt(QV_MODEL_LIBRARY, header_.e_shoff, std::size_t{header_.e_shnum} * header_.e_shentsize);
    for (std::size_t i = 0; i < sections_.size(); ++i)
      std::memcpy(&sections_[i], table.data() + i * header_.e_shentsize, sizeof(Elf64_Shdr));
    // The name table is found through a section header, so it can be read only after the loop has
    // filled them.
    const Elf64_Shdr& names = sections_[header_.e_shstrndx];
    names_ = ReadAt(QV_MODEL_LIBRARY, names.sh_offset, names.sh_size);
  }

  // The library's own header until a case edits it; WriteTo always writes it, changed or not.
  Elf64_Ehdr header_{};
  // Empty until Load has run; both Load and WriteTo take emptiness to mean that the table was not
  // read.
  std::vector<Elf64_Shdr> sections_;
  std::string names_;
  // Pairs of file offset and 32-bit value, written in the order in which they were added, so the
  // later of two words at one offset stands.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> words_;
};

// The files the cases name by a token, made once: damaged copies of the library, a library of
// other code, a directory.
const std::map<std::string, std::string>& Files() {
  // Static, so the directory stays for all the tests. It is declared before the map, whose
  // initialiser puts files into it, and so is also destroyed after the map.
  static const ScratchDirectory scratch("qv_bad_input_");
  // The lambda runs at the first call only; later calls get the finished map. A run whose cases
  // name no token never copies the library.
  static const std::map<std::string, std::string> files = [] {
    const fs::path& dir = scratch.path();
    std::map<std::string, std::string> f;
    // Does two things at once: it enters the token's path in the map and returns it, so a file is
    // registered in the same expression that makes it. The token "CUT" gives CUT.so in the scratch
    // directory.
    const auto path = [&](const char* token) { return f[token] = (dir / (std::string(token) + ".so")).string(); };
    // The length of the undamaged library. The copies below keep that length, so offsets counted
    // from it lie at or near their own end.
    const std::uint64_t size = fs::file_size(QV_MODEL_LIBRARY);
    CopyCutInItsLastSegment(QV_MODEL_LIBRARY, path("CUT"));
    // The stream is a temporary, so the file is written and closed when the statement ends.
    std::ofstream(path("TEXT"), std::ios::binary) << "not a library";
    DamagedLibrary phdrs;
    // The table is said to start exactly where the file ends, so not even its first header is in
    // the file.
    phdrs.header().e_phoff = size;
    phdrs.WriteTo(path("PHDRS_PAST_END"));
    DamagedLibrary shdrs;
    // Only 16 bytes remain from there, too few for one 64-byte section header. The sections are
    // not loaded in this object, so WriteTo changes the header alone and does not lengthen the
    // file by writing a table at that place.
    shdrs.header().e_shoff = size - 16;
    shdrs.WriteTo(path("SHDRS_PAST_END"));
    DamagedLibrary nobits;
    // A section of type SHT_NOBITS takes no room in the file, so its offset need not point into
    // it. The next line puts the offset beyond the end, where a reader that ignored the type would
    // find nothing.
    nobits.Section(".qvresources").sh_type = SHT_NOBITS;
    nobits.Section(".qvresources").sh_offset = size + 4096;
    nobits.WriteTo(path("NOBITS_RESOURCES"));
    DamagedLibrary pastEnd;
    // The section begins inside the file but keeps its size, so all but its first eight bytes
    // would lie past the end. A check of the start alone would let it through.
    pastEnd.Section(".qvresources").sh_offset = size - 8;
    pastEnd.WriteTo(path("RESOURCES_PAST_END"));
    DamagedLibrary names;
    // The same change as for the resource section, made to the table that names the sections, so
    // that a search for a section by name has no names to read.
    names.NameTable().sh_type = SHT_NOBITS;
    names.NameTable().sh_offset = size + 4096;
    names.WriteTo(path("NOBITS_NAMES"));
    DamagedLibrary type;  // the first program header's type
    // p_type is the first field of a 64-bit program header and is 32 bits wide, so one word at
    // e_phoff replaces exactly that field and leaves the rest of the header as it was.
    type.Word(type.header().e_phoff, 0xffffffff);
    type.WriteTo(path("PHDR_TYPE"));
    DamagedLibrary entrySize;
    // The value is 64 bits wide and Word writes 32. In a little-endian library that is the low
    // half; the high half of a size of 24 is zero and stays, so the entry then reads 0x100018, the
    // number the expected message shows.
    entrySize.Word(entrySize.DynamicValue(DT_RELAENT), 0x100018);
    entrySize.WriteTo(path("RELAENT"));
    // Nothing writes to this pipe. A plain blocking open for reading would wait for a writer, so a
    // host that opened it before looking at its type would hang here instead of answering.
    mkfifo((dir / "FIFO.so").c_str(), 0600);
    f["FIFO"] = (dir / "FIFO.so").string();
    // This token and those below name things that exist already: a device, libraries built beside
    // the tests and, for DIR, the scratch directory itself.
    f["DEVICE"] = "/dev/null";
    f["ODD"] = QV_ODD_EXPORTS;
    f["LIB"] = QV_MODEL_LIBRARY;
    f["ROUTINES"] = (fs::path(QV_MODEL_LIBRARY).parent_path() / "libQuillet.so").string();
    f["DIR"] = dir.string();
    return f;
  }();
  return files;
}

// "P1,P2,...,Pn".
std::string List(int n, const char* prefix) {
  // There is no blank after the commas: List(3, "C") is "C1,C2,C3", which serves as a --components
  // value as it stands. With n of 0 it is empty, and Numbers then gives "{}".
  std::string s;
  for (int i = 1; i <= n; ++i) s += (i > 1 ? "," : "") + std::string(prefix) + std::to_string(i);
  return s;
}

// "{1, 2, ..., n}" and "{P1, ..., Pn}".
std::string Numbers(int n, const char* prefix = "") { return "{" + List(n, prefix) + "}"; }

// Runs qvhost with the file tokens replaced by their paths.
Outcome Qvhost(std::vector<std::string> args) {
  // The files are made at the first case that names one.
  static const char* const kTokens[] = {"CUT",  "TEXT",          "PHDRS_PAST_END", "SHDRS_PAST_END", "NOBITS_RESOURCES",
                                        "RESOURCES_PAST_END", "NOBITS_NAMES", "PHDR_TYPE", "RELAENT", "FIFO", "DEVICE",
                                        "ODD", "LIB", "ROUTINES", "DIR"};
  // An argument is replaced only when it equals a token as a whole, so "DIR" inside a longer value
  // stays. The arguments are taken by value, so the case tables keep their tokens.
  for (std::string& a : args)
    if (std::find(std::begin(kTokens), std::end(kTokens), a) != std::end(kTokens)) a = Files().at(a);
  // The raw output ends with this function. Tests that look at a resource's bytes call
  // RunCommandLine themselves.
  std::string raw;
  return RunQvhost(args, &raw);
}

// One command line and the refusal it must get. The arguments hold tokens instead of paths because
// the table is built before main, when the files have not been made.
struct FaultCase {
  // A label for the trace only. Several cases share one, so the trace adds the arguments to tell
  // them apart.
  const char* fault;
  // What follows the program's name, starting with the command; empty for a call without one.
  std::vector<std::string> args;
  int code;
  std::string says;  // in the message
};

// Settings that Describe adds after a case's own, for the cases about arrays over sites, segments
// and chain-length points. It must stand before kFaults, which copies it: variables of one source
// file are initialised in the order of their definition.
const std::vector<std::string> kPolymer = {"--set", "POLYMER_IN_FEED(F1)=Yes", "--set", "DISTRIBUTION=On"};

// Puts the command and the model in front and the common settings behind, so Describe({"--set",
// "FIN=1"}, kPolymer) becomes describe Tarvo3 --set FIN=1 followed by the four arguments of
// kPolymer.
std::vector<std::string> Describe(std::vector<std::string> args, const std::vector<std::string>& more = {}) {
  args.insert(args.begin(), {"describe", "Tarvo3"});
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The expected text is a part of the message, so a case quotes as much as it wants to hold fixed.
// Element counts are products of the index sets: 300 segments by 300 sites by 7 attributes are
// 630000, and 1000 by 699 are 699000, each above 500000 by itself. A literal such as "a\x01" "b"
// is split on purpose: a hexadecimal escape takes in every hexadecimal digit after it, so an
// unsplit one would swallow the b. The substr of Numbers(40, "C") only takes off the braces.
const FaultCase kFaults[] = {
    // The command line.
    {"no command", {}, 2, "a command is missing; usage: qvhost describe MODEL "},
    {"a library option without its value", {"data", "--library"}, 2, "option --library needs a value"},
    {"a library option without its value", Describe({"--library"}), 2, "option --library needs a value"},
    {"a stray operand", Describe({"extra", "--set", "FIN=1"}), 2, "unexpected operand 'extra'"},
    {"a stray operand", {"data", "extra"}, 2, "unexpected operand 'extra': data takes no operands"},
    {"a stray operand", {"script", "Tarvo3", "Empty", "more"}, 2,
     "unexpected operand 'more': script takes two operands: a model and a script name"},
    {"a stray operand", {"resources", "a", "b"}, 2,
     "unexpected operand 'b': resources takes at most one operand: a resource's TYPE/NAME; usage: qvhost resources"},
    {"an option of another command", Describe({"--jacobian"}), 2, "option --jacobian does not apply to describe"},
    {"an option's value joined by '='", {"eval", "Tarvo3", "--set=T=80"}, 2,
     "unknown option '--set=T=80'; an option's value is the next argument: --set T=80; usage: qvhost eval"},
    {"the catalogues are the host's own", {"types", "--library", "LIB"}, 2, "option --library does not apply to types"},
    {"the catalogues are the host's own", {"procedures", "--library", "LIB"}, 2,
     "option --library does not apply to procedures"},
    {"a repeated component list", Describe({"--components", "WATER", "--components", "TOLUENE"}), 2,
     "option --components is given twice"},
    {"a repeated library", {"data", "--library", "LIB", "--library", "LIB"}, 2, "option --library is given twice"},
    {"a path set twice", Describe({"--set", "MODE=Dynamic", "--set", "mode=Instantaneous"}), 2,
     "--set mode: the path is given twice (first as MODE"},
    {"a path set twice", Describe({"--set", "Z(WATER)=0.5", "--set", "z( water )=0.5"}), 2, "the path is given twice"},
    {"a path set twice", Describe({"--set", "POLSITE(1)(SZMOM)=1", "--set", "polsite(1, szmom)=1"}), 2,
     "the path is given twice"},
    {"an empty library", Describe({"--library", ""}), 2, "option --library is given an empty value"},
    {"an empty library", {"data", "--library", ""}, 2, "option --library is given an empty value"},
    {"an empty component list", Describe({"--components", ""}), 2, "option --components is given an empty value"},
    {"an empty resource name", {"resources", ""}, 2, "an empty resource name"},

    // Libraries that are not this library, and damaged files.
    {"a library without the model's factory", Describe({"--library", "ROUTINES"}), 2,
     "no factory of model Tarvo3 (the library exports no Factory"},
    {"a library without the model's factory", {"script", "Tarvo3", "Empty", "--library", "ROUTINES"}, 2,
     "no factory of model Tarvo3"},
    {"a library without the exported data", {"data", "--library", "ROUTINES"}, 2, "the library exports no _Compatibility"},
    {"a directory", {"resources", "--library", "DIR"}, 2, "a directory, not a library file"},
    {"a directory", Describe({"--library", "DIR"}), 2, "a directory, not a library file"},
    {"a file that is not a library", {"data", "--library", "TEXT"}, 2, "not a 64-bit ELF file"},
    {"a truncated library", Describe({"--library", "CUT"}), 2, "beyond the end of the file"},
    {"a truncated library", {"data", "--library", "CUT"}, 2, "the file is truncated or damaged"},
    {"a truncated library", {"script", "Tarvo3", "Empty", "--library", "CUT"}, 2, "the file is truncated or damaged"},
    {"a truncated library", {"resources", "--library", "CUT"}, 2, "the section header table"},
    {"program headers beyond the end", Describe({"--library", "PHDRS_PAST_END"}), 2, "the program header table"},
    {"section headers beyond the end", {"resources", "--library", "SHDRS_PAST_END"}, 2, "the section header table"},
    {"a resource section without bytes", {"resources", "--library", "NOBITS_RESOURCES"}, 2,
     "malformed resource section"},
    {"a resource section past the end", {"resources", "CVM/TARVO3", "--library", "RESOURCES_PAST_END"}, 2,
     "malformed resource section"},
    {"a section name table without bytes", {"resources", "--library", "NOBITS_NAMES"}, 2, "malformed section table"},
    {"a program header's type damaged", {"describe", "INLETMIXER", "--library", "PHDR_TYPE"}, 2,
     "outside the loaded segments"},
    {"an entry size the loader asserts", {"data", "--library", "RELAENT"}, 2,
     "DT_RELAENT 0x100018: entries of 24 bytes expected"},
    {"a named pipe", {"describe", "INLETMIXER", "--library", "FIFO"}, 2, "a named pipe, not a library file"},
    {"a named pipe", {"data", "--library", "FIFO"}, 2, "a named pipe, not a library file"},
    {"a named pipe", {"resources", "--library", "FIFO"}, 2, "a named pipe, not a library file"},
    {"a named pipe", {"script", "Tarvo3", "Empty", "--library", "FIFO"}, 2, "a named pipe, not a library file"},
    {"a device", {"data", "--library", "DEVICE"}, 2, "a device, not a library file"},
    {"a factory that is data", {"describe", "INLETMIXER", "--library", "ODD"}, 2,
     "no factory of model INLETMIXER (the library's INLETMIXERFactory is a data object of 4 bytes, not a function"},
    {"a factory that is data", {"script", "INLETMIXER", "Empty", "--library", "ODD"}, 2,
     "INLETMIXERFactory is a data object of 4 bytes, not a function"},
    {"a factory that answers no model", {"eval", "PROPS_TARVO3", "--library", "ODD"}, 1,
     "factory of PROPS_TARVO3: returned no model"},
    {"exported data smaller than what is read", {"data", "--library", "ODD"}, 2,
     "the library's _JacData is a data object of 4 bytes, not the 220 read from it"},

    // Paths.
    {"unbalanced parentheses", Describe({"--set", "IN_F.CONNECTION(F1).Z(WATER))=0.5"}), 2, "a ')' without its '('"},
    {"unbalanced parentheses", Describe({"--set", "Z(WATER=0.5"}), 2, "a '(' without its ')'"},
    {"a key in a key", Describe({"--set", "Z((WATER))=0.5"}), 2, "a '(' inside a key"},
    {"an empty key", Describe({"--set", "Z()=0.5"}), 2, "an empty key"},
    {"an empty segment", Describe({"--set", "FIN.=1"}), 2, "an empty segment"},
    {"an empty segment", Describe({"--set", ".FIN=1"}), 2, "no member name before '.'"},
    {"text after a key", Describe({"--set", "Z(WATER)X=0.5"}), 2, "'X' where '.', '(' or the end is expected"},
    {"a malformed multiport path", Describe({"--connect", "IN_F)=F2"}), 2, "not a path"},

    // Values: one grammar for every kind.
    {"a hexadecimal real", Describe({"--set", "FIN=0x10"}), 2, "cannot read '0x10': not a decimal number"},
    {"infinity", Describe({"--set", "FIN=inf"}), 2, "not a decimal number"},
    {"not a number", Describe({"--set", "FIN=nan"}), 2, "not a decimal number"},
    {"an exponent without digits", Describe({"--set", "FIN=1e"}), 2, "not a decimal number"},
    {"a real too large", Describe({"--set", "FIN=1e400"}), 2, "too large for a real"},
    {"a real that reads as zero", Describe({"--set", "FIN=1e-400"}), 2, "it would read as zero"},
    {"an integer beyond 32 bits", Describe({"--set", "NPTSMWD=2147483648"}), 2, "outside the integer range"},
    {"an integer beyond 32 bits", Describe({"--set", "NPTSMWD=-9223372036854775809"}), 2, "outside the integer range"},
    {"a real for an integer", Describe({"--set", "NPTSMWD=1.0"}), 2, "not an integer"},
    {"an integer set element beyond 32 bits", Describe({"--set", "SITES={2147483648}"}), 2,
     "element 2147483648: outside the integer range"},
    {"an element given twice", Describe({"--set", "SITES={1, 1}"}), 2, "element 1 is given twice"},
    {"an element given twice", Describe({"--set", "SEGMENTS={A, \"A\"}"}), 2, "element \"A\" is given twice"},
    {"an element given twice in another case", Describe({"--set", "POLYATTSEL={\"ZMOM\", \"zmom\"}"}), 2,
     "element \"zmom\" is given twice (set elements compare ignoring case)"},
    {"an element given twice in another case", Describe({"--set", "PTARVO3_INSTANT(1).KEYCOMPS={A, a}"}), 2,
     "element a is given twice"},
    {"a comma in a quoted element", Describe({"--set", "SEGMENTS={\"A,B\"}"}), 2,
     "element \"A,B\": a set element name may not contain"},
    {"an empty quoted element", Describe({"--set", "PTARVO3_INSTANT(1).KEYCOMPS={\"\"}"}), 2,
     "element \"\": an empty set element name"},
    {"a set without its closing brace", Describe({"--set", "SEGMENTS={\"A\","}), 2, "not a set"},
    {"a set without braces", Describe({"--set", "SEGMENTS=A,B"}), 2, "not a set"},
    {"an empty set element", Describe({"--set", "SEGMENTS={\"A\",,\"B\"}"}), 2, "an empty set element"},
    {"text after a quoted element", Describe({"--set", "SEGMENTS={\"A\"B}"}), 2, "text after the closing double quote"},
    {"a quote in bare text", Describe({"--set", "ADVERSION=a\"b"}), 2, "a double quote in bare text"},
    {"a string without its closing quote", Describe({"--set", "ADVERSION=\"a"}), 2, "without its closing double quote"},
    {"an unknown escape", Describe({"--set", "ADVERSION=\"a\\qb\""}), 2, "unknown escape \\q"},
    {"a control character", Describe({"--set", "ADVERSION=a\x01" "b"}), 2, "a control character"},
    {"a control character of the C1 plane", Describe({"--set", "ADVERSION=a\u009b" "b"}), 2, "a control character"},
    {"not a logical", Describe({"--set", "PDRIVEN=yes"}), 2, "not a logical"},

    // Counts: no integer parameter has a meaning below 0.
    {"a negative count", Describe({"--set", "NINTERVALSNC=-5"}), 2, "--set NINTERVALSNC: -5 is negative; NINTERVALSNC is a count"},
    {"a negative count", Describe({"--set", "IN_F.CONNECTION(F1).PSDNC=-1"}), 2, "PSDNC is a count"},
    {"a negative count", Describe({"--set", "NSITES=-1"}), 2, "NSITES is a count"},
    {"a negative count", Describe({"--set", "UPPER=-2147483648"}), 2, "-2147483648 is negative; UPPER is a count"},

    // Sets that belong to the model.
    {"a generated index set", Describe({"--set", "QV_FIRELOADS_SET1={1, 2}"}), 2,
     "the index set of FIRELOADS is the model's own"},
    {"a generated index set", Describe({"--set", "QV_PTARVO3_INSTANT_SET1=" + Numbers(10000)}), 2,
     "the index set of PTARVO3_INSTANT is the model's own"},
    {"a generated index set", Describe({"--set", "QV_RARRAY_SET1={1}"}), 2, "the index set of RARRAY"},
    {"a generated index set", Describe({"--set", "PTARVO3_INSTANT(1).QV_KEYCOMPSA_SET1={WATER}"}), 2,
     "the index set of KEYCOMPSA"},

    // Counts that multiply.
    {"chain-length points", Describe({"--set", "NPTSMWD=1000000"}, kPolymer), 1,
     "array RARRAY over QV_RARRAY_SET1 (1000000): 1000000 elements"},
    {"sites times chain-length points", Describe({"--set", "NPTSMWD=1000", "--set", "SITES=" + Numbers(1000)}, kPolymer),
     1,
     "array WINST over SITES (1000) x RSET (699): 699000 elements, which with the 1784 of the other arrays exceed the "
     "500000 elements all arrays may hold together; RSET is sized by NPTSMWD, given as 1000 with --set"},
    {"sites times chain-length points, counted",
     Describe({"--set", "NPTSMWD=1000", "--component-option", "SITES=1000"}, kPolymer), 1,
     "array WINST over SITES (1000) x RSET (699): 699000 elements, which with the 1784 of the other arrays exceed the "
     "500000 elements all arrays may hold together; SITES is sized by the component list's option SITES, given as 1000 "
     "with --component-option; RSET is sized by NPTSMWD, given as 1000 with --set"},
    {"equations over many components", {"describe", "PROPS_TARVO3", "--components", List(2600, "C")}, 1,
     "SetUpEquations of PROPS_TARVO3: 54207504 non-zeros, more than the 50000000 a job's equations may hold"},
    {"equations over many components", Describe({"--components", List(2600, "C")}), 1,
     "SetUpEquations of PTARVO3_INSTANT(1): 54207504 non-zeros (54293451 in the job), more than the 50000000"},
    {"segments times sites times attributes",
     Describe({"--set", "SEGMENTS=" + Numbers(300, "S"), "--set", "SITES=" + Numbers(300), "--set",
               "SITESEGATTS={A, B, C, D, E, F, G}"},
              kPolymer),
     1, "array POLSITESEG over SEGMENTS (300) x SITES (300) x SITESEGATTS (7): 630000 elements"},

    // A path that finds nothing says what is missing and what there is.
    {"a connection never made", Describe({"--set", "IN_F.CONNECTION(F2).F=1"}), 2,
     "IN_F.CONNECTION has no element (F2); connect it with --connect IN_F=F2"},
    {"a key the array does not have", Describe({"--set", "Z(FOO)=1"}), 2,
     "Z has no element (FOO); its elements: (WATER), (TOLUENE), (NITROGEN)"},
    {"a member the port does not have", Describe({"--set", "OUT_V.FOO=1"}), 2, "OUT_V has no member FOO"},
    {"a value for a time derivative", Describe({"--set", "$MC(WATER)=1"}), 2,
     "--set $MC(WATER): unknown path: $MC names a time derivative; derivatives take no value"},
    {"a value for a time derivative", Describe({"--set", "$E=1"}), 2,
     "--set $E: unknown path: $E names a time derivative; derivatives take no value"},
    {"a value for a time derivative", Describe({"--set", "$QCUM=x"}), 2,
     "--set $QCUM: unknown path: $QCUM names a time derivative; derivatives take no value"},
    {"a member of a close name", Describe({"--set", "TT=80"}), 2,
     "--set TT: unknown path: TT is neither a member of TARVO3 nor a flowsheet global; the closest member: T; the "
     "member lines of qvhost describe TARVO3 list its members"},
    {"a member of a close name", Describe({"--set", "finn=1"}), 2, "the closest member: FIN; the member lines"},
    {"a member of a close name, given a set", Describe({"--set", "TT={1}"}), 2,
     "--set TT: unknown path: TT is neither a member of TARVO3 nor a flowsheet global; the closest member: T"},
    {"a member of a close name, given an unterminated string", Describe({"--set", "TT=\"x"}), 2,
     "--set TT: unknown path: TT is neither a member of TARVO3 nor a flowsheet global; the closest member: T"},
    {"a flowsheet global given a value of another kind", Describe({"--set", "NPTSMWD={1}"}), 2,
     "--set NPTSMWD: cannot read '{1}': not an integer"},
    {"a member of a close name in a port", Describe({"--set", "OUT_V.TT=1"}), 2,
     "OUT_V has no member TT; the closest member: T; its members: F, Z, T, P, H, V, T_MAX, T_MIN, ... (13 members); "
     "the value lines of qvhost describe TARVO3 give every path under OUT_V"},
    {"a member of no close name", Describe({"--set", "TEMP=80"}), 2,
     "TEMP is neither a member of TARVO3 nor a flowsheet global; the member lines of qvhost describe TARVO3"},
    {"a member of no close name in a multiport", Describe({"--set", "IN_F.TT=1"}), 2,
     "IN_F has no member TT; its members: CONNECTION; the value lines of qvhost describe TARVO3 give every path under "
     "IN_F"},

    // A range too large names the user's count it came from.
    {"a reaction count beyond a range", {"describe", "FIRECALCS", "--set", "NRID=2000000000"}, 1,
     "integer range 1 to 2000000000: more than 1000000 elements; the range counts NRID, given as 2000000000"},

    // The property routines' limits, named.
    {"more components than the property routines take",
     {"eval", "PROPS_TARVO3", "--components", Numbers(40, "C").substr(1, Numbers(40, "C").size() - 2)}, 1,
     "40 components; the property routines take at most 32"},
    {"a component without property data", {"eval", "PROPS_TARVO3", "--components", "WATER,FOO"}, 1,
     "no property data for component FOO; the components with data: WATER, TOLUENE, NITROGEN, N2, AIR, METHANE, "
     "ETHANOL, BENZENE"},
    {"a long component without property data",
     {"eval", "PROPS_TARVO3", "--components", "WATER," + std::string(79, 'A') + "\xc3\xa9" + std::string(20, 'B')}, 1,
     "no property data for component " + std::string(79, 'A') + "...; the components with data: WATER, "},

    // The component list's options.
    {"an unknown component-list option", Describe({"--component-option", "POLY_ATT={ZMOM}"}), 2,
     "--component-option POLY_ATT={ZMOM}: unknown option POLY_ATT of the component list; the options are POLYMER, "
     "CATALYST, SEGMENTS, SITES, POLY-ATT, CATA-ATT"},
    {"a component-list option without its value", Describe({"--component-option", "POLY-ATT"}), 2,
     "expected NAME=VALUE"},
    {"a component-list option given twice", Describe({"--component-option", "SITES=1", "--component-option", "sites=2"}),
     2, "the option SITES is given twice"},
    {"a negative number of sites", Describe({"--component-option", "SITES=-1"}), 2, "SITES is a count, 0 or more"},
    {"a set for the number of sites", Describe({"--component-option", "SITES={1}"}), 2,
     "cannot read '{1}': not an integer (SITES takes a count, 2)"},
    {"an attribute selection without braces", Describe({"--component-option", "POLY-ATT=ZMOM"}), 2,
     "not a set (expected {} or {A, B}) (POLY-ATT takes a set, {ZMOM, SFLOW, SMOM})"},
    {"an attribute selected twice", Describe({"--component-option", "POLY-ATT={ZMOM, zmom}"}), 2,
     "element zmom is given twice (set elements compare ignoring case)"},
    {"a polymer that is no name", Describe({"--component-option", "POLYMER={\"A(1)\"}"}), 2,
     "a set element name may not contain"},

    // Component and connection names: one rule.
    {"a component named twice", Describe({"--components", "water,WATER"}), 2,
     "water and WATER: a component name is given twice"},
    {"an empty component name", Describe({"--components", "A,,B"}), 2, "an empty component name"},
    {"a connection name with a TAB", Describe({"--connect", "IN_F=F\t2"}), 2, "a connection name may not contain"},
    {"a component name that is not UTF-8", Describe({"--components", "W\xffTER"}), 2,
     "--components W\\xffTER: \"W\\xffTER\": a component name must be UTF-8 text (byte 2 is not)"},
    {"a connection name cut inside a character", Describe({"--connect", "IN_F=F\xc3"}), 2,
     "a connection name must be UTF-8 text (byte 2 is not)"},
    {"a set element that is a surrogate", Describe({"--set", "PTARVO3_INSTANT(1).KEYCOMPS={WATER, \xed\xa0\x80}"}), 2,
     "a set element name must be UTF-8 text (byte 1 is not)"},
    {"an overlong component name", Describe({"--components", "WATER,\xc0\xaf"}), 2,
     "a component name must be UTF-8 text (byte 1 is not)"},

    // The component list's polymers, catalysts and segments are components of the list.
    {"a polymer outside the components", Describe({"--component-option", "POLYMER={ETHANOL}"}), 2,
     "--component-option POLYMER={\"ETHANOL\"}: ETHANOL is not a component of the list (WATER, TOLUENE, "
     "NITROGEN); POLYMER names components, which --components gives"},
    {"a catalyst outside the components", Describe({"--component-option", "CATALYST={AIR}", "--components", "WATER,N2"}),
     2, "AIR is not a component of the list (WATER, N2); CATALYST names components"},
    {"segments outside the components", Describe({"--component-option", "SEGMENTS={water, ETHANOL, foo}"}), 2,
     "ETHANOL, foo are not components of the list (WATER, TOLUENE, NITROGEN); SEGMENTS names components"},

    // A message names what to set.
    {"keys given to a port", Describe({"--connect", "IN_F=F2", "--set", "IN_F.CONNECTION(F2,T)=60"}), 2,
     "IN_F.CONNECTION(F2) is a port, not an array: it takes no key (T); its member T follows a '.': "
     "IN_F.CONNECTION(F2).T"},
    {"keys given to a port", Describe({"--set", "IN_F.CONNECTION(F1)(FOO)=60"}), 2,
     "IN_F.CONNECTION(F1) is a port, not an array: it takes no key (FOO); its members: F, Z, T, P, H, V, T_MAX, "
     "T_MIN, ... (85 members)"},
    {"a key given to a variable", Describe({"--set", "T(1)=60"}), 2, "T is a variable, not an array: it takes no key (1)"},
    {"a connection no connection can be", Describe({"--set", "IN_F.CONNECTION(F 1).Z(WATER)=0.5"}), 2,
     "IN_F.CONNECTION has no element (F 1); no connection can be named so: a connection name may not contain"},
    {"a count the component list gives", {"eval", "Tarvo3", "--component-option", "SITES=2000000", "--set", "NPTSMWD=2000000"},
     1, "integer range 1 to 2000000: more than 1000000 elements; the range counts the component list's option SITES, "
        "given as 2000000 with --component-option"},
    {"a count the user sets", Describe({"--set", "NPTSMWD=2000000", "--component-option", "SITES=2"}, kPolymer), 1,
     "integer range 1 to 2000000: more than 1000000 elements; the range counts NPTSMWD, given as 2000000 with --set"},
    {"polymer attributes not selected",
     Describe({"--set", "POLYMER_IN_FEED(F1)=Yes", "--component-option", "SITES=1", "--component-option",
               "SEGMENTS={WATER}", "--component-option", "POLY-ATT={ZMOM, SFLOW, SMOM}"}),
     1,
     "QV_Eqn283: POLSCALES(SZMOM) does not exist; QV_Eqn284: POLSCALES(SSFLOW) does not exist; SZMOM, SSFLOW are not "
     "selected (POLYATTSEL = {\"ZMOM\", \"SFLOW\", \"SMOM\"}): select them with the component list's option POLY-ATT, "
     "as in --component-option POLY-ATT={ZMOM, SFLOW, SMOM, SZMOM, SSFLOW}"},
    {"a heat medium at the vessel's temperature", {"eval", "Tarvo3", "--set", "MODE=Dynamic", "--set", "HEATOPT=LMTD"}, 1,
     "the temperature differences at the two ends, 0 K and 0 K, are not both of one sign and non-zero: set the "
     "medium's temperatures (T_MED_IN = 25.0, T_MED_OUT = 25.0) apart from the process's (T = 25.0, T = 25.0), on "
     "one side"},
    {"a port that is no multiport", Describe({"--connect", "OUT_V=S1"}), 2,
     "--connect OUT_V=S1: OUT_V is not a multiport of the model (it is a port); the model's multiports: IN_F, "
     "OUT_RELIEF, IN_HS"},
    {"a multiport of no model", {"describe", "PROPS_TARVO3", "--connect", "IN_F=F1"}, 2,
     "IN_F is not a multiport of the model (no member has that name); the model has no multiports"},
    {"an array over empty sets", Describe({"--set", "POLSITE(1)(SZMOM)=5"}), 2,
     "POLSITE has no element (1); it has no elements, as its index sets are empty: SITES (the component list's option "
     "SITES counts its elements: --component-option SITES=1), SITEATTS (the attributes of SITEATTSET that the "
     "component list's option POLY-ATT selects: --component-option POLY-ATT={SZMOM})"},
    {"an array over empty sets", Describe({"--set", "POLSITE(3, szmom)=5", "--component-option", "SITES=1"}), 2,
     "POLSITE has no element (3); it has no elements, as its index sets are empty: SITEATTS (the attributes of "
     "SITEATTSET that the component list's option POLY-ATT selects: --component-option POLY-ATT={SZMOM})"},
    {"an array over empty sets", Describe({"--set", "POLSITE(A)(FOO)=5"}), 2,
     "SITES (the component list's option SITES counts its elements: --component-option SITES=2), SITEATTS (the "
     "attributes of SITEATTSET that the component list's option POLY-ATT selects: --component-option "
     "POLY-ATT={ASSMOM})"},
};

TEST(BadInputTest, EachFaultIsRefusedWithItsMessageAndPrintsNothing) {
  // Counted around the whole table, so a block that any refusal fails to give back shows at the
  // end, though without telling which case kept it.
  const long live = qv::LiveBlocks();
  for (const FaultCase& c : kFaults) {
    std::string line;
    // Some arguments run to thousands of characters, such as a list of 2600 components. The trace
    // shows the first 60 of a longer one, and one of exactly 60 in full.
    for (const std::string& a : c.args) line += " " + (a.size() > 60 ? a.substr(0, 60) + "..." : a);
    SCOPED_TRACE(std::string(c.fault) + ":" + line);
    const Outcome r = Qvhost(c.args);
    // The checks in the loop do not stop the test, so one wrong message does not hide the cases
    // after it.
    EXPECT_EQ(r.code, c.code) << r.error;
    EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
    // A refusal must come before the first line of the description, not after part of it was
    // written.
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_EQ(qv::LiveBlocks(), live);
}

// A path into an array whose index sets are empty is answered with the options that fill them;
// given those options, the same path takes its value.
TEST(BadInputTest, TheOptionsAnEmptyArrayNamesMakeThePathsElement) {
  // Three attributes and three site numbers, one name in lower case, so that the options in the
  // message must follow from the path and cannot be a fixed text.
  for (const char* set : {"POLSITE(1)(SZMOM)=5", "POLSITE(3, sscb)=5", "POLSITE(2)(ASSMOM)=5"}) {
    SCOPED_TRACE(set);
    // Kept and extended below, so the second run differs from the first only by the options that
    // the message named.
    std::vector<std::string> args = Describe({"--set", set});
    const Outcome refused = Qvhost(args);
    // Fatal, because the rest of the loop takes its options out of this message.
    ASSERT_EQ(refused.code, 2);
    const std::string option = "--component-option ";
    std::size_t named = 0;
    // Each turn first moves past the option it found, so the next search starts behind it and the
    // loop ends when no further one is named.
    for (std::size_t at = refused.error.find(option); at != std::string::npos; at = refused.error.find(option, at)) {
      at += option.size();
      // The value runs from behind the blank to the parenthesis that closes the hint. For
      // POLSITE(1)(SZMOM) the two turns add SITES=1 and POLY-ATT={SZMOM}; this works because
      // neither value holds a ')' of its own.
      args.insert(args.end(), {"--component-option", refused.error.substr(at, refused.error.find(')', at) - at)});
      ++named;
    }
    // One option for each of the two empty index sets, SITES and SITEATTS. Without this check a
    // message that named none would show only as a second refusal.
    EXPECT_EQ(named, 2u) << refused.error;
    const Outcome run = Qvhost(args);
    EXPECT_EQ(run.code, 0) << run.error;
  }
}

// A message shows the user's text with its control characters and the bytes that are no UTF-8
// character escaped, and only the first 80 bytes of a long one with its length: nothing reaches
// the terminal raw, nothing floods it.
TEST(BadInputTest, MessagesShowTheUsersTextEscapedAndCut) {
  struct EchoCase {
    std::vector<std::string> args;
    std::string shown;
  };
  // An escape character and the rest of a terminal colour sequence. Printed raw it would change
  // the colour of the terminal; the message must show it as plain text.
  const std::string escape = "a\x1b[31mb";
  const std::string longValue(100000, '9');
  // The start of the path is 9 bytes long, so the whole is 9 + 100000 = 100009 bytes, the length
  // the messages must give.
  const std::string longLibrary = "/no/such/" + std::string(100000, 'x');
  // The limit of 80 counts bytes of the user's text, not characters shown. A lone 0xe9 is no UTF-8
  // character and is shown as four characters, so 80 of them take 320 in the message.
  std::string escapedBytes;
  for (int i = 0; i < 80; ++i) escapedBytes += "\\xe9";
  // Where a text is cut, the length in parentheses is that of the whole value: 100 for the
  // repeated byte, 100001 for the nines with an x behind them. In the case with \xc3 twice, the
  // first starts a complete character and is shown as it is, while the last has nothing after it
  // and is escaped.
  const EchoCase cases[] = {
      {Describe({"--library", longLibrary}),
       "--library " + longLibrary.substr(0, 80) + "... (100009 bytes): cannot open: No such file or directory"},
      {{"data", "--library", longLibrary}, "--library " + longLibrary.substr(0, 80) + "... (100009 bytes): cannot open"},
      {{"resources", "--library", longLibrary}, "--library " + longLibrary.substr(0, 80) + "... (100009 bytes): cannot open"},
      {Describe({"--set", "FIN=" + std::string(100, '\xe9')}), "cannot read '" + escapedBytes + "... (100 bytes)'"},
      {Describe({"--set", "FIN=\xc3\xa9t\xc3"}), "cannot read '\xc3\xa9t\\xc3'"},
      {Describe({"--set", "ADVERSION=" + escape}), "cannot read 'a\\x1b[31mb'"},
      {Describe({"--set", "FIN=" + longValue + "x"}), "cannot read '" + longValue.substr(0, 80) + "... (100001 bytes)'"},
      {Describe({"--set", "Z(" + escape + ")=1"}), "--set Z(a\\x1b[31mb)=1: not a path: a control character in a key"},
      {{"describe", escape}, "unknown model 'a\\x1b[31mb'"},
      {{"describe", "X\u009b2J"}, "unknown model 'X\\xc2\\x9b2J'"},  // a control character of the C1 plane
      {{"resources", escape}, "resources a\\x1b[31mb: no such resource"},
      {{"frobnicate" + escape}, "unknown command 'frobnicatea\\x1b[31mb'"},
  };
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.shown);
    const Outcome r = Qvhost(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.error.find(c.shown), std::string::npos) << r.error;
    // Steps through the message by whole characters, n being the length in bytes of the one at i.
    // The loop sets n only in its first check.
    for (std::size_t i = 0, n; i < r.error.size(); i += n) {
      // Fatal for two reasons: a 0 means that the bytes at i are no UTF-8 character, and going on
      // with a step of 0 would never end.
      ASSERT_NE(n = qv::Utf8CharacterAt(r.error, i), 0u) << i;
      // The line break is the one control character a message may hold.
      EXPECT_TRUE(r.error[i] == '\n' || !qv::ControlCharacterAt(r.error, i)) << i << ": " << r.error;
    }
    // Far below the 100000 bytes of the longest arguments, so a message that repeated one in full
    // would fail here even if the cut text were found in it.
    EXPECT_LT(r.error.size(), 2000u);
  }
}

// A value outside its variable's bounds is kept, with a warning that names the bounds; so is a value
// that takes no effect in the model's configuration, with a warning that says why.
TEST(BadInputTest, AValueOutsideItsBoundsOrWithoutEffectWarnsAndTheRunGoesOn) {
  struct WarningCase {
    // PATH=VALUE as for --set. The test splits it at the first '=', so the path must hold none.
    const char* set;
    const char* warning;  // empty: none
    // Given with each case because the same setting can warn in one mode and not in the other, as
    // DOFIRECALCS does.
    const char* mode;
  };
  // FIN=0 lies on the lower bound, which belongs to the range, so it gets no warning, while 1.5 is
  // above the upper bound of 1.0. The last two cases differ in the mode alone.
  const WarningCase cases[] = {
      {"FIN=-5", "--set FIN=-5: below the bounds of FIN, [0.0, ", "Instantaneous"},
      {"IN_F.CONNECTION(F1).Z(WATER)=1.5",
       "--set IN_F.CONNECTION(F1).Z(WATER)=1.5: above the bounds of IN_F.CONNECTION(F1).Z(WATER), [0.0, 1.0]; the "
       "value stands",
       "Instantaneous"},
      {"FIN=0", "", "Instantaneous"},
      {"DOFIRECALCS=true",
       "--set DOFIRECALCS=true: the fire calculations run in a dynamic vessel only (MODE Dynamic): no fire-load "
       "submodel is made",
       "Instantaneous"},
      {"DOFIRECALCS=true", "", "Dynamic"},
  };
  for (const WarningCase& c : cases) {
    SCOPED_TRACE(std::string(c.set) + ", " + c.mode);
    std::vector<std::string> out, warnings;
    // The sink keeps the warnings in a list apart from the printed lines, so each can be checked
    // by itself. That is why the command is run directly here and not through Qvhost.
    qvhost::LineList lines(out, &warnings);
    std::string error;
    ASSERT_EQ(qvhost::RunCommandLine(Describe({"--set", c.set, "--set", std::string("MODE=") + c.mode}), lines, error),
              0)
        << error;
    // An empty text demands that there be no warning at all; the checks below need one and are
    // skipped.
    if (!*c.warning) {
      EXPECT_TRUE(warnings.empty());
      continue;
    }
    // Fatal, since the next line reads the first warning. It also refuses a second warning for the
    // same setting.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
    // For "FIN=-5" this gives the path FIN, and the next line, which leaves out the '=', the value
    // -5.
    const std::string path = std::string(c.set).substr(0, std::string(c.set).find('='));
    const std::string value = std::string(c.set).substr(path.size() + 1);
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const std::string& l) {
      // Only the start of the line is compared, because the description prints a real in its own
      // form: "value FIN = -5" also begins a line that goes on as -5.0 with specification and
      // bounds.
      return l.rfind("value " + path + " = " + value, 0) == 0;
    })) << "the value stands";
  }
}

// A resource that is not text is not written to a terminal: the message says to redirect it.
TEST(BadInputTest, BinaryResourcesAreNotWrittenToATerminal) {
  // A sink that keeps its lines like any LineList but says that it is a terminal, so the refusal
  // can be tested without one.
  class Terminal : public qvhost::LineList {
   public:
    using LineList::LineList;
    bool IsTerminal() const override { return true; }
  };
  std::vector<std::string> out;
  Terminal terminal(out);
  std::string error, raw;
  // The same resource and command as in the last run below; only the sink differs, so the refusal
  // must come from the sink's answer.
  EXPECT_EQ(qvhost::RunCommandLine({"resources", "CVM/TARVO3"}, terminal, error, &raw), 2);
  EXPECT_NE(error.find("not written to a terminal; redirect them to a file"), std::string::npos) << error;
  EXPECT_TRUE(raw.empty());
  error.clear();
  // A text resource is written to the same terminal, so it is the kind of content that decides and
  // not the command.
  EXPECT_EQ(qvhost::RunCommandLine({"resources", "CONTENT/XML"}, terminal, error, &raw), 0) << error;
  EXPECT_EQ(raw.rfind("<?xml", 0), 0u);
  qvhost::LineList file(out);
  // Emptied because it still holds the XML text; otherwise the last check would pass even if this
  // run gave nothing.
  raw.clear();
  EXPECT_EQ(qvhost::RunCommandLine({"resources", "CVM/TARVO3"}, file, error, &raw), 0) << error;
  EXPECT_FALSE(raw.empty());
}

// Names with any character that separates paths, keys, lists or assignments, or a blank or a
// control character, are refused as component names, connection names and string set elements
// (which become array keys) alike.
TEST(BadInputTest, ComponentConnectionAndSetElementNamesFollowOneRule) {
  // One character to a name. The comma is left out because in --components it would not be part of
  // a name but would end it, giving two names.
  for (const char* name : {"A(1", "A)", "A.B", "A\"B", "A=B", "A B", "A\tB", "A\x01", "A\x7f", "W\u009bX"}) {
    SCOPED_TRACE(name);
    // The name stands second in the list, after a good one, so the check must reach past the first
    // component.
    const Outcome component = Qvhost(Describe({"--components", std::string("WATER,") + name}));
    EXPECT_EQ(component.code, 2);
    EXPECT_NE(component.error.find("a component name may not contain"), std::string::npos) << component.error;
    // With the name "A=B" the argument is IN_F=A=B. The expected message speaks of the
    // connection's name, so the argument must be divided at its first '=' and the rest taken as
    // the name.
    const Outcome connection = Qvhost(Describe({"--connect", std::string("IN_F=") + name}));
    EXPECT_EQ(connection.code, 2);
    EXPECT_NE(connection.error.find("a connection name may not contain"), std::string::npos) << connection.error;
    // Quoted, as only a quoted element can hold most of these characters.
    const Outcome element = Qvhost(Describe({"--set", "PTARVO3_INSTANT(1).KEYCOMPS={WATER, " + qv::QuotedText(name) + "}"}));
    EXPECT_EQ(element.code, 2);
    // Only the setting's name is looked for, not the wording of the rule, so the reason given may
    // differ from one character to another.
    EXPECT_NE(element.error.find("--set PTARVO3_INSTANT(1).KEYCOMPS"), std::string::npos) << element.error;
  }
  // The opposite case: names in lower and mixed case pass, so the refusals above come from the
  // characters and not from a stricter rule on names.
  EXPECT_EQ(Qvhost(Describe({"--components", "water,Toluene"})).code, 0) << "case is kept, names need not be upper";
}

// The value line of a path in a description ("value PATH = TEXT ..."): its text, without a
// variable's specification and bounds.
std::string Shown(const std::vector<std::string>& out, const std::string& path, bool variable) {
  // The blank and '=' behind the path make the match exact: "FIN" does not take the line of a
  // longer path that begins with it.
  const std::string head = "value " + path + " = ";
  for (const std::string& line : out) {
    if (line.rfind(head, 0) != 0) continue;
    std::string text = line.substr(head.size());
    // A variable's line goes on as TEXT SPEC [LOW, HIGH]. The inner substr drops everything from
    // the last " [" and the outer one the last word before it, so "5.0 SPEC [LOW, HIGH]" gives
    // 5.0. Other values must skip this step, as strings and sets can hold blanks themselves.
    if (variable) text = text.substr(0, text.substr(0, text.rfind(" [")).rfind(' '));
    return text;
  }
  // A text that no case expects, so a missing line fails the comparison and names the cause. An
  // empty result could be taken for an empty value.
  return "(no line)";
}

// A value as the user may write it and the one form in which the host prints it.
struct RoundTrip {
  const char* path;
  // Put directly behind the '=', so blanks at either end are part of what the host is given.
  const char* given;
  const char* shown;  // what the description prints, which reads back as the same value
  // Tells Shown whether a specification and bounds follow the text and have to be cut off.
  bool variable;
};

// Covers each kind of value: real, integer, string, set and logical. Where the given text has more
// than one spelling, the printed one is the host's own, as with 4.9e-324 and 5e-324, which read as
// the same number. The quoted "{A}" must stay a string and keep its quotes, or it would look like
// a set.
const RoundTrip kRoundTrips[] = {
    {"FIN", " 5 ", "5.0", true},  // blanks on either side are ignored alike
    {"FIN", "\t+.5", "0.5", true},
    {"FIN", "4.9e-324", "5e-324", true},  // the smallest denormal
    {"FIN", "1.7976931348623157e308", "1.7976931348623157e+308", true},
    {"FIN", "1E-5", "1e-05", true},
    {"NPTSMWD", "+2147483647 ", "2147483647", false},
    {"ADVERSION", "\"a\\\"b\\\\c\\td\"", "\"a\\\"b\\\\c\\td\"", false},  // quotes, backslashes and TABs escaped
    {"ADVERSION", " bare text ", "\"bare text\"", false},
    {"ADVERSION", "", "\"\"", false},
    {"ADVERSION", "\"{A}\"", "\"{A}\"", false},
    {"SEGMENTS", "{\"A\" , c,\"CIS-FLOW\"}", "{\"A\", \"c\", \"CIS-FLOW\"}", false},  // quoted and bare alike
    {"NINTERVALSNC", "0", "0", false},  // a count of none
    {"SEGMENTS", " { } ", "{}", false},
    {"SITES", "{ 3, -1,2147483647 }", "{3, -1, 2147483647}", false},
    {"PDRIVEN", "TRUE", "true", false},
};

TEST(BadInputTest, WhatTheDescriptionPrintsReadsBackAsTheSameValue) {
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(std::string(c.path) + "=" + c.given);
    const Outcome first = Qvhost(Describe({"--set", std::string(c.path) + "=" + c.given}));
    // Fatal, because the text taken from this run is the input of the next one.
    ASSERT_EQ(first.code, 0) << first.error;
    const std::string shown = Shown(first.out, c.path, c.variable);
    EXPECT_EQ(shown, c.shown);
    // The printed text goes back in unchanged. With the comparison below this shows that printing
    // settles at once: a value read from its own printed form prints the same again.
    const Outcome again = Qvhost(Describe({"--set", std::string(c.path) + "=" + shown}));
    ASSERT_EQ(again.code, 0) << again.error;
    EXPECT_EQ(Shown(again.out, c.path, c.variable), shown);
  }
}

// The vessel's feed IN_F=F1 stays when other multiports are connected, and goes only when IN_F
// itself is given.
TEST(BadInputTest, TheDefaultFeedStaysUnlessItsPortIsGiven) {
  struct FeedCase {
    // An option and its value. The trace takes the second element, so there must be at least two.
    std::vector<std::string> connects;
    // Texts that must each occur in some line. The blank after a path such as CONNECTION(F1).F
    // ends it, so that a longer member name does not match.
    std::vector<const char*> shown;
    // A text that no line may hold, or null where the default feed is expected to stay.
    const char* absent;
  };
  // The last case gives the port in lower case, so it also shows that the host knows it as IN_F
  // when deciding whether to drop F1.
  const FeedCase cases[] = {
      {{"--connect", "OUT_RELIEF=R1"}, {"value IN_F.CONNECTION(F1).F ", "value OUT_RELIEF.CONNECTION(R1).F "}, nullptr},
      {{"--connect", "IN_HS=H1"}, {"value IN_F.CONNECTION(F1).F ", "IN_HS.CONNECTION(H1)"}, nullptr},
      {{"--connect", "in_f=F2"}, {"value IN_F.CONNECTION(F2).F "}, "CONNECTION(F1)"},
  };
  for (const FeedCase& c : cases) {
    SCOPED_TRACE(c.connects[1]);
    const Outcome r = Qvhost(Describe(c.connects));
    ASSERT_EQ(r.code, 0) << r.error;
    for (const char* text : c.shown)
      EXPECT_TRUE(std::any_of(r.out.begin(), r.out.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }))
          << text;
    // Asks that the name occur in no line at all, so a leftover of the default feed in any part of
    // the description is found, not only among the values.
    if (c.absent) {
      EXPECT_TRUE(std::none_of(r.out.begin(), r.out.end(), [&](const std::string& l) { return l.find(c.absent) != std::string::npos; }));
    }
  }
}

}  // namespace
