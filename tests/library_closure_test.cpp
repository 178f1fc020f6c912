// The closure of a library qvhost loads: every library it needs at any depth, found as the system
// loader finds it for dlopen (breadth first, along the search list each library's place and the
// process's start give it), checked whole before any of it is loaded, and never a library the
// process has loaded already. Marker libraries (constructor_marker_library.cpp) show whose code
// ran; the system loader's own choice, where a program opens the library with dlopen
// (dlopen_listing.cpp), is what qvhost must take, or refuse saying why.
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "cut_library.h"
#include "library_copies.h"
#include "replaced.h"
#include "scratch_directory.h"

namespace {

// The markers' names (tests/CMakeLists.txt), each of which says that its constructor ran.
constexpr char kTop[] = "the closure's top library", kA[] = "the closure's library A",
               kFirstZ[] = "the closure's first library Z", kSecondZ[] = "the closure's second library Z",
               kB[] = "the closure's library B", kC[] = "the closure's library C", kChecked[] = "the closure's checked library",
               kUser[] = "the closure's user", kSystemE[] = "the closure's system library E",
               kUserOfEZ[] = "the closure's user of E and Z", kUserOfE[] = "the closure's user of E",
               kUserOfEA[] = "the closure's user of E and A", kFirstB[] = "the closure's first-initialised library B";
const char* const kMarkers[] = {kTop, kA, kFirstZ, kSecondZ, kB, kC, kChecked, kUser, kSystemE, kUserOfEZ, kUserOfE,
                                kUserOfEA, kFirstB};

std::string Ran(const std::string& marker) { return marker + "'s constructor ran"; }

// The markers' lines of a run's standard error, in the order their constructors ran.
std::vector<std::string> RanInOrder(const std::string& err) {
  std::vector<std::string> ran;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 18 && line.compare(line.size() - 18, 18, "'s constructor ran") == 0) ran.push_back(line);
  return ran;
}

// The built library from copied to to, with the run path given (where it has one), made of the
// kind tag where that is given (DT_RPATH).
void Place(const char* from, const fs::path& to, const std::string& runPath = "", Elf64_Sxword tag = DT_NULL) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to);
  if (!runPath.empty() || tag != DT_NULL) SetRunPath(to, runPath, tag);
}

// qvhost's run ended with code, its standard error holding says, and of the markers those of ran,
// and they alone, said that their constructors ran.
void ExpectOutcome(const ChildRun& run, int code, const std::string& says, const std::vector<const char*>& ran) {
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, code) << run.err;
  EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
  for (const char* marker : kMarkers) {
    const bool expected = std::find(ran.begin(), ran.end(), marker) != ran.end();
    EXPECT_EQ(run.err.find(Ran(marker)) != std::string::npos, expected)
        << marker << (expected ? " did not run" : " ran") << ":\n" << run.err;
  }
}

constexpr char kNoFactory[] = "no factory of model INLETMIXER";

// ---- The system loader's file ----------------------------------------------------------------

// How a row's qvhost and listing program are run: the library given to both; the environment of
// both; where set, both started through the system loader with the options given, by the path of
// programs, a directory holding qvhost and qvdlopenlisting (copies, or links to the build's); from
// the working directory given (the case's by default); where given, with a /etc/ld.so.preload of
// their own holding systemPreload, and with the cache given as the system loader's
// (ChildSetup::systemPreload, systemCache); and by the user nobody where unprivileged and the test
// runs as root. again undoes what qvhost's run changed (the preloaded changing files'), before the
// listing's.
struct Start {
  std::string library;
  std::vector<std::string> environment;
  std::string systemPreload;
  bool throughTheLoader = false;
  std::vector<std::string> loaderOptions;
  fs::path programs;
  fs::path directory;
  fs::path cache;
  bool unprivileged = false;
  std::function<void()> again;
};

struct ChoiceCase {
  const char* what;
  std::function<void(const fs::path& dir, Start& start)> make;  // lays out the case's directory
  int code;
  const char* says;                // in qvhost's message; {dir} the case's directory
  std::vector<const char*> ran;    // the markers whose constructors ran in qvhost
  const char* listed;              // the file the system loader took for needs, {dir} likewise; "not found" for none
  const char* needs = "libqvclosurez.so";
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.what; }

// m/libqvclosurea.so, with the run path given, made a DT_RPATH where that is given.
std::string ModelA(const fs::path& dir, const std::string& runPath, Elf64_Sxword tag = DT_NULL) {
  Place(QV_CLOSURE_A, dir / "m" / "libqvclosurea.so", runPath, tag);
  return (dir / "m" / "libqvclosurea.so").string();
}

// A, whose run path (runPath, made a DT_RPATH where tag says so) names deps, which holds the second
// library Z; the first in made, which the preloaded changing files (changing_files.cpp) rename to
// as the process starts, after the system loader's search of the start; LD_LIBRARY_PATH naming
// libraryPath. again undoes the rename.
void MadeAfterTheStart(const fs::path& dir, Start& start, const fs::path& libraryPath, const fs::path& to,
                       const std::string& runPath = "$ORIGIN/../deps", Elf64_Sxword tag = DT_NULL) {
  start.library = ModelA(dir, runPath, tag);
  Place(QV_CLOSURE_SECOND_Z, dir / "deps" / "libqvclosurez.so");
  Place(QV_CLOSURE_Z, dir / "made" / "libqvclosurez.so");
  start.environment = Preloading(QV_CHANGING_FILES);
  start.environment.insert(start.environment.end(), {"LD_LIBRARY_PATH=" + libraryPath.string(),
                                                     "QV_AT_START=rename:" + (dir / "made").string() + ":" + to.string()});
  start.again = [=] { fs::rename(to, dir / "made"); };
}

// qvhost and the listing program started through the system loader, with options, by the paths of
// links to the build's in bin2, another directory than theirs; the first library Z in other, which
// the library's run path names, and the second in deps.
void ThroughLinks(const fs::path& dir, Start& start, const std::vector<std::string>& options) {
  fs::create_directories(dir / "bin2");
  fs::create_symlink(QVHOST, dir / "bin2" / "qvhost");
  fs::create_symlink(QV_DLOPEN_LISTING, dir / "bin2" / "qvdlopenlisting");
  start.library = ModelA(dir, "$ORIGIN/../other");
  Place(QV_CLOSURE_Z, dir / "other" / "libqvclosurez.so");
  Place(QV_CLOSURE_SECOND_Z, dir / "deps" / "libqvclosurez.so");
  start.throughTheLoader = true;
  start.loaderOptions = options;
  start.programs = dir / "bin2";
}

// qvhost and the listing program copied into b with the DT_RPATH $ORIGIN/p, where the first library
// Z lies, and finding the framework along LD_LIBRARY_PATH after lp, where the second lies; the
// model library A without a run path of its own, which the program's then serves. Started through
// the system loader with --inhibit-rpath list.
void ProgramsRunPathInhibited(const fs::path& dir, Start& start, const std::string& list) {
  for (const char* program : {QVHOST, QV_DLOPEN_LISTING})
    Place(program, dir / "b" / fs::path(program).filename(), "$ORIGIN/p", DT_RPATH);
  Place(QV_CLOSURE_Z, dir / "b" / "p" / "libqvclosurez.so");
  Place(QV_CLOSURE_SECOND_Z, dir / "lp" / "libqvclosurez.so");
  start.library = ModelA(dir, "", DT_RPATH);
  start.environment = {"LD_LIBRARY_PATH=" + (dir / "lp").string() + ":" + fs::path(QV_FRAMEWORK).parent_path().string()};
  start.throughTheLoader = true;
  start.loaderOptions = {"--inhibit-rpath", list};
  start.programs = dir / "b";
}

// The user needing A along the run path given; A, in the directory that names, with the DT_RPATH
// $ORIGIN/za, where the first library Z lies (unless zGone); the second in lp, on LD_LIBRARY_PATH
// (unless zGone). inhibit: the system loader started with --inhibit-rpath naming that ({dir} the
// case's directory), or none.
void UserOfA(const fs::path& dir, Start& start, const std::string& runPath, const fs::path& aDirectory, const char* inhibit,
             bool zGone = false) {
  Place(QV_CLOSURE_USER, dir / "m" / "user.so", Replaced(runPath, "{dir}", dir.string()));
  Place(QV_CLOSURE_A, aDirectory / "libqvclosurea.so", "$ORIGIN/za", DT_RPATH);
  fs::create_directories(aDirectory / "za");
  fs::create_directories(dir / "lp");
  if (!zGone) {
    Place(QV_CLOSURE_Z, aDirectory / "za" / "libqvclosurez.so");
    Place(QV_CLOSURE_SECOND_Z, dir / "lp" / "libqvclosurez.so");
  }
  start.library = (dir / "m" / "user.so").string();
  start.environment = {"LD_LIBRARY_PATH=" + (dir / "lp").string()};
  if (inhibit) {
    start.throughTheLoader = true;
    start.loaderOptions = {"--inhibit-rpath", Replaced(inhibit, "{dir}", dir.string())};
  }
}

// The user needing A along its DT_RPATH $ORIGIN, in m beside A, which needs the second library Z
// there; the first Z, whose soname is another, named libqvclosurea.so in lp, on LD_LIBRARY_PATH,
// where a preload of that bare name finds it.
void NeedingAPreloadedName(const fs::path& dir, Start& start) {
  Place(QV_CLOSURE_Z, dir / "lp" / "libqvclosurea.so");
  Place(QV_CLOSURE_USER, dir / "m" / "user.so", "$ORIGIN", DT_RPATH);
  Place(QV_CLOSURE_A, dir / "m" / "libqvclosurea.so", "$ORIGIN");
  Place(QV_CLOSURE_SECOND_Z, dir / "m" / "libqvclosurez.so");
  start.library = (dir / "m" / "user.so").string();
  start.environment = {"LD_LIBRARY_PATH=" + (dir / "lp").string()};
}

constexpr char kLoadedByTheName[] =
    "its dependency libqvclosurea.so: the process has loaded a library by this name whose soname is another "
    "(preloaded, or needed so by a library loaded before), which the system loader takes for it, and which this "
    "loader cannot tell";

// The system's library E and the first library Z in sys, and a cache of the system loader's that
// holds them alone (as the system's directories do not), made by ldconfig and bound over the
// system loader's for the row's runs; the library given, in m, with the run path given, made a
// DT_RPATH where tag says so.
void NeedingTheSystems(const fs::path& dir, Start& start, const char* library, const std::string& runPath,
                       Elf64_Sxword tag = DT_NULL) {
  const fs::path root = dir / "root";
  for (const fs::path& top : {dir, root / dir.relative_path()}) {
    Place(QV_CLOSURE_SYSTEM_E, top / "sys" / "libqvclosuree.so.1");
    Place(QV_CLOSURE_Z, top / "sys" / "libqvclosurez.so");
  }
  fs::create_directories(root / "etc");
  std::ofstream(root / "etc" / "ld.so.conf") << (dir / "sys").string() << "\n";
  std::string cache;
  ASSERT_NO_FATAL_FAILURE(LdconfigCache(root, "new", cache));
  start.cache = dir / "ld.so.cache";
  std::ofstream(start.cache, std::ios::binary) << cache;
  Place(library, dir / "m" / "library.so", runPath, tag);
  start.library = (dir / "m" / "library.so").string();
}

// The user needing A along its run path $ORIGIN/../first:$ORIGIN/../second, where first holds a copy
// of A made one the search passes over (kind), and second A with Z beside it; DT_RPATHs, which come
// before a library path.
void PassingOverTheFirst(const fs::path& dir, Start& start, PassedOver kind) {
  Place(QV_CLOSURE_USER, dir / "m" / "user.so", "$ORIGIN/../first:$ORIGIN/../second", DT_RPATH);
  Place(QV_CLOSURE_A, dir / "first" / "libqvclosurea.so", "$ORIGIN", DT_RPATH);
  MakePassedOver(dir / "first" / "libqvclosurea.so", kind);
  Place(QV_CLOSURE_A, dir / "second" / "libqvclosurea.so", "$ORIGIN", DT_RPATH);
  Place(QV_CLOSURE_Z, dir / "second" / "libqvclosurez.so");
  start.library = (dir / "m" / "user.so").string();
}

// Copies of qvhost, the listing program and the build's libraries in q, which the user nobody reaches
// (ReachableQvhost), to run the row's programs as nobody.
void RunByNobody(const fs::path& dir, Start& start) {
  ChildSetup setup;
  ReachableQvhost(dir / "q", setup);
  fs::copy_file(QV_DLOPEN_LISTING, dir / "q" / "bin" / fs::path(QV_DLOPEN_LISTING).filename());
  start.environment.insert(start.environment.end(), setup.environment.begin(), setup.environment.end());
  start.programs = dir / "q" / "bin";
  start.unprivileged = true;
}

// The checked library in m, with A, Z and C and the library given as libqvclosureb.so beside it,
// with the run path given.
void CheckedBeside(const fs::path& dir, Start& start, const char* b, const std::string& bRunPath) {
  Place(QV_CLOSURE_CHECKED, dir / "m" / "checked.so", "$ORIGIN");
  Place(QV_CLOSURE_A, dir / "m" / "libqvclosurea.so", "$ORIGIN");
  Place(QV_CLOSURE_Z, dir / "m" / "libqvclosurez.so");
  Place(b, dir / "m" / "libqvclosureb.so", bRunPath);
  Place(QV_CLOSURE_C, dir / "m" / "libqvclosurec.so");
  start.library = (dir / "m" / "checked.so").string();
}

// A copy of A in m that needs itself, by its own soname, after Z, which lies beside it: the user
// needing it, or it alone.
void ANeedingItself(const fs::path& dir, Start& start, bool alone) {
  Place(QV_CLOSURE_A, dir / "m" / "libqvclosurea.so", "$ORIGIN");
  AddNeeded(dir / "m" / "libqvclosurea.so", "libqvclosurea.so");
  Place(QV_CLOSURE_Z, dir / "m" / "libqvclosurez.so");
  Place(QV_CLOSURE_USER, dir / "m" / "user.so", "$ORIGIN");
  start.library = (dir / "m" / (alone ? "libqvclosurea.so" : "user.so")).string();
}

const ChoiceCase kChoiceCases[] = {
    // The top library's needs are all found before A's: A's own libqvclosurez.so is the top's.
    {"breadth first, the top library's needs before those of the library it needs",
     [](const fs::path& dir, Start& start) {
       Place(QV_CLOSURE_TOP, dir / "m" / "top.so", "$ORIGIN:$ORIGIN/../ad");
       Place(QV_CLOSURE_A, dir / "ad" / "libqvclosurea.so", "$ORIGIN/../a");
       Place(QV_CLOSURE_Z, dir / "m" / "libqvclosurez.so");
       Place(QV_CLOSURE_SECOND_Z, dir / "a" / "libqvclosurez.so");
       start.library = (dir / "m" / "top.so").string();
     },
     2, kNoFactory, {kTop, kA, kFirstZ}, "{dir}/m/libqvclosurez.so"},
    // The system loader notes a directory of its search absent as the process starts and passes
    // over it from then on, whatever is made there.
    {"in a library path directory made after the start",
     [](const fs::path& dir, Start& start) { MadeAfterTheStart(dir, start, dir / "late", dir / "late"); }, 2,
     "its dependency libqvclosurez.so: cannot tell which file the system loader takes: {dir}/late/libqvclosurez.so lies "
     "in a directory that did not exist as the process started, when the system loader may have noted it absent, to "
     "pass over it from then on",
     {}, "{dir}/m/../deps/libqvclosurez.so"},
    {"in a processor-feature subdirectory made after the start in a library path directory",
     [](const fs::path& dir, Start& start) { MadeAfterTheStart(dir, start, dir / "deps", dir / "deps" / "x86_64"); }, 2,
     "its dependency libqvclosurez.so: cannot tell which file the system loader takes: {dir}/deps/x86_64/libqvclosurez.so "
     "lies in a directory that did not exist as the process started",
     {}, "{dir}/deps/libqvclosurez.so"},
    // The program's run path is searched as the process starts, each entry after one with a token
    // this loader does not follow too; A's DT_RPATH comes before the library path, which holds the
    // build's markers.
    {"in a directory made after the start, named by the program's run path after a token",
     [](const fs::path& dir, Start& start) {
       MadeAfterTheStart(dir, start, fs::path(QV_FRAMEWORK).parent_path(), dir / "late",
                         (dir / "b" / ".." / "late").string() + ":$ORIGIN/../deps", DT_RPATH);
       for (const char* program : {QVHOST, QV_DLOPEN_LISTING})
         Place(program, dir / "b" / fs::path(program).filename(), "$PLATFORM/n:$ORIGIN/../late");
       start.programs = dir / "b";
     },
     2,
     "its dependency libqvclosurez.so: cannot tell which file the system loader takes: {dir}/b/../late/libqvclosurez.so "
     "lies in a directory that did not exist as the process started",
     {}, "{dir}/m/../deps/libqvclosurez.so"},
    // $ORIGIN of the library path of a program started through the system loader is the directory
    // of the path it was given, not of the file that path leads to.
    {"through the system loader by a link in another directory, told a library path with $ORIGIN",
     [](const fs::path& dir, Start& start) { ThroughLinks(dir, start, {"--library-path", "$ORIGIN/../deps"}); }, 2,
     kNoFactory, {kA, kSecondZ}, "{dir}/bin2/../deps/libqvclosurez.so"},
    {"through the system loader by a link in another directory, with a library path with $ORIGIN",
     [](const fs::path& dir, Start& start) {
       ThroughLinks(dir, start, {});
       start.environment = {"LD_LIBRARY_PATH=$ORIGIN/../deps"};
     },
     2, kNoFactory, {kA, kSecondZ}, "{dir}/bin2/../deps/libqvclosurez.so"},
    // $ORIGIN of a library opened by a path is the directory the path names, its links not followed.
    {"named by a link into another directory, each holding a dependency of the name",
     [](const fs::path& dir, Start& start) {
       const fs::path built = fs::path(QV_MODEL_LIBRARY).parent_path();
       fs::create_directories(dir / "real");
       fs::create_directories(dir / "link");
       CopyRenamingDependency(QV_MODEL_LIBRARY, dir / "real" / "Tarvo3.so");
       SetRunPath(dir / "real" / "Tarvo3.so", "$ORIGIN");
       fs::create_symlink("../real/Tarvo3.so", dir / "link" / "Tarvo3.so");
       CopyRenamingDependency(built / "libKelmoda380_1.so", dir / "link" / "libKelmodX380_1.so");
       Place(QV_CLOSURE_Z, dir / "real" / "libKelmodX380_1.so");
       start.library = "link/Tarvo3.so";
     },
     0, "", {}, "{dir}/link/libKelmodX380_1.so", "libKelmodX380_1.so"},
    // The first entry of the list, empty, names the program, whose name is empty; a last empty one
    // names nothing.
    {"through the system loader told to pass over the run paths of an empty list",
     [](const fs::path& dir, Start& start) { ProgramsRunPathInhibited(dir, start, ""); }, 2, kNoFactory, {kA, kSecondZ},
     "{dir}/lp/libqvclosurez.so"},
    {"through the system loader told to pass over the run paths of a list that starts empty",
     [](const fs::path& dir, Start& start) { ProgramsRunPathInhibited(dir, start, ":x"); }, 2, kNoFactory,
     {kA, kSecondZ}, "{dir}/lp/libqvclosurez.so"},
    {"through the system loader told to pass over the run paths of a list that ends empty",
     [](const fs::path& dir, Start& start) { ProgramsRunPathInhibited(dir, start, "x:"); }, 2, kNoFactory,
     {kA, kFirstZ}, "{dir}/b/p/libqvclosurez.so"},
    // A library found in the working directory through an empty run-path entry is named by its
    // name alone.
    {"through the system loader told to pass over the run path of a library found through an empty entry",
     [](const fs::path& dir, Start& start) {
       UserOfA(dir, start, ":", dir / "w", "libqvclosurea.so");
       start.directory = dir / "w";
     },
     2, kNoFactory, {kUser, kA, kSecondZ}, "{dir}/lp/libqvclosurez.so"},
    // The system loader searches no run path of the framework, which opens the library by its
    // path, for what the library needs. The framework's copy names the directory libqormexp.so
    // under the working directory in its DT_RPATH: its soname's text.
    {"with a framework that has a DT_RPATH",
     [](const fs::path& dir, Start& start) {
       Place(QV_FRAMEWORK, dir / "b" / "libqormexp.so");
       AddRunPath(dir / "b" / "libqormexp.so", DT_RPATH, DT_SONAME);
       Place(QV_CLOSURE_Z, dir / "libqormexp.so" / "libqvclosurez.so");
       Place(QV_CLOSURE_SECOND_Z, dir / "lp" / "libqvclosurez.so");
       start.library = ModelA(dir, "", DT_RPATH);
       start.environment = {"LD_LIBRARY_PATH=" + (dir / "b").string() + ":" + (dir / "lp").string()};
     },
     2, kNoFactory, {kA, kSecondZ}, "{dir}/lp/libqvclosurez.so"},
    // The system loader takes a library preloaded by a name for that name, whatever its soname,
    // however it was preloaded, and a library loaded for a name that a preloaded library needs.
    {"needed by the name of a preloaded library whose soname is another",
     [](const fs::path& dir, Start& start) {
       NeedingAPreloadedName(dir, start);
       start.environment = Joined(Preloading("libqvclosurea.so"), start.environment);
     },
     2, kLoadedByTheName, {kFirstZ}, "{dir}/lp/libqvclosurea.so", "libqvclosurea.so"},
    {"needed by the name of a library preloaded through the system loader whose soname is another",
     [](const fs::path& dir, Start& start) {
       NeedingAPreloadedName(dir, start);
       start.environment = Joined(start.environment, AllowingPreloads());
       start.throughTheLoader = true;
       start.loaderOptions = {"--preload", "libqvclosurea.so"};
     },
     2, kLoadedByTheName, {kFirstZ}, "{dir}/lp/libqvclosurea.so", "libqvclosurea.so"},
    {"needed by the name of a library the system preloads whose soname is another",
     [](const fs::path& dir, Start& start) {
       NeedingAPreloadedName(dir, start);
       start.environment = Joined(start.environment, AllowingPreloads());
       start.systemPreload = "libqvclosurea.so\n";
     },
     2, kLoadedByTheName, {kFirstZ}, "{dir}/lp/libqvclosurea.so", "libqvclosurea.so"},
    {"needed by a name a preloaded library needs of a library whose soname is another",
     [](const fs::path& dir, Start& start) {
       NeedingAPreloadedName(dir, start);
       Place(QV_CLOSURE_TOP, dir / "p" / "top.so", "$ORIGIN/../lp");
       start.environment = Preloading((dir / "p" / "top.so").string());
     },
     2, kLoadedByTheName, {kTop, kFirstZ}, "{dir}/p/../lp/libqvclosurea.so", "libqvclosurea.so"},
    // A name that could not be preloaded (the file of the name that the system loader found first
    // is no ELF file) names no library: the system loader searches for it.
    {"needed by a name that could not be preloaded",
     [](const fs::path& dir, Start& start) {
       NeedingAPreloadedName(dir, start);
       std::ofstream(dir / "lp" / "libqvclosurea.so") << "not a library\n";
       start.environment = Joined(Preloading("libqvclosurea.so"), start.environment);
     },
     2, kNoFactory, {kUser, kA, kSecondZ}, "{dir}/m/libqvclosurez.so"},
    // A run path's entry names a directory with one trailing slash, whatever it was written with.
    {"through the system loader told to pass over the run path of a library found through an entry with trailing slashes",
     [](const fs::path& dir, Start& start) {
       UserOfA(dir, start, "{dir}/deps///", dir / "deps", "{dir}/deps/libqvclosurea.so");
     },
     2, kNoFactory, {kUser, kA, kSecondZ}, "{dir}/lp/libqvclosurez.so"},
    {"named without the trailing slashes of its run path's entry",
     [](const fs::path& dir, Start& start) { UserOfA(dir, start, "{dir}/deps///", dir / "deps", nullptr, true); }, 2,
     "its dependency libqvclosurea.so ({dir}/deps/libqvclosurea.so): its dependency libqvclosurez.so: cannot open shared "
     "object file: there is none in {dir}/deps/za, {dir}/lp, nor among the system's libraries",
     {}, "not found"},
    // A library of the system's, which only the cache leads to, has its needs found in the closure,
    // breadth first along its own search list, and a name the closure holds is that library: the
    // system's Z, in the cache, is not loaded beside another of its name.
    {"a library of the system's needing one the needing library's run path leads to, as that library does",
     [](const fs::path& dir, Start& start) {
       NeedingTheSystems(dir, start, QV_CLOSURE_USER_OF_EZ, "$ORIGIN/../u");
       Place(QV_CLOSURE_SECOND_Z, dir / "u" / "libqvclosurez.so");
     },
     2, kNoFactory, {kUserOfEZ, kSystemE, kSecondZ}, "{dir}/m/../u/libqvclosurez.so"},
    {"a library of the system's needing one along the DT_RPATH of the library that needs it",
     [](const fs::path& dir, Start& start) {
       NeedingTheSystems(dir, start, QV_CLOSURE_USER_OF_E, "$ORIGIN/../u", DT_RPATH);
       Place(QV_CLOSURE_SECOND_Z, dir / "u" / "libqvclosurez.so");
     },
     2, kNoFactory, {kUserOfE, kSystemE, kSecondZ}, "{dir}/m/../u/libqvclosurez.so"},
    {"a library of the system's needing one before a library after it, whose run path holds another of the name",
     [](const fs::path& dir, Start& start) {
       NeedingTheSystems(dir, start, QV_CLOSURE_USER_OF_EA, "$ORIGIN/../a");
       Place(QV_CLOSURE_A, dir / "a" / "libqvclosurea.so", "$ORIGIN/z");
       Place(QV_CLOSURE_SECOND_Z, dir / "a" / "z" / "libqvclosurez.so");
     },
     2, kNoFactory, {kUserOfEA, kSystemE, kA, kFirstZ}, "{dir}/sys/libqvclosurez.so"},
    // The search passes over the files the system loader passes over, and goes on.
    {"after a file of another ELF class",
     [](const fs::path& dir, Start& start) { PassingOverTheFirst(dir, start, PassedOver::kOtherClass); }, 2, kNoFactory,
     {kUser, kA, kFirstZ}, "{dir}/m/../second/libqvclosurea.so", "libqvclosurea.so"},
    {"after a file of another machine",
     [](const fs::path& dir, Start& start) { PassingOverTheFirst(dir, start, PassedOver::kOtherMachine); }, 2,
     kNoFactory, {kUser, kA, kFirstZ}, "{dir}/m/../second/libqvclosurea.so", "libqvclosurea.so"},
    {"after a file the user may not read",
     [](const fs::path& dir, Start& start) {
       RunByNobody(dir, start);
       PassingOverTheFirst(dir, start, PassedOver::kUnreadable);
     },
     2, kNoFactory, {kUser, kA, kFirstZ}, "{dir}/m/../second/libqvclosurea.so", "libqvclosurea.so"},
    // A directory reached through $ORIGIN is the install's own, whatever the library's own
    // directory holds; one named by its path while that holds another file of the name may be of
    // another tree.
    {"in a run-path subdirectory of the library's own directory, which holds another file of the name",
     [](const fs::path& dir, Start& start) {
       UserOfA(dir, start, "$ORIGIN/p0", dir / "m" / "p0", nullptr);
       Place(QV_CLOSURE_SECOND_Z, dir / "m" / "libqvclosurea.so");
     },
     2, kNoFactory, {kUser, kA, kFirstZ}, "{dir}/m/p0/libqvclosurea.so", "libqvclosurea.so"},
    {"in a directory beside the library's own, which holds another file of the name",
     [](const fs::path& dir, Start& start) {
       UserOfA(dir, start, "$ORIGIN/../other", dir / "other", nullptr);
       Place(QV_CLOSURE_SECOND_Z, dir / "m" / "libqvclosurea.so");
     },
     2, kNoFactory, {kUser, kA, kFirstZ}, "{dir}/m/../other/libqvclosurea.so", "libqvclosurea.so"},
    {"in a directory named by its path, the library's own holding another file of the name",
     [](const fs::path& dir, Start& start) {
       UserOfA(dir, start, "{dir}/other", dir / "other", nullptr);
       Place(QV_CLOSURE_SECOND_Z, dir / "m" / "libqvclosurea.so");
     },
     2,
     "its dependency libqvclosurea.so is found in {dir}/other, which its search path names by its path, while the "
     "directory the library was read from, {dir}/m, holds another libqvclosurea.so: the two may be of two trees",
     {}, "{dir}/other/libqvclosurea.so", "libqvclosurea.so"},
    // A library that needs its own soname needs itself.
    {"a dependency needing itself", [](const fs::path& dir, Start& start) { ANeedingItself(dir, start, false); }, 2,
     kNoFactory, {kUser, kA, kFirstZ}, "{dir}/m/libqvclosurea.so", "libqvclosurea.so"},
    {"needing itself", [](const fs::path& dir, Start& start) { ANeedingItself(dir, start, true); }, 2, kNoFactory,
     {kA, kFirstZ}, "{dir}/m/libqvclosurea.so", "libqvclosurea.so"},
    // The libraries are loaded in the order the system loader runs their initialisers: B's need C
    // before A's need Z; one linked -z initfirst first of all, or refused where it needs another.
    {"with siblings needing libraries of their own",
     [](const fs::path& dir, Start& start) { CheckedBeside(dir, start, QV_CLOSURE_B, "$ORIGIN"); }, 2, kNoFactory,
     {kChecked, kA, kFirstZ, kB, kC}, "{dir}/m/libqvclosurez.so"},
    {"with a library linked -z initfirst",
     [](const fs::path& dir, Start& start) { CheckedBeside(dir, start, QV_CLOSURE_FIRST_B, ""); }, 2, kNoFactory,
     {kChecked, kA, kFirstZ, kFirstB}, "{dir}/m/libqvclosurez.so"},
    {"with a library linked -z initfirst that needs another",
     [](const fs::path& dir, Start& start) { CheckedBeside(dir, start, QV_CLOSURE_FIRST_B_NEEDING_C, "$ORIGIN"); }, 2,
     "its dependency libqvclosureb.so ({dir}/m/libqvclosureb.so): it is linked -z initfirst (DF_1_INITFIRST), for the "
     "system loader to run its initialisers before those of every library it loads with it, those it needs included",
     {}, "{dir}/m/libqvclosurez.so"},
};

class SystemLoadersFileTest : public ::testing::TestWithParam<ChoiceCase> {};

// qvhost takes for a library's dependency the file the system loader takes for it where a program
// opens the library with dlopen, started the same way, or refuses, saying why; it runs no
// constructor the system loader would not have run.
TEST_P(SystemLoadersFileTest, IsTakenOrRefused) {
  const ChoiceCase& c = GetParam();
  const ScratchDirectory scratch("qv_closure_");
  const fs::path dir = fs::canonical(scratch.path());
  Start start;
  start.directory = dir;
  c.make(dir, start);
  if (HasFatalFailure()) return;
  if (!start.systemPreload.empty() && geteuid() != 0)
    GTEST_SKIP() << "only root may give qvhost a /etc/ld.so.preload of its own (in a mount namespace of its own)";
  ChildSetup setup;
  setup.environment = start.environment;
  setup.directory = start.directory.string();
  setup.systemPreload = start.systemPreload;
  setup.systemCache = start.cache.string();
  setup.unprivileged = start.unprivileged;
  const std::string host = start.programs.empty() ? QVHOST : (start.programs / "qvhost").string();
  const std::string listing =
      start.programs.empty() ? QV_DLOPEN_LISTING : (start.programs / fs::path(QV_DLOPEN_LISTING).filename()).string();
  const std::vector<std::string> args = {"describe", "INLETMIXER", "--library", start.library};
  const ChildRun run = start.throughTheLoader
                           ? RunQvhost(Joined(Joined(start.loaderOptions, {host}), args), setup, Interpreter(QVHOST))
                           : RunQvhost(args, setup, host);
  if (!start.systemPreload.empty() && !run.signalled && run.code == kNoMountNamespace)
    GTEST_SKIP() << "no mount namespace with an overlay of /etc can be had here, in which qvhost would have a "
                    "/etc/ld.so.preload of its own";
  ExpectOutcome(run, c.code, Replaced(c.says, "{dir}", dir.string()), c.ran);
  if (c.code == 0) {
    EXPECT_EQ(run.out, RunQvhost({"describe", "INLETMIXER"}).out);
  }
  if (start.again) start.again();
  const ChildRun loaded = RunQvhost(Joined(start.loaderOptions, {listing, start.library}), setup, Interpreter(QVHOST));
  EXPECT_FALSE(loaded.signalled) << loaded.code;
  EXPECT_EQ(Loaded(loaded, c.needs), Replaced(c.listed, "{dir}", dir.string())) << loaded.out << loaded.err;
  for (const char* marker : c.ran) EXPECT_NE(loaded.err.find(Ran(marker)), std::string::npos) << marker << ": " << loaded.err;
  // Where qvhost loads the library, the constructors run in the system loader's order.
  if (c.code == 0 || std::string(c.says) == kNoFactory) {
    EXPECT_EQ(RanInOrder(run.err), RanInOrder(loaded.err)) << run.err << "\n" << loaded.err;
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryClosureTest, SystemLoadersFileTest, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase>& i) { return CaseName(i.param.what); });

// In secure-execution mode the system loader drops an entry of the program's run path with $ORIGIN
// that, its . and .. parts undone, lies outside the system's directories: the model library, with
// no run path of its own, finds its dependency, which lies in dep2 beside the copy's bin directory
// (root's, which no one else may write), neither where qvhost nor where a program of the same run
// path that opens it with dlopen looks.
TEST(LibraryClosureTest, InSecureExecutionModeTheProgramsOriginOutsideTheSystemsDirectoriesIsDropped) {
  const ScratchDirectory scratch("qv_closure_secure_");
  const fs::path root = fs::canonical(scratch.path());
  const auto dependencyInDep2 = [](const fs::path& copy) {
    const fs::path lib = copy / "lib", dep2 = copy / "dep2";
    SetRunPath(lib / "Tarvo3.so", "", DT_RPATH);
    CopyRenamingDependency(lib / "Tarvo3.so", lib / "Tarvo3.so");
    fs::create_directories(dep2);
    CopyRenamingDependency(lib / "libKelmoda380_1.so", dep2 / "libKelmodX380_1.so");
    fs::permissions(dep2 / "libKelmodX380_1.so", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                     fs::perms::others_read | fs::perms::others_exec);
  };
  const char* const runPath = "$ORIGIN/../dep2:lib";
  const RaisedCopy host(root / "host", "", QVHOST, dependencyInDep2, runPath);
  const RaisedCopy listing(root / "listing", "", QV_DLOPEN_LISTING, dependencyInDep2, runPath);
  if (HasFatalFailure()) return;
  ASSERT_EQ(host.why(), "");
  ASSERT_EQ(listing.why(), "");
  const ChildRun run = host.Run({"describe", "INLETMIXER"}, {});
  ExpectOutcome(run, 2,
                "qvhost: the default library " + (root / "host").string() +
                    "/lib/Tarvo3.so: its dependency libKelmodX380_1.so: cannot open shared object file: there is none in "
                    "lib, nor among the system's libraries",
                {});
  const ChildRun loaded = listing.Run({(root / "listing" / "lib" / "Tarvo3.so").string()}, {});
  EXPECT_FALSE(loaded.signalled) << loaded.code;
  EXPECT_EQ(Loaded(loaded, "libKelmodX380_1.so"), "not found") << loaded.out << loaded.err;
}

// ---- The closure checked whole ---------------------------------------------------------------

// What stands as libqvclosureb.so, which the checked library needs after A (A needing Z, beside).
// kInACircleWithA: B needing C, beside, and A, which is made to need B after Z.
enum class B {
  kMissing, kNoElf, kDamaged, kNeedingAMissingOne, kNeedingOneClosedToDlopen, kWithoutASoname, kInACircleWithA
};

// The library asked for: the checked library, by --library; the same as the routine library
// libvandrix.so of a job that calls it; or A, by --library.
enum class Asked { kChecked, kRoutine, kA };

struct WholeCase {
  const char* what;
  B b;
  Asked asked;
  const char* says; // in the message; {dir} the directory of the libraries
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.what; }

constexpr char kCircle[] =
    "), which the system loader loads together, and this loader, which loads a library after those it needs, does not";

const WholeCase kWholeCases[] = {
    {"a dependency missing", B::kMissing, Asked::kChecked,
     "its dependency libqvclosureb.so: cannot open shared object file: there is none in {dir}, nor among the system's "
     "libraries (the system loader's cache)"},
    {"a dependency that is no ELF file", B::kNoElf, Asked::kChecked,
     "its dependency libqvclosureb.so ({dir}/libqvclosureb.so): not a 64-bit ELF file"},
    {"a damaged dependency", B::kDamaged, Asked::kChecked,
     "its dependency libqvclosureb.so ({dir}/libqvclosureb.so): program header 3 places "},
    {"a dependency whose own dependency is missing", B::kNeedingAMissingOne, Asked::kChecked,
     "its dependency libqvclosureb.so ({dir}/libqvclosureb.so): its dependency libqvclosurec.so: cannot open shared "
     "object file: there is none in {dir}, nor among the system's libraries"},
    // Loaded from its copy, it would not answer to the name it is needed by.
    {"a dependency without a soname", B::kWithoutASoname, Asked::kChecked,
     "its dependency libqvclosureb.so ({dir}/libqvclosureb.so): it has no soname, not the name it is needed by, for "
     "which the system loader would then open a file itself"},
    // The system loader refuses a closure with a library linked -z nodlopen whole.
    {"a dependency whose own dependency is linked -z nodlopen", B::kNeedingOneClosedToDlopen, Asked::kChecked,
     "its dependency libqvclosureb.so ({dir}/libqvclosureb.so): its dependency libqvclosurec.so ({dir}/libqvclosurec.so): "
     "it is linked -z nodlopen (DF_1_NOOPEN), and the system loader refuses to load it by dlopen"},
    {"a routine library's dependency missing", B::kMissing, Asked::kRoutine,
     "cannot load {dir}/libvandrix.so: its dependency libqvclosureb.so: cannot open shared object file: there is none in "
     "{dir}"},
    {"two dependencies that need each other", B::kInACircleWithA, Asked::kChecked,
     "--library {dir}/checked.so: its dependencies need each other in a circle (libqvclosurea.so needs "
     "libqvclosureb.so needs libqvclosurea.so"},
    {"a library and its dependency that need each other", B::kInACircleWithA, Asked::kA,
     "--library {dir}/libqvclosurea.so: its dependencies need each other in a circle (the library itself needs "
     "libqvclosureb.so needs the library itself"},
};

class WholeClosureTest : public ::testing::TestWithParam<WholeCase> {};

// Where any library of the closure is refused, none of it is loaded: no constructor runs, neither of
// the libraries found before the one refused nor of the library asked for. Libraries that need each
// other in a circle, which the system loader loads together where this loader loads each after
// those it needs, are refused so, naming the circle.
TEST_P(WholeClosureTest, IsCheckedBeforeAnyOfItIsLoaded) {
  const WholeCase& c = GetParam();
  const ScratchDirectory scratch("qv_closure_whole_");
  const fs::path dir = fs::canonical(scratch.path());
  const bool routine = c.asked == Asked::kRoutine;
  const fs::path checked = dir / (routine ? "libvandrix.so" : "checked.so"), a = dir / "libqvclosurea.so",
                 b = dir / "libqvclosureb.so";
  Place(QV_CLOSURE_CHECKED, checked, "$ORIGIN");
  Place(QV_CLOSURE_A, a, "$ORIGIN");
  Place(QV_CLOSURE_Z, dir / "libqvclosurez.so");
  switch (c.b) {
    case B::kMissing: break;
    case B::kNoElf: std::ofstream(b) << "not a library\n"; break;
    case B::kDamaged: CopyCutInItsLastSegment(QV_CLOSURE_B, b); break;
    case B::kNeedingAMissingOne: Place(QV_CLOSURE_B, b, "$ORIGIN"); break;
    case B::kWithoutASoname: Place(QV_CLOSURE_B_WITHOUT_SONAME, b, "$ORIGIN"); break;
    case B::kNeedingOneClosedToDlopen:
      Place(QV_CLOSURE_B, b, "$ORIGIN");
      Place(QV_CLOSURE_NODLOPEN_C, dir / "libqvclosurec.so");
      break;
    case B::kInACircleWithA:
      Place(QV_CLOSURE_B, b, "$ORIGIN");
      Place(QV_CLOSURE_C, dir / "libqvclosurec.so");
      AddNeeded(b, "libqvclosurea.so");
      AddNeeded(a, "libqvclosureb.so");
      break;
  }
  if (HasFatalFailure()) return;
  ChildSetup setup;
  std::vector<std::string> args = {"describe", "INLETMIXER", "--library", (c.asked == Asked::kA ? a : checked).string()};
  if (routine) {
    setup.environment = {"QV_ROUTINE_PATH=" + dir.string()};
    args = {"eval", "PROPS_TARVO3"};
  }
  ExpectOutcome(RunQvhost(args, setup), routine ? 1 : 2,
                Replaced(c.says, "{dir}", dir.string()) + (c.b == B::kInACircleWithA ? kCircle : ""), {});
}

INSTANTIATE_TEST_SUITE_P(LibraryClosureTest, WholeClosureTest, ::testing::ValuesIn(kWholeCases),
                         [](const ::testing::TestParamInfo<WholeCase>& i) { return CaseName(i.param.what); });

// ---- A library the process has loaded --------------------------------------------------------

// The path this process maps the library of that file name at, which qvhost maps it at too: the
// framework, found along the build's run path, and the system's, along the system loader's cache.
std::string MappedPath(const std::string& name) {
  struct Search {
    const std::string& name;
    std::string path;
  } search{name, ""};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        const std::string path = info->dlpi_name ? info->dlpi_name : "";
        if (path.size() > s.name.size() && path.compare(path.size() - s.name.size() - 1, std::string::npos, "/" + s.name) == 0)
          s.path = path;
        return s.path.empty() ? 0 : 1;
      },
      &search);
  return search.path;
}

// Given as the model library, a library that qvhost has loaded as it started is refused, saying so:
// the system loader would hand back the library loaded, whose constructors have run, and a second
// copy of it would run them again (or find no room for its thread-locals, which is no lack of
// memory).
TEST(LibraryClosureTest, ALibraryTheProcessHasLoadedIsRefused) {
  for (const char* name : {"libqormexp.so", "libc.so.6", "libstdc++.so.6"}) {
    SCOPED_TRACE(name);
    const std::string path = MappedPath(name);
    ASSERT_FALSE(path.empty()) << "the test maps no " << name;
    const ChildRun run = RunQvhost({"describe", "INLETMIXER", "--library", path});
    ExpectOutcome(run, 2,
                  "--library " + path + ": it is " + path +
                      ", which the process has loaded already: the system loader would hand that library back, and "
                      "this loader loads no second copy of it",
                  {});
    EXPECT_EQ(run.err.find("memory"), std::string::npos) << run.err;
  }
}

// A copy of the framework elsewhere is another file, which the system loader loads as it would load
// it for any program, and which finds no room then for its thread-locals, of the kind that only a
// library loaded with the program may have: a fault of the library (exit 2), not the machine's.
TEST(LibraryClosureTest, ALibraryWhoseThreadLocalsOnlyTheStartCanPlaceIsTheLibrarysFault) {
  const ScratchDirectory scratch("qv_closure_tls_");
  const fs::path copy = fs::canonical(scratch.path()) / "libqormexp.so";
  fs::copy_file(QV_FRAMEWORK, copy);
  const ChildRun run = RunQvhost({"describe", "INLETMIXER", "--library", copy.string()});
  ExpectOutcome(run, 2,
                "static TLS block (its thread-local storage is of the kind that only a library loaded with the program "
                "may have)\n",
                {});
  EXPECT_EQ(run.err.find("ran out"), std::string::npos) << run.err;
}

}  // namespace
