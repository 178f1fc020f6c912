// The static data the host reads by name: compatibility values and Jacobian data tables.
#include <cstdint>
#include <cstring>
#include <string>

#include <set>

#include "host/commands.h"
#include "library_fixture.h"
#include "qormexp/loader/elf_file.h"

namespace {

// The suffix closes the data names and opens the entry point names: INLETMIXER gives
// _CompatibilityINLETMIXER but INLETMIXERFactory. The empty one stands for the names that bear no
// model.
const char* const kSuffixes[] = {"", "INLETMIXER", "PROPS_TARVO3", "FIRECALCS"};

class DataExportsTest : public LibraryTest {
 protected:
  // The cast checks neither type nor length, so a test asserts that the pointer is not null before
  // reading and keeps its own indexes within the table.
  const std::int32_t* Data(const std::string& name) {
    return static_cast<const std::int32_t*>(library_->Symbol(name.c_str()));
  }
};

TEST_F(DataExportsTest, CompatibilityIsSixPaddedToTheTable) {
  for (const char* suffix : kSuffixes) {
    SCOPED_TRACE(suffix);
    const std::int32_t* compatibility = Data(std::string("_Compatibility") + suffix);
    const std::int32_t* table = Data(std::string("_JacData") + suffix);
    ASSERT_NE(compatibility, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(*compatibility, 6);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % 16, 0u);
    // Value and table are two symbols, yet they must lie together: one 4-byte value and three zero
    // words make the 16 bytes that bring the table to its 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<const char*>(table) - reinterpret_cast<const char*>(compatibility), 16);
    EXPECT_EQ(compatibility[1], 0);
    EXPECT_EQ(compatibility[2], 0);
    EXPECT_EQ(compatibility[3], 0);
  }
}

// The names the library file offers other objects: the defined global symbols of its dynamic
// symbol table.
std::set<std::string> ExportedNames(const std::string& path) {
  std::set<std::string> names;
  qv::ElfFile file;
  std::vector<Elf64_Shdr> sections;
  // A function that returns a value cannot use ASSERT_TRUE, so a failure here is recorded and the
  // walk goes on with what was read.
  EXPECT_TRUE(file.Open(path) && file.SectionHeaders(sections)) << file.error();
  for (const Elf64_Shdr& s : sections) {
    // A symbol table's sh_link is the index of the section holding its names; an index beyond the
    // section list is passed over before it is used.
    if (s.sh_type != SHT_DYNSYM || s.sh_link >= sections.size()) continue;
    std::string symbols, strings;
    EXPECT_TRUE(file.Read(s.sh_offset, s.sh_size, symbols)) << file.error();
    EXPECT_TRUE(file.Read(sections[s.sh_link].sh_offset, sections[s.sh_link].sh_size, strings)) << file.error();
    // The bytes sit in a string, which promises no alignment for Elf64_Sym, so each entry is
    // copied out. The bound leaves out a partial entry at the end: with 24-byte entries, 50 bytes
    // give two.
    for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= symbols.size(); at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, symbols.data() + at, sizeof sym);
      const int binding = ELF64_ST_BIND(sym.st_info);
      // An undefined entry is an import, and local symbols are invisible to other objects; a weak
      // definition is still an export.
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) || sym.st_name >= strings.size())
        continue;
      names.insert(strings.c_str() + sym.st_name);
    }
  }
  return names;
}

TEST_F(DataExportsTest, TheLibraryExportsExactlyItsEntryPointsAndData) {
  std::set<std::string> expected;
  for (const char* suffix : kSuffixes) {
    const std::string model = *suffix ? suffix : "";
    for (const char* name : {"Factory", "PropertyInfo"}) expected.insert(model + name);
    expected.insert(std::string("_Compatibility") + suffix);
    expected.insert(std::string("_JacData") + suffix);
  }
  // Comparing whole sets makes an extra export fail as well as a missing one: four suffixes with
  // four names each allow exactly 16.
  EXPECT_EQ(ExportedNames(QV_MODEL_LIBRARY), expected);
}

TEST_F(DataExportsTest, TablesShareHeadAndTailAndDifferBetween) {
  const std::int32_t* first = Data("_JacData");
  ASSERT_NE(first, nullptr);
  for (const char* suffix : kSuffixes) {
    SCOPED_TRACE(suffix);
    const std::int32_t* t = Data(std::string("_JacData") + suffix);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 55; ++i) {
      EXPECT_GE(t[i], -128);
      EXPECT_LE(t[i], 255);
    }
    // The 55 words divide into a head of 23, a middle of 16 and a tail of 16, so the tail starts
    // at 23 + 16 = 39.
    EXPECT_EQ(std::memcmp(t, first, 23 * sizeof(std::int32_t)), 0);
    EXPECT_EQ(std::memcmp(t + 39, first + 39, 16 * sizeof(std::int32_t)), 0);
    // The first table is also in the loop and would equal itself. The other middles are compared
    // with the first one only, not with one another.
    if (t != first) {
      EXPECT_NE(std::memcmp(t + 23, first + 23, 16 * sizeof(std::int32_t)), 0);
    }
  }
}

}  // namespace

namespace {

// What qvhost reads of the library's data, scripts and resources, and its refusals.
struct CommandCase {
  std::vector<std::string> args;
  int code;
  const char* firstLine;  // or a fragment of the error
};

TEST(LibraryDataCommandsTest, ReadTheLibrarysDataScriptsAndResources) {
  const std::string lib = QV_MODEL_LIBRARY;
  const CommandCase cases[] = {
      {{"data", "--library", lib}, 0, "data _Compatibility = 6"},
      {{"script", "Tarvo3", "Kelmoda.qorml", "--library", lib}, 0, "Kelmoda.qorml"},
      {{"script", "tarvo3", "Tarvo3", "--library", lib}, 0, "MODEL Tarvo3 \"Model TARVO3\\tV12\""},
      {{"resources", "--library", lib}, 0, "resource CONTENT XML language 2057 size "},
      {{"data", "extra", "--library", lib}, 2, "data takes no operands"},
      {{"script", "Tarvo3", "NoSuchScript", "--library", lib}, 2,
       "script NoSuchScript: Tarvo3 has no such script; its 122 scripts: Empty, Kelmoda.qorml, Components, "},
      {{"script", "INLETMIXER", "Empty", "--library", lib}, 2, "script Empty: INLETMIXER has no scripts"},
      {{"script", "Tarvo4", "Empty", "--library", lib}, 2, "unknown model 'Tarvo4'"},
      {{"resources", "CVM/NOPE", "--library", lib}, 2, "no such resource"},
      {{"data", "--library", "/nonexistent/Tarvo3.so"}, 2, "/nonexistent/Tarvo3.so"},
  };
  for (const CommandCase& c : cases) {
    // The trace reads args[1], so every case needs at least two arguments.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> out;
    std::string error, raw;
    EXPECT_EQ(qvhost::RunCommandLine(c.args, out, error, &raw), c.code) << error;
    // A run that succeeds without printing falls back to the error text, so front() is never
    // called on an empty list.
    const std::string& seen = c.code == 0 ? (out.empty() ? error : out.front()) : error;
    EXPECT_NE(seen.find(c.firstLine), std::string::npos) << seen;
  }
}

}  // namespace
