// The build configured in a directory whose path holds a character that CMake, make, the linker's
// options or a run path cannot carry is refused, naming the directory and the character, before
// project() runs the compiler's checks, which write files from paths that CMake reads as its own
// code; a path of blanks, single quotes and other dollar signs is configured. The refusal is the first
// thing the source's CMakeLists.txt does, so a copy of that file alone stands for the source: the
// configuration of a path it takes goes on to the compiler's checks and then fails at the first
// subdirectory, which the copy lacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "case_name.h"
#include "child_process.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

struct PathCase {
  const char* what;
  const char* source;  // the source directory's name in the case's directory
  const char* build;   // the build directory's name there
  const char* says;    // after "The source directory PATH cannot be built in: " ({build}: "The build
                       // directory"); null where the path is taken
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.what; }

const PathCase kPathCases[] = {
    {"a hash sign", "s#x", "b", "CMake or make cannot carry \"#\" in a path"},
    {"a semicolon", "s;x", "b", "CMake or make cannot carry \";\" in a path"},
    {"a square bracket", "s]x", "b", "CMake or make cannot carry \"]\" in a path"},
    {"a tab", "s\tx", "b", "CMake or make cannot carry a tab or a line end in a path"},
    {"a line end", "s\nx", "b", "CMake or make cannot carry a tab or a line end in a path"},
    {"the start of a variable", "s${x}", "b",
     "CMake or make reads \"${\" in a path as the start of a variable of its own"},
    {"the start of a make variable", "s$(x)", "b",
     "CMake or make reads \"$(\" in a path as the start of a variable of its own"},
    {"a colon", "s:x", "b", "\":\" separates the entries of a run path, which the build writes from the build directory's path"},
    {"a comma", "s,x", "b",
     "\",\" separates the options that the compiler hands the linker, the run path among them"},
    {"a run path's token", "s$LIB-x", "b",
     "the system loader replaces \"$LIB\" in a run path, which the build writes from the build directory's path"},
    {"a run path's token at its end", "s$ORIGIN", "b",
     "the system loader replaces \"$ORIGIN\" in a run path, which the build writes from the build directory's path"},
    {"a colon in the build directory's path", "s", "b:x",
     "{build}\":\" separates the entries of a run path, which the build writes from the build directory's path"},
    {"blanks, single quotes and other dollar signs", "s 'x' $LIBRARY $x", "b $", nullptr},
};

// The text with each run of blanks, tabs and line ends made one blank: CMake breaks a message's
// lines where it likes.
std::string Words(const std::string& text) {
  std::string words;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\n';
    if (!blank) words += c;
    else if (!words.empty() && words.back() != ' ') words += ' ';
  }
  return words;
}

class BuildPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(BuildPathTest, IsRefusedBeforeTheCompilersChecksOrConfigured) {
  const PathCase& c = GetParam();
  const ScratchDirectory scratch("qv_build_path_");
  const fs::path source = scratch.path() / c.source, build = scratch.path() / c.build;
  fs::create_directories(source);
  fs::copy_file(QV_SOURCE_LISTS, source / "CMakeLists.txt");
  const ChildRun run = RunQvhost({"-S", source.string(), "-B", build.string()}, {}, QV_CMAKE);
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_NE(run.code, 0) << run.out << run.err;
  bool checked = false;  // the compiler's checks ran
  std::error_code none;  // no build directory at all: nothing ran
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(build, none))
    checked = checked || e.path().filename() == "CMakeCXXCompiler.cmake";
  if (!c.says) {
    EXPECT_EQ(run.err.find("cannot be built in"), std::string::npos) << run.err;
    EXPECT_TRUE(checked) << run.out << run.err;
    return;
  }
  const std::string says = c.says;
  const bool ofBuild = says.rfind("{build}", 0) == 0;
  const std::string refusal = (ofBuild ? "The build directory " + build.string() : "The source directory " + source.string()) +
                              " cannot be built in: " + (ofBuild ? says.substr(7) : says) +
                              ". Clone or build at a path without it.";
  EXPECT_NE(Words(run.err).find(Words(refusal)), std::string::npos) << refusal << "\n" << run.err;
  EXPECT_FALSE(checked) << "the compiler's checks ran";
}

INSTANTIATE_TEST_SUITE_P(BuildPathTest, BuildPathTest, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return CaseName(i.param.what); });

}  // namespace
