// Where qvhost loads a library from: what the system loader would load, from where the user named
// it. The default library is the one beside the qvhost whose code runs, however it was started; a
// file on a file system mounted noexec is refused before any of its code runs; of a huge file no
// more is read than its headers name; every directory of the routine path is searched or reported;
// a library that only the system loader's cache leads to is the file the system loader takes from
// it, or refused saying why.
#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "library_copies.h"
#include "qormexp/loader/checked_library.h"
#include "qormexp/loader/elf_file.h"
#include "replaced.h"
#include "scratch_directory.h"

namespace {

// A command run in a mount namespace of its own, where it may mount what it likes: unshare(1), as
// root or, for another user, mapped to root in a user namespace of its own. script runs under
// /bin/sh with args as "$1"..., "$@".
ChildRun RunWithPrivateMounts(const std::string& script, const std::vector<std::string>& args, ChildSetup setup = {}) {
  std::string unshare = "/usr/bin/unshare";
  if (access(unshare.c_str(), X_OK) != 0) unshare = "/bin/unshare";
  std::vector<std::string> command = {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh"};
  if (geteuid() != 0) command.insert(command.begin(), "-r");
  return RunQvhost(Joined(command, args), setup, unshare);
}

// ---- The default library ---------------------------------------------------------------------

// kByAClosedDescriptor: execveat through a descriptor of the program's directory that is closed
// at the exec, so that the name the program was started by ("/dev/fd/N/qvhost") leads nowhere.
// kThroughALoaderCopy: through a copy of the system loader in the bin directory of another tree,
// whose lib directory holds the marker library as its Tarvo3.so.
enum class Start { kDirectly, kThroughTheLoader, kThroughALoaderCopy, kWithoutProc, kByAClosedDescriptor };

// The program run by execveat with a descriptor of its directory that the exec closes; its exit
// status and standard error (its output goes to /dev/null).
ChildRun RunByAClosedDescriptor(const fs::path& program, const std::vector<std::string>& args, const std::string& directory) {
  ChildRun run;
  const int dir = open(program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int err[2];
  if (dir < 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "open or pipe: " << std::strerror(errno);
    return run;
  }
  std::vector<std::string> copies = Joined({program.filename().string()}, args);
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) _exit(124);
    if (chdir(directory.c_str()) != 0) _exit(125);
    syscall(SYS_execveat, dir, argv[0], argv.data(), environ, 0);
    _exit(126);
  }
  close(err[1]);
  close(dir);
  char buffer[4096];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    run.err.append(buffer, static_cast<std::size_t>(n));
  }
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  run.signalled = WIFSIGNALED(status);
  run.code = run.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  return run;
}

// What happens to the copy of qvhost as it starts, before main (changing_files.cpp, preloaded):
// its tree is exchanged with another (renameat2), whose lib directory holds the marker library as
// its Tarvo3.so; or its file is removed.
enum class AtStart { kNothing, kTreeExchanged, kRemoved };

struct StartCase {
  const char* what;
  Start start;
  AtStart atStart;
  bool beside;         // a library beside the copy of qvhost (in its ../lib)
  bool named;          // --library names the build's library
  int code;
  const char* says;    // in the message; {dir} is the copy's tree, with bin and lib directories
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.what; }

const char kNotBeside[] =
    "the default library {dir}/lib/Tarvo3.so: cannot open: No such file or directory (the default is the Tarvo3.so in "
    "the lib directory beside the bin directory of qvhost): name the library with --library PATH";

const StartCase kStarts[] = {
    {"directly, a library beside", Start::kDirectly, AtStart::kNothing, true, false, 0, ""},
    {"through the system loader, a library beside", Start::kThroughTheLoader, AtStart::kNothing, true, false, 0, ""},
    {"through a copy of the system loader in another tree, a library beside", Start::kThroughALoaderCopy,
     AtStart::kNothing, true, false, 0, ""},
    {"directly, none beside", Start::kDirectly, AtStart::kNothing, false, false, 2, kNotBeside},
    {"through the system loader, none beside", Start::kThroughTheLoader, AtStart::kNothing, false, false, 2, kNotBeside},
    {"without proc, none beside", Start::kWithoutProc, AtStart::kNothing, false, false, 2, kNotBeside},
    {"without proc, a library beside", Start::kWithoutProc, AtStart::kNothing, true, false, 2,
     "the default library {dir}/lib/Tarvo3.so: the copy read and checked cannot be loaded without /proc"},
    {"without proc, a library named", Start::kWithoutProc, AtStart::kNothing, false, true, 2,
     ": the copy read and checked cannot be loaded without /proc, through which the system loader opens a copy in memory"},
    {"by a name that leads nowhere, a library beside", Start::kByAClosedDescriptor, AtStart::kNothing, true, false, 0, ""},
    {"by a name that leads nowhere, a library named", Start::kByAClosedDescriptor, AtStart::kNothing, false, true, 0, ""},
    {"directly, its tree exchanged with another as it starts", Start::kDirectly, AtStart::kTreeExchanged, true, false, 0,
     ""},
    {"directly, removed as it starts", Start::kDirectly, AtStart::kRemoved, true, false, 2,
     "the default library is the Tarvo3.so beside qvhost, whose directory cannot be known (the file of the running "
     "program is no longer where the system names it, {dir}/bin/qvhost (deleted)): name the library with --library PATH"},
    {"without proc, removed as it starts", Start::kWithoutProc, AtStart::kRemoved, true, false, 2,
     "the default library is the Tarvo3.so beside qvhost, whose directory cannot be known (the program was started as "
     "{dir}/bin/qvhost, which leads to no file now: No such file or directory): name the library with --library PATH"},
    {"without proc, removed as it starts, a library named", Start::kWithoutProc, AtStart::kRemoved, false, true, 2,
     ": the copy read and checked cannot be loaded without /proc"},
};

class DefaultLibraryTest : public ::testing::TestWithParam<StartCase> {};

// A copy of qvhost run from a working directory that holds a sound Tarvo3.so, which it must never
// take: the default library is the one in the lib directory beside the copy's bin, found without
// /proc and not beside the system loader (which /proc/self/exe names when qvhost is started
// through it, the system's or a copy of it in another tree), and the copy's own even when its tree
// has been exchanged with another since it started (the other's Tarvo3.so, the marker library,
// would say so). Without /proc no copy in memory
// can be loaded, and the message says so, not that memory ran out. Where its file is gone, qvhost
// cannot know its directory: it says so and asks for --library, and with one it runs.
TEST_P(DefaultLibraryTest, IsBesideTheQvhostThatRunsHoweverItWasStarted) {
  const StartCase& c = GetParam();
  const ScratchDirectory scratch("qv_default_");
  const fs::path root = fs::canonical(scratch.path()), dir = root / "tree", other = root / "other",
                 host = dir / "bin" / "qvhost", work = root / "work";
  fs::create_directories(dir / "bin");
  fs::create_directories(work);
  fs::copy_file(QVHOST, host);
  fs::copy_file(QV_MODEL_LIBRARY, work / "Tarvo3.so");
  if (c.beside) {
    fs::create_directories(dir / "lib");
    fs::copy_file(QV_MODEL_LIBRARY, dir / "lib" / "Tarvo3.so");
  }
  std::vector<std::string> args = {"describe", "INLETMIXER"};
  if (c.named) args.insert(args.end(), {"--library", QV_MODEL_LIBRARY});
  ChildSetup setup;
  setup.directory = work.string();
  // Entries of qvhost's environment alone, set in the child as it starts qvhost.
  std::vector<std::string> environment;
  fs::create_directories(other / "bin");
  fs::create_directories(other / "lib");
  fs::copy_file(QVHOST, other / "bin" / "qvhost");
  fs::copy_file(QV_MARKER_LIBRARY, other / "lib" / "Tarvo3.so");
  if (c.atStart != AtStart::kNothing) {
    environment = Preloading(QV_CHANGING_FILES);
    environment.push_back(c.atStart == AtStart::kRemoved ? "QV_AT_START=remove"
                                                         : "QV_AT_START=exchange:" + dir.string() + ":" + other.string());
  }
  ChildRun run;
  switch (c.start) {
    case Start::kDirectly:
      setup.environment = environment;
      run = RunQvhost(args, setup, host.string());
      break;
    case Start::kThroughTheLoader: run = RunQvhost(Joined({host.string()}, args), setup, Interpreter(QVHOST)); break;
    case Start::kThroughALoaderCopy:
      fs::copy_file(Interpreter(QVHOST), other / "bin" / "ld.so");
      run = RunQvhost(Joined({host.string()}, args), setup, (other / "bin" / "ld.so").string());
      break;
    case Start::kWithoutProc:
      run = RunWithPrivateMounts("mount -t tmpfs tmpfs /proc && exec env \"$@\"",
                                 Joined(environment, Joined({host.string()}, args)), setup);
      break;
    case Start::kByAClosedDescriptor: run = RunByAClosedDescriptor(host, args, setup.directory); break;
  }
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_NE(run.err.find(Replaced(c.says, "{dir}", dir.string())), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("out of memory"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("the marker library's constructor ran"), std::string::npos) << run.err;
  if (c.code == 0 && c.start != Start::kByAClosedDescriptor) {
    EXPECT_EQ(run.out, RunQvhost({"describe", "INLETMIXER"}).out);
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, DefaultLibraryTest, ::testing::ValuesIn(kStarts),
                         [](const ::testing::TestParamInfo<StartCase>& i) { return CaseName(i.param.what); });

// ---- One tree --------------------------------------------------------------------------------

// qvhost's tree and another, each a copy of qvhost and the libraries it loads, with run paths that
// move with the tree ($ORIGIN/../lib, $ORIGIN), both made in a directory of the name chosen. Their
// model library needs its dependency by a name of its own, libKelmodX380_1.so, which qvhost does
// not load as it starts (a build may link qvhost with libKelmoda380_1.so), so that the model
// library's search finds it. The other tree's Tarvo3.so, libKelmodX380_1.so and libQuillet.so are
// the marker library (as the dependency it is refused before any of its code runs: it has no
// soname). As qvhost starts (before main), or at the first opening of a file of the name chosen,
// the two trees, or the files of a name in their lib directories, are exchanged
// (changing_files.cpp).
struct TreeCase {
  const char* what;
  const char* libraryPath;  // "tree" or "other": the tree whose lib directory LD_LIBRARY_PATH names, or null
  const char* exchangedAt;  // the name of the file whose first opening exchanges them, "" for the start, or null
  const char* exchanged;    // the file of each tree exchanged, or "" for the trees themselves
  int code;
  const char* says;  // in the message; {tree} and {other} are the trees' directories
  const char* within = "trees";  // the name of the directory that holds the trees
  bool throughALoaderCopy = false;  // started through a copy of the system loader in the tree's bin directory
  bool named = false;               // the tree's model library named with --library
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.what; }

const TreeCase kTrees[] = {
    {"exchanged with another as the model library is opened", nullptr, "Tarvo3.so", "", 0, ""},
    {"exchanged with another as the model library's dependency is opened", nullptr, "libKelmodX380_1.so", "", 0, ""},
    {"exchanged with another as a routine library is opened", nullptr, "libQuillet.so", "", 0, ""},
    {"exchanged with another as the model library is opened, a library path naming the tree", "tree", "Tarvo3.so", "", 2,
     "qvhost: the default library {tree}/lib/Tarvo3.so: its dependency libKelmodX380_1.so is found in {tree}/lib, "
     "which now names another directory than the one the library was read from, where another libKelmodX380_1.so lies: "},
    // The first library of the other tree that qvhost runs with is named: the framework, or the base
    // library where the build links qvhost with it.
    {"running with another tree's framework", "other", nullptr, "", 2,
     "qvhost: the default library {tree}/lib/Tarvo3.so: qvhost runs with {other}/lib/lib"},
    // The routine libraries lie beside the framework that qvhost started with, wherever its file is
    // now; a framework's file not the tree's at the start is refused.
    {"its framework's file exchanged with the other's as the model library's dependency is opened", nullptr,
     "libKelmodX380_1.so", "lib/libqormexp.so", 0, ""},
    {"its framework's file exchanged with the other's as it starts", nullptr, "", "lib/libqormexp.so", 2,
     "qvhost: the default library {tree}/lib/Tarvo3.so: qvhost runs with {other}/lib/libqormexp.so"},
    // The kernel lists a newline in a mapped file's path as \012, and a backslash as itself.
    {"in a directory whose name holds the four characters \\012", nullptr, nullptr, "", 0, "", "a\\012b"},
    {"in a directory whose name holds the four characters \\012, through a copy of the system loader", nullptr, nullptr,
     "", 0, "", "a\\012b", true},
    {"in a directory whose name holds a newline and \\012", nullptr, nullptr, "", 0, "", "a\nb\\012c\\012"},
    {"in a directory whose name holds a newline and \\012, through a copy of the system loader", nullptr, nullptr, "", 0,
     "", "a\nb\\012c\\012", true},
    // A library named with --library is of one tree with its dependency as the default one is.
    {"named, its lib directory exchanged with another as its dependency is opened, a library path naming it", "tree",
     "libKelmodX380_1.so", "lib", 0, "", "trees", false, true},
    {"named, its lib directory exchanged with another as it is opened, a library path naming it", "tree", "Tarvo3.so",
     "lib", 2,
     "qvhost: --library {tree}/lib/Tarvo3.so: its dependency libKelmodX380_1.so is found in {tree}/lib, which now "
     "names another directory than the one the library was read from, where another libKelmodX380_1.so lies: ",
     "trees", false, true},
};

class OneTreeTest : public ::testing::TestWithParam<TreeCase> {};

// The device and inode of the file at path.
std::pair<dev_t, ino_t> FileIdentity(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path << ": " << std::strerror(errno);
  return {st.st_dev, st.st_ino};
}

// A job that calls all three routine libraries takes every library from the tree of the qvhost that
// runs, whatever is exchanged with it meanwhile (the libraries are opened through the directories
// found, not by their paths), or refuses to mix two trees with a message; never a library of the
// other tree, whose markers would say so.
TEST_P(OneTreeTest, TakesEveryLibraryFromTheTreeOfTheQvhostThatRuns) {
  const TreeCase& c = GetParam();
  const ScratchDirectory scratch("qv_one_tree_");
  const fs::path root = fs::canonical(scratch.path()) / c.within, tree = root / "tree", other = root / "other";
  const fs::path built = fs::path(QV_MODEL_LIBRARY).parent_path();
  for (const fs::path& t : {tree, other}) {
    fs::create_directories(t / "bin");
    fs::create_directories(t / "lib");
    fs::copy_file(QVHOST, t / "bin" / "qvhost");
    SetRunPath(t / "bin" / "qvhost", "$ORIGIN/../lib");
    for (const char* name : {"libKelmoda380_1.so", "libqormexp.so", "libQuillet.so", "libvandrix.so", "libZelvorm.so"})
      fs::copy_file(built / name, t / "lib" / name);
    for (const auto& [from, to] : {std::pair{"Tarvo3.so", "Tarvo3.so"}, std::pair{"libKelmoda380_1.so", "libKelmodX380_1.so"}})
      CopyRenamingDependency(built / from, t / "lib" / to);
    SetRunPath(t / "lib" / "Tarvo3.so", "$ORIGIN");
  }
  for (const char* name : {"Tarvo3.so", "libKelmodX380_1.so", "libQuillet.so"})
    fs::copy_file(QV_MARKER_LIBRARY, other / "lib" / name, fs::copy_options::overwrite_existing);
  ChildSetup setup;
  if (c.libraryPath) setup.environment = {"LD_LIBRARY_PATH=" + (root / c.libraryPath / "lib").string()};
  const fs::path exchanged[2] = {tree / c.exchanged, other / c.exchanged};
  const auto identity = FileIdentity(exchanged[0]);
  if (c.exchangedAt) {
    const std::vector<std::string> preloading = Preloading(QV_CHANGING_FILES);
    setup.environment.insert(setup.environment.end(), preloading.begin(), preloading.end());
    const std::string which = exchanged[0].string() + ":" + exchanged[1].string();
    setup.environment.push_back(*c.exchangedAt ? std::string("QV_AT_OPEN=") + c.exchangedAt + ":" + which
                                               : "QV_AT_START=exchange:" + which);
  }
  const fs::path host = tree / "bin" / "qvhost";
  const std::vector<std::string> args =
      c.named ? Joined(kRoutineJob, {"--library", (tree / "lib" / "Tarvo3.so").string()}) : kRoutineJob;
  ChildRun run;
  if (c.throughALoaderCopy) {
    fs::copy_file(Interpreter(QVHOST), tree / "bin" / "ld.so");
    run = RunQvhost(Joined({host.string()}, args), setup, (tree / "bin" / "ld.so").string());
  } else {
    run = RunQvhost(args, setup, host.string());
  }
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_EQ(run.err.find("the marker library's constructor ran"), std::string::npos) << run.err;
  if (c.exchangedAt) {
    EXPECT_EQ(FileIdentity(exchanged[1]), identity) << "not exchanged: " << exchanged[0];
  }
  if (c.code == 0) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, RunQvhost(kRoutineJob).out);
  } else {
    EXPECT_NE(run.err.find(Replaced(Replaced(c.says, "{tree}", tree.string()), "{other}", other.string())), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("the libraries of two trees would run together"), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, OneTreeTest, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<TreeCase>& i) { return CaseName(i.param.what); });

// A file that the system loader passes over where qvhost's tree is compared with the libraries it
// started with, or where the default library's dependency is looked for: in a copy of qvhost's tree
// (ReachableQvhost, on whose lib directory LD_LIBRARY_PATH leads), the lib directory holds it as
// libstdc++.so.6, which the system loader then took from the system's directories; or a directory
// named first on LD_LIBRARY_PATH holds it as the dependency libKelmoda380_1.so. Each is a copy of
// the dependency's file that the system loader passes over: of another ELF class, of another
// machine, or one the user who runs qvhost may not read (run by nobody where the test runs as root).
struct PassedOverCase {
  const char* what;
  bool onTheLibraryPath;  // as the dependency on the library path, else beside the framework
  PassedOver kind;
};

void PrintTo(const PassedOverCase& c, std::ostream* os) { *os << c.what; }

const PassedOverCase kPassedOver[] = {
    {"of another ELF class beside the framework", false, PassedOver::kOtherClass},
    {"of another machine beside the framework", false, PassedOver::kOtherMachine},
    {"that may not be read beside the framework", false, PassedOver::kUnreadable},
    {"of another ELF class on the library path", true, PassedOver::kOtherClass},
    {"of another machine on the library path", true, PassedOver::kOtherMachine},
    {"that may not be read on the library path", true, PassedOver::kUnreadable},
};

class PassedOverFileTest : public ::testing::TestWithParam<PassedOverCase> {};

// qvhost runs as it runs without the file: the system loader took no library from it.
TEST_P(PassedOverFileTest, IsNoLibraryOfAnotherTree) {
  const PassedOverCase& c = GetParam();
  const ScratchDirectory scratch("qv_passed_over_");
  const fs::path dir = fs::canonical(scratch.path());
  ChildSetup setup;
  const std::string host = ReachableQvhost(dir / "q", setup);
  const fs::path file = c.onTheLibraryPath ? dir / "x" / "libKelmoda380_1.so" : dir / "q" / "lib" / "libstdc++.so.6";
  fs::create_directories(file.parent_path());
  fs::copy_file(fs::path(QV_MODEL_LIBRARY).parent_path() / "libKelmoda380_1.so", file, fs::copy_options::overwrite_existing);
  MakePassedOver(file, c.kind);
  setup.unprivileged = c.kind == PassedOver::kUnreadable;
  if (c.onTheLibraryPath) setup.environment = {"LD_LIBRARY_PATH=" + (dir / "x").string() + ":" + (dir / "q" / "lib").string()};
  const ChildRun run = RunQvhost({"describe", "INLETMIXER"}, setup, host);
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, RunQvhost({"describe", "INLETMIXER"}).out);
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, PassedOverFileTest, ::testing::ValuesIn(kPassedOver),
                         [](const ::testing::TestParamInfo<PassedOverCase>& i) { return CaseName(i.param.what); });

// ---- Files on a file system mounted noexec ---------------------------------------------------

// Where the cases put a file on a file system mounted noexec, or for comparison on one that allows
// code: a tmpfs mounted so in a private mount namespace where the test may mount one, else a
// directory the test can make on a noexec mount of the machine (and the test's own directory for
// code). Empty where neither can be had, with why set.
class NoexecPlaces {
 public:
  explicit NoexecPlaces(const fs::path& scratch) : mount_(scratch / "mount"), scratch_(scratch) {
    fs::create_directories(mount_);
    const ChildRun probe = RunWithPrivateMounts("mount -t tmpfs -o noexec tmpfs \"$1\"", {mount_.string()});
    namespaced_ = !probe.signalled && probe.code == 0;
    if (namespaced_) return;
    why_ = "no tmpfs can be mounted in a private mount namespace (" + probe.err + ")";
    std::ifstream mounts("/proc/self/mounts");
    for (std::string device, point, type, options, rest; mounts >> device >> point >> type >> options && std::getline(mounts, rest);) {
      if (("," + options + ",").find(",noexec,") == std::string::npos) continue;
      std::string made = point + "/qv_noexec_XXXXXX";
      if (!mkdtemp(made.data())) continue;
      existing_ = made;
      return;
    }
    why_ += ", and the machine has no noexec mount where a directory can be made";
  }
  ~NoexecPlaces() {
    if (!existing_.empty()) fs::remove_all(existing_);
  }
  NoexecPlaces(const NoexecPlaces&) = delete;
  NoexecPlaces& operator=(const NoexecPlaces&) = delete;

  bool usable() const { return namespaced_ || !existing_.empty(); }
  const std::string& why() const { return why_; }
  // The directory where a case's file is named.
  fs::path Directory(bool noexec) const { return namespaced_ ? mount_ : noexec ? existing_ : scratch_ / "exec"; }

  // qvhost run with args after source is put in Directory(noexec) under name.
  ChildRun Run(bool noexec, const std::string& source, const std::string& name, const std::vector<std::string>& args,
               const ChildSetup& setup) const {
    if (namespaced_)
      return RunWithPrivateMounts("mount -t tmpfs -o \"$1\" tmpfs \"$2\" && cp \"$3\" \"$2/$4\" && shift 4 && exec \"$@\"",
                                  Joined({noexec ? "noexec" : "exec", mount_.string(), source, name, QVHOST}, args), setup);
    fs::create_directories(Directory(noexec));
    fs::copy_file(source, Directory(noexec) / name, fs::copy_options::overwrite_existing);
    return RunQvhost(args, setup);
  }

 private:
  fs::path mount_, scratch_;
  bool namespaced_ = false;
  fs::path existing_;
  std::string why_;
};

struct NoexecCase {
  const char* what;
  bool noexec;
  const char* source;  // the file put on the mount
  const char* name;    // its name there
  bool routine;        // found on the routine path of a job that calls all three; else --library
  int code;
  const char* says;  // {dir} is the directory of the mount
  bool constructorRuns;
};

void PrintTo(const NoexecCase& c, std::ostream* os) { *os << c.what; }

const NoexecCase kNoexecCases[] = {
    {"the model library on a noexec mount", true, QV_MODEL_LIBRARY, "Tarvo3.so", false, 2,
     "--library {dir}/Tarvo3.so: the file lies on a file system mounted noexec, from which the system loader maps no code",
     false},
    {"a library with a constructor given as the model library on a noexec mount", true, QV_MARKER_LIBRARY, "libqvmarker.so",
     false, 2, "--library {dir}/libqvmarker.so: the file lies on a file system mounted noexec", false},
    {"a library with a constructor given as the model library on a mount that allows code", false, QV_MARKER_LIBRARY,
     "libqvmarker.so", false, 2, "no factory of model INLETMIXER", true},
    {"a routine library with a constructor on a noexec mount", true, QV_MARKER_LIBRARY, "libvandrix.so", true, 1,
     "cannot load {dir}/libvandrix.so: the file lies on a file system mounted noexec", false},
    {"a routine library with a constructor on a mount that allows code", false, QV_MARKER_LIBRARY, "libvandrix.so", true, 1,
     "in library vandrix: the library exports no KX77QB_", true},
};

class NoexecMountTest : public ::testing::TestWithParam<NoexecCase> {};

// dlopen maps no code from a file system mounted noexec ("failed to map segment"); a copy in
// memory would be mapped all the same, so the file is refused before it is copied, and no
// constructor of it runs. On a mount that allows code the same library is loaded and its
// constructor runs: the marker shows a run that loads it.
TEST_P(NoexecMountTest, NoCodeOfTheFileRuns) {
  const NoexecCase& c = GetParam();
  const ScratchDirectory scratch("qv_noexec_");
  const NoexecPlaces places(fs::canonical(scratch.path()));
  ASSERT_TRUE(places.usable()) << "no file system mounted noexec to try: " << places.why();
  const std::string dir = places.Directory(c.noexec).string();
  ChildSetup setup;
  std::vector<std::string> args = kRoutineJob;
  if (c.routine) {
    setup.environment.push_back("QV_ROUTINE_PATH=" + dir);
  } else {
    args = {"describe", "INLETMIXER", "--library", dir + "/" + c.name};
  }
  const ChildRun run = places.Run(c.noexec, c.source, c.name, args, setup);
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_NE(run.err.find(Replaced(c.says, "{dir}", dir)), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("the marker library's constructor ran") != std::string::npos, c.constructorRuns) << run.err;
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, NoexecMountTest, ::testing::ValuesIn(kNoexecCases),
                         [](const ::testing::TestParamInfo<NoexecCase>& i) { return CaseName(i.param.what); });

// ---- The system loader's cache ---------------------------------------------------------------

// Two marker libraries of one soname, libqvcachemarker.so.1, in two directories (first/ and
// second/, in that order in the cache), and two of other names in a third (others/), with caches of
// them made by ldconfig in each of its formats (new, old, compat): from a root of its own, which
// holds copies at the very paths, so that a cache holds these directories' libraries alone. With
// a variant, the second marker also lies in first/'s glibc-hwcaps subdirectory for x86-64-v2.
class CacheLibraries {
 public:
  CacheLibraries(const fs::path& dir, bool variant) : dir_(dir) {
    const std::pair<const char*, const char*> files[] = {{QV_CACHE_FIRST, "first/libqvcachemarker.so.1"},
                                                         {QV_CACHE_SECOND, "second/libqvcachemarker.so.1"},
                                                         {QV_CACHE_A, "others/libqvcachea.so.1"},
                                                         {QV_CACHE_B, "others/libqvcacheb.so.1"},
                                                         {QV_CACHE_SECOND, "first/glibc-hwcaps/x86-64-v2/libqvcachemarker.so.1"}};
    for (const auto& [source, name] : files)
      for (const fs::path& top : {dir_, dir_ / "root" / dir_.relative_path()}) {
        if (!variant && std::strstr(name, "glibc-hwcaps")) continue;
        fs::create_directories((top / name).parent_path());
        fs::copy_file(source, top / name);
      }
    fs::create_directories(dir_ / "root/etc");
    std::ofstream(dir_ / "root/etc/ld.so.conf") << (dir_ / "first").string() << "\n"
                                                << (dir_ / "second").string() << "\n"
                                                << (dir_ / "others").string() << "\n";
  }

  // The cache in ldconfig's format, read into cache.
  void Make(const std::string& format, std::string& cache) const { LdconfigCache(dir_ / "root", format, cache); }

 private:
  fs::path dir_;
};

enum class Marker { kNone, kFirst, kSecond };

// The marker that the system loader's listing of a library (ld.so --list) finds for the name.
Marker ListedMarker(const ChildRun& run, const std::string& name) {
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(name + " => ") == std::string::npos) continue;
    return line.find("/first/") != std::string::npos ? Marker::kFirst : line.find("/second/") != std::string::npos ? Marker::kSecond : Marker::kNone;
  }
  return Marker::kNone;  // the loader stops at a name it cannot find ("cannot open shared object file")
}

// The marker whose constructor qvhost ran.
Marker RanMarker(const ChildRun& run) {
  if (run.err.find("the first cache marker's constructor ran") != std::string::npos) return Marker::kFirst;
  if (run.err.find("the second cache marker's constructor ran") != std::string::npos) return Marker::kSecond;
  return Marker::kNone;
}

// The current format's layout: the header's flags, an entry (of 24 bytes, after the 48 of the
// header) and its fields: flags, key, value, processor features.
constexpr std::size_t kHeaderFlags = 28;
constexpr std::size_t CacheEntry(std::size_t index) { return 48 + 24 * index; }
constexpr std::size_t kEntryFlags = 0, kEntryHwcap = 16;

template <class T>
void Put(std::string& cache, std::size_t at, T value) {
  std::memcpy(&cache[at], &value, sizeof value);
}

struct CacheCase {
  const char* what;
  const char* format = "new";             // ldconfig's; null: the machine's own cache, unchanged
  void (*change)(std::string& cache) = nullptr;  // of the cache made, whose entries are the first and
                                                 // second marker's, then libqvcacheb's, libqvcachea's
  bool variant = false;                   // CacheLibraries' glibc-hwcaps variant
  bool firstGone = false;                 // the first marker's file removed after the cache is made
  bool noCacheFile = false;               // no /etc/ld.so.cache at all (ChildSetup::withoutSystemCache)
  const char* library = QV_CACHE_USER;    // the library loaded, which needs:
  bool noDefaultLibraries = false;        // a copy of it with DF_1_NODEFLIB
  const char* needs = "libqvcachemarker.so.1";
  const char* failingCall = nullptr;      // a call of qvhost's about the cache that fails (failing_calls.cpp)
  const char* error = nullptr;
  Marker loads = Marker::kNone;           // the marker qvhost loads
  bool asTheSystemLoader = true;          // and the system loader loads the same, or nothing as well
  // The system loader would read past the end of the cache: qvhost is started with the system's
  // directories on LD_LIBRARY_PATH, where the system loader finds qvhost's own libraries before it
  // reads the cache.
  bool pastTheEnd = false;
  int code = 2;
  const char* says = "";                  // in qvhost's message; {dir} is the case's directory
};

void PrintTo(const CacheCase& c, std::ostream* os) { *os << c.what; }

constexpr char kNoFactory[] = "no factory of model INLETMIXER";
constexpr char kNotInCache[] = "its dependency libqvcachemarker.so.1: cannot open shared object file: there is none on its "
                               "search path, nor among the system's libraries (the system loader's cache)";
constexpr char kNoCache[] = "its dependency libqvcachemarker.so.1: cannot open shared object file: there is none on its "
                            "search path, nor among the system's libraries: the system loader's cache /etc/ld.so.cache "
                            "does not exist";

const CacheCase kCacheCases[] = {
    {.what = "the current format", .loads = Marker::kFirst, .says = kNoFactory},
    {.what = "the old format", .format = "old", .loads = Marker::kFirst, .says = kNoFactory},
    {.what = "the old format with the current one after it", .format = "compat", .loads = Marker::kFirst, .says = kNoFactory},
    {.what = "the first entry's file gone", .firstGone = true,
     .says = "its dependency libqvcachemarker.so.1: the system loader's cache names {dir}/first/libqvcachemarker.so.1 for "
             "it, which cannot be opened (No such file or directory): the system loader would pass over the cache, and would "
             "look for it in its default directories, which this loader does not search"},
    {.what = "the first entry's file gone from a cache of the old format", .format = "old", .firstGone = true,
     .says = "names {dir}/first/libqvcachemarker.so.1 for it, which cannot be opened"},
    {.what = "a header of the other byte order", .change = [](std::string& c) { c[kHeaderFlags] = 3; }, .says = kNotInCache},
    {.what = "a header of no byte order, its other bits set", .change = [](std::string& c) { c[kHeaderFlags] = 0x40; },
     .says = kNotInCache},
    {.what = "a header of this byte order, its other bits set", .change = [](std::string& c) { c[kHeaderFlags] = 0x42; },
     .loads = Marker::kFirst, .says = kNoFactory},
    {.what = "the first entry of another kind of library",
     .change = [](std::string& c) { Put<std::int32_t>(c, CacheEntry(0) + kEntryFlags, 0x0001); }, .loads = Marker::kSecond,
     .says = kNoFactory},
    // The binary search meets libqvcachea and libqvcacheb only, which sort below the name.
    {.what = "keys out of their order",
     .change = [](std::string& c) { c.replace(CacheEntry(0), 96, c.substr(CacheEntry(2), 48) + c.substr(CacheEntry(0), 48)); },
     .says = kNotInCache},
    {.what = "the first entry for a feature x86-64 never has",
     .change = [](std::string& c) { Put<std::uint64_t>(c, CacheEntry(0) + kEntryHwcap, 1); }, .loads = Marker::kSecond,
     .says = kNoFactory},
    {.what = "the first entry for the 64-bit instructions",
     .change = [](std::string& c) { Put<std::uint64_t>(c, CacheEntry(0) + kEntryHwcap, 2); }, .loads = Marker::kFirst,
     .says = kNoFactory},
    {.what = "the first entry for a platform x86-64 never is",
     .change = [](std::string& c) { Put<std::uint64_t>(c, CacheEntry(0) + kEntryHwcap, std::uint64_t{1} << 48); },
     .loads = Marker::kSecond, .says = kNoFactory},
    {.what = "the first entry for a glibc-hwcaps subdirectory the cache does not name",
     .change = [](std::string& c) { Put<std::uint64_t>(c, CacheEntry(0) + kEntryHwcap, std::uint64_t{1} << 62); },
     .loads = Marker::kSecond, .says = kNoFactory},
    // On an x86-64 processor of another maker's, or of Intel's without AVX-512, the system loader
    // passes over the entry.
    {.what = "the first entry for AVX-512",
     .change = [](std::string& c) { Put<std::uint64_t>(c, CacheEntry(0) + kEntryHwcap, std::uint64_t{1} << 2); },
     .asTheSystemLoader = false,
     .says = "cannot tell which file the system loader takes from its cache /etc/ld.so.cache: the entry the system loader "
             "would take first is for processor features (hwcap 0x4), which it takes or passes over by this "
             "processor's features"},
    {.what = "the first entry for a platform of some processors",
     .change = [](std::string& c) { Put<std::uint64_t>(c, CacheEntry(0) + kEntryHwcap, std::uint64_t{1} << 50); },
     .asTheSystemLoader = false,
     .says = "cannot tell which file the system loader takes from its cache /etc/ld.so.cache: the entry the system loader "
             "would take first is for processor features (hwcap 0x4000000000000), which it takes or passes over by this "
             "processor's features"},
    {.what = "a variant for a glibc-hwcaps subdirectory", .variant = true, .asTheSystemLoader = false,
     .says = "cannot tell which file the system loader takes from its cache /etc/ld.so.cache: the cache has a variant of "
             "it for a glibc-hwcaps subdirectory (x86-64-v2), among which the system loader chooses by this processor's "
             "level and features, which this loader does not"},
    {.what = "more entries in the current part of a compat cache than the file holds", .format = "compat",
     .change = [](std::string& c) { Put<std::uint32_t>(c, c.find("glibc-ld.so.cache1.1") + 20, 0x100000); },
     .asTheSystemLoader = false, .pastTheEnd = true, .says = "lies past the end of the file, where the system loader would read past the end of the file"},
    {.what = "a cache that cannot be read", .failingCall = "pread", .error = "EIO", .asTheSystemLoader = false,
     .says = "its dependency libqvcachemarker.so.1: cannot read the system loader's cache /etc/ld.so.cache: Input/output error"},
    {.what = "a cache that cannot be opened for want of memory", .failingCall = "open", .error = "ENOMEM",
     .asTheSystemLoader = false, .code = 1, .says = "cannot read the system loader's cache /etc/ld.so.cache: Cannot allocate memory"},
    {.what = "an empty cache", .change = [](std::string& c) { c.clear(); }, .says = kNotInCache},
    {.what = "no cache", .failingCall = "open", .error = "ENOENT", .asTheSystemLoader = false, .says = kNoCache},
    {.what = "a cache that may not be opened", .failingCall = "open", .error = "EACCES", .asTheSystemLoader = false,
     .says = "its dependency libqvcachemarker.so.1: cannot read the system loader's cache /etc/ld.so.cache: Permission "
             "denied"},
    // The system loader, without a cache, finds the library in its default directories.
    {.what = "no cache file, for a library of the system's directories", .format = nullptr, .noCacheFile = true,
     .library = QV_SYSTEM_DEPENDENCY, .needs = "libutil.so.1", .asTheSystemLoader = false,
     .says = "its dependency libutil.so.1: cannot open shared object file: there is none on its search path, nor among "
             "the system's libraries: the system loader's cache /etc/ld.so.cache does not exist"},
    {.what = "a library with DF_1_NODEFLIB needing one of the system's directories", .format = nullptr,
     .library = QV_CACHE_NODEFLIB, .noDefaultLibraries = true, .needs = "libutil.so.1",
     .says = "libutil.so.1 for it, in the system's directories, which the system loader takes nothing from for a library "
             "with DF_1_NODEFLIB"},
};

class LoaderCacheTest : public ::testing::TestWithParam<CacheCase> {};

// qvhost takes from a private cache bound over /etc/ld.so.cache the file that the system loader
// takes (ld.so --list of the same library), or refuses saying why; a cache it cannot read is
// reported as such, not as one without the name.
TEST_P(LoaderCacheTest, TakesTheSystemLoadersFileOrSaysWhyNot) {
  const CacheCase& c = GetParam();
  const ScratchDirectory scratch("qv_cache_");
  const fs::path dir = fs::canonical(scratch.path());
  const CacheLibraries libraries(dir, c.variant);
  std::string cache = "/etc/ld.so.cache";
  if (c.format) {
    std::string bytes;
    ASSERT_NO_FATAL_FAILURE(libraries.Make(c.format, bytes));
    if (c.change) c.change(bytes);
    cache = (dir / "cache").string();
    std::ofstream(cache, std::ios::binary) << bytes;
  }
  if (c.firstGone) fs::remove(dir / "first/libqvcachemarker.so.1");
  std::string library = c.library;
  if (c.noDefaultLibraries) {
    library = (dir / "library.so").string();
    std::ifstream in(c.library, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Elf64_Dyn now{DT_FLAGS_1, {DF_1_NOW}}, both{DT_FLAGS_1, {DF_1_NOW | DF_1_NODEFLIB}};
    const std::size_t at = bytes.find(std::string(reinterpret_cast<const char*>(&now), sizeof now));
    ASSERT_NE(at, std::string::npos) << c.library << " has no DT_FLAGS_1 of DF_1_NOW alone";
    bytes.replace(at, sizeof both, reinterpret_cast<const char*>(&both), sizeof both);
    std::ofstream(library, std::ios::binary) << bytes;
  }
  ChildSetup probe;
  probe.systemCache = "/etc/ld.so.cache";
  const ChildRun bound = RunQvhost({}, probe, "/bin/true");
  ASSERT_EQ(bound.code, 0) << "a cache cannot be bound over /etc/ld.so.cache in a mount namespace of the child's own "
                              "(ChildSetup::systemCache)";
  const std::vector<std::string> args = {"describe", "INLETMIXER", "--library", library};
  ChildRun run;
  if (c.failingCall) {
    ChildSetup setup;
    setup.environment = Preloading(QV_FAILING_CALLS);
    setup.environment.insert(setup.environment.end(), {std::string("QV_FAIL_CALL=") + c.failingCall,
                                                       std::string("QV_FAIL_ERRNO=") + c.error, "QV_FAIL_FILE=/etc/ld.so.cache"});
    run = RunQvhost(args, setup);
  } else {
    ChildSetup setup;
    if (c.pastTheEnd) setup.environment = {"LD_LIBRARY_PATH=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu"};
    setup.systemCache = c.noCacheFile ? "" : cache;
    setup.withoutSystemCache = c.noCacheFile;
    run = RunQvhost(args, setup);
    if (c.noCacheFile && !run.signalled && run.code == kNoMountNamespace)
      GTEST_SKIP() << "no mount namespace with an overlay of /etc can be had here, in which qvhost would have no "
                      "/etc/ld.so.cache";
  }
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_NE(run.err.find(Replaced(c.says, "{dir}", dir.string())), std::string::npos) << run.err;
  EXPECT_EQ(RanMarker(run), c.loads) << run.err;
  if (c.asTheSystemLoader) {
    ChildSetup setup;
    setup.systemCache = c.noCacheFile ? "" : cache;
    setup.withoutSystemCache = c.noCacheFile;
    const ChildRun listed = RunQvhost({"--list", library}, setup, Interpreter(QVHOST));
    EXPECT_FALSE(listed.signalled) << listed.code;
    EXPECT_EQ(ListedMarker(listed, c.needs), c.loads) << listed.out << listed.err;
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, LoaderCacheTest, ::testing::ValuesIn(kCacheCases),
                         [](const ::testing::TestParamInfo<CacheCase>& i) { return CaseName(i.param.what); });

// ---- The search for a library's dependencies -----------------------------------------------------

// What a case's directory holds: m/Tarvo3.so, a copy of the model library that needs its dependency
// as libKelmodX380_1.so (which qvhost does not load as it starts) along the build's run path, where
// there is none; that dependency where the system loader takes it (deps/libKelmodX380_1.so unless a
// row says otherwise); and the marker library under its name in each other place a row's search
// may lead to: deps, others and a row's variant, a subdirectory of deps. The marker, which has no
// soname, is refused once taken, naming its file.
enum class Needing {
  kModel,                    // m/Tarvo3.so
  kModelBesideIts,           // m/Tarvo3.so with the run path $ORIGIN, its dependency beside it
  kModelAlongDollars,        // m/Tarvo3.so with the run path $ORIGIN/kDollars, the directory of that very name holding
                             // its dependency: no "$" there starts a token that the system loader replaces
  kSystemsDependency,        // a library that needs libutil.so.1, which the system loader's cache has
  kLeaderOfAChain,           // m/libqvchainleader.so (DT_RPATH $ORIGIN/r), which needs m/r/libqvchainmiddle.so, which
                             // needs libqvchainend.so.1: in m/r (its run-path marker) and in chain (its library-path one)
};

// A directory's name with a "$" before a name that is no token of a run path, before one that only
// begins like one, before one whose brace is not closed, and at its end.
constexpr char kDollars[] = "x$HOME$ORIGINAL${ORIGIN$";

struct SearchCase {
  const char* what;
  Needing library = Needing::kModel;
  const char* variant = nullptr;            // the subdirectory of deps holding the marker as libKelmodX380_1.so
  const char* libraryPath = "deps";         // the directory LD_LIBRARY_PATH names, {built} the build's lib; or null
  std::vector<std::string> loaderOptions = {};  // qvhost started through the system loader with these; {dir} the case's
  int code = 0;
  const char* says = "";                    // in qvhost's message; {dir} the case's directory
  const char* needs = "libKelmodX380_1.so";
  // The file the system loader takes for it where a program opens the library with dlopen, which
  // qvhost takes too; "not found" for none; null where qvhost refuses as the system loader's
  // choice depends on the processor, or as it would look in its default directories.
  const char* listed = "{dir}/deps/libKelmodX380_1.so";
  // What qvhost says instead on a processor of Intel's, for which the C library may take a platform
  // of its own (haswell, xeon_phi) in place of the kernel's, and which file the system loader takes
  // then depends on the processor; null where that is no different.
  const char* onIntel = nullptr;
};

// The model library's dependency's place under the case's directory, where the system loader takes it.
fs::path DependencyPlace(const SearchCase& c) {
  const std::string listed = c.listed ? c.listed : "";
  return listed.rfind("{dir}/", 0) == 0 ? listed.substr(6) : "deps/libKelmodX380_1.so";
}

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.what; }

const SearchCase kSearchCases[] = {
    {.what = "directly in a directory of the library path"},
    // The subdirectories the system loader looks in first.
    {.what = "a variant in a glibc-hwcaps subdirectory for a level of processors", .variant = "glibc-hwcaps/x86-64-v2",
     .code = 2,
     .says = "its dependency libKelmodX380_1.so: cannot tell which file the system loader takes: "
             "{dir}/deps/glibc-hwcaps/x86-64-v2 holds a variant of it, which the system loader takes or passes over by "
             "this processor's level and features",
     .listed = nullptr},
    {.what = "a variant in a glibc-hwcaps subdirectory of a name no processor has", .variant = "glibc-hwcaps/x86-64-v9"},
    {.what = "a variant in tls", .variant = "tls", .listed = "{dir}/deps/tls/libKelmodX380_1.so"},
    {.what = "a variant in tls/x86_64", .variant = "tls/x86_64", .listed = "{dir}/deps/tls/x86_64/libKelmodX380_1.so"},
    {.what = "a variant in x86_64", .variant = "x86_64", .listed = "{dir}/deps/x86_64/libKelmodX380_1.so"},
    {.what = "a variant in a glibc-hwcaps subdirectory for a higher level of processors",
     .variant = "glibc-hwcaps/x86-64-v3", .code = 2,
     .says = "cannot tell which file the system loader takes: {dir}/deps/glibc-hwcaps/x86-64-v3 holds a variant of it",
     .listed = nullptr},
    {.what = "a variant in a glibc-hwcaps subdirectory for the highest level of processors",
     .variant = "glibc-hwcaps/x86-64-v4", .code = 2,
     .says = "cannot tell which file the system loader takes: {dir}/deps/glibc-hwcaps/x86-64-v4 holds a variant of it",
     .listed = nullptr},
    // The feature bit x86_64 with the platform x86_64.
    {.what = "a variant in x86_64/x86_64", .variant = "x86_64/x86_64",
     .listed = "{dir}/deps/x86_64/x86_64/libKelmodX380_1.so",
     .onIntel = "its dependency libKelmodX380_1.so: cannot tell which file the system loader takes: "
                "{dir}/deps/x86_64/x86_64 holds a variant of it"},
    // What a system loader run as a command is told.
    {.what = "through the system loader told the library path, in place of the environment's",
     .libraryPath = "others", .loaderOptions = {"--library-path", "{dir}/deps"}},
    {.what = "through the system loader told the name to give the program, then the library path",
     .libraryPath = "others", .loaderOptions = {"--argv0", "qvhost", "--library-path", "{dir}/deps"}},
    {.what = "through the system loader told a glibc-hwcaps subdirectory to look in first",
     .variant = "glibc-hwcaps/mine", .loaderOptions = {"--glibc-hwcaps-prepend", "mine"},
     .listed = "{dir}/deps/glibc-hwcaps/mine/libKelmodX380_1.so"},
    // The library path names the build's lib directory, where the system loader finds the framework,
    // which qvhost has loaded, for the program that opens the library.
    {.what = "through the system loader told to pass over the model library's run path",
     .library = Needing::kModelBesideIts, .libraryPath = "{built}", .loaderOptions = {"--inhibit-rpath", "{dir}/m/Tarvo3.so"},
     .code = 2, .says = "its dependency libKelmodX380_1.so: cannot open shared object file: there is none in ",
     .listed = "not found"},
    {.what = "through the system loader told to pass over its cache", .library = Needing::kSystemsDependency,
     .libraryPath = nullptr, .loaderOptions = {"--inhibit-cache"}, .code = 2,
     .says = "its dependency libutil.so.1: cannot open shared object file: there is none on its search path, and the "
             "system loader, started with --inhibit-cache, would look for it in its default directories, which this "
             "loader does not search",
     .needs = "libutil.so.1", .listed = nullptr},
    {.what = "along a run path whose dollar signs start no token", .library = Needing::kModelAlongDollars,
     .libraryPath = nullptr, .listed = "{dir}/m/x$HOME$ORIGINAL${ORIGIN$/libKelmodX380_1.so"},
    // The run paths of the libraries that led to a library's loading.
    {.what = "along the run path of the library that needs the one that needs it", .library = Needing::kLeaderOfAChain,
     .libraryPath = "chain", .code = 2, .says = "the run-path chain marker's constructor ran", .needs = "libqvchainend.so.1",
     .listed = "{dir}/m/r/libqvchainend.so.1"},
};

class DependencySearchTest : public ::testing::TestWithParam<SearchCase> {};

// Whether the processor is one of Intel's, by its maker's name (cpuid leaf 0).
bool IntelProcessor() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return false;
  char maker[12];
  std::memcpy(maker, &ebx, 4);
  std::memcpy(maker + 4, &edx, 4);
  std::memcpy(maker + 8, &ecx, 4);
  return std::string(maker, sizeof maker) == "GenuineIntel";
}

// qvhost takes for a library's dependency the file the system loader takes for it, searching as it
// searches, started directly or through the system loader with options that change its search, or
// refuses, saying why, where it cannot know which file that is.
TEST_P(DependencySearchTest, TakesTheSystemLoadersFileOrSaysWhyNot) {
  const SearchCase& c = GetParam();
  const ScratchDirectory scratch("qv_search_");
  const fs::path dir = fs::canonical(scratch.path()), m = dir / "m", deps = dir / "deps";
  const fs::path built = fs::path(QV_MODEL_LIBRARY).parent_path();
  for (const fs::path& d : {m, deps, dir / "others", dir / "chain", m / "r"}) fs::create_directories(d);
  CopyRenamingDependency(built / "Tarvo3.so", m / "Tarvo3.so");
  if (c.variant) fs::create_directories(deps / c.variant);
  for (const fs::path& place : {fs::path("deps"), fs::path("others"), "deps" / fs::path(c.variant ? c.variant : "")}) {
    const fs::path file = dir / place / "libKelmodX380_1.so";
    if (place / "libKelmodX380_1.so" == DependencyPlace(c))
      CopyRenamingDependency(built / "libKelmoda380_1.so", file);
    else if (!fs::exists(file))
      fs::copy_file(QV_MARKER_LIBRARY, file);
  }
  std::string library = (m / "Tarvo3.so").string();
  switch (c.library) {
    case Needing::kModel: break;
    case Needing::kModelBesideIts:
      SetRunPath(m / "Tarvo3.so", "$ORIGIN");
      CopyRenamingDependency(built / "libKelmoda380_1.so", m / "libKelmodX380_1.so");
      break;
    case Needing::kModelAlongDollars:
      SetRunPath(m / "Tarvo3.so", std::string("$ORIGIN/") + kDollars);
      fs::create_directories(m / kDollars);
      CopyRenamingDependency(built / "libKelmoda380_1.so", m / kDollars / "libKelmodX380_1.so");
      break;
    case Needing::kSystemsDependency: library = QV_SYSTEM_DEPENDENCY; break;
    case Needing::kLeaderOfAChain:
      library = (m / "libqvchainleader.so").string();
      fs::copy_file(QV_CHAIN_LEADER, library);
      SetRunPath(library, "$ORIGIN/r");
      fs::copy_file(QV_CHAIN_MIDDLE, m / "r" / "libqvchainmiddle.so");
      SetRunPath(m / "r" / "libqvchainmiddle.so", "");
      fs::copy_file(QV_CHAIN_END_RUN, m / "r" / "libqvchainend.so.1");
      fs::copy_file(QV_CHAIN_END_LIBRARY, dir / "chain" / "libqvchainend.so.1");
      break;
  }
  if (HasFatalFailure()) return;
  ChildSetup setup;
  if (c.libraryPath) setup.environment = {"LD_LIBRARY_PATH=" + (dir / Replaced(c.libraryPath, "{built}", built.string())).string()};
  std::vector<std::string> options;
  for (const std::string& option : c.loaderOptions) options.push_back(Replaced(option, "{dir}", dir.string()));
  const std::vector<std::string> args = {"describe", "INLETMIXER", "--library", library};
  const ChildRun run = options.empty() ? RunQvhost(args, setup)
                                       : RunQvhost(Joined(Joined(options, {QVHOST}), args), setup, Interpreter(QVHOST));
  const bool onIntel = c.onIntel && IntelProcessor();
  const int code = onIntel ? 2 : c.code;
  const char* listed = onIntel ? nullptr : c.listed;
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, code) << run.err;
  if (code == 0) {
    EXPECT_EQ(run.out, RunQvhost({"describe", "INLETMIXER"}).out);
  } else {
    EXPECT_NE(run.err.find(Replaced(onIntel ? c.onIntel : c.says, "{dir}", dir.string())), std::string::npos) << run.err;
  }
  EXPECT_EQ(run.err.find("the marker library's constructor ran"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("its soname is libqvconstructormarker.so"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("the library-path chain marker"), std::string::npos) << run.err;
  if (listed) {
    const ChildRun loaded = RunQvhost(Joined(options, {QV_DLOPEN_LISTING, library}), setup, Interpreter(QVHOST));
    EXPECT_FALSE(loaded.signalled) << loaded.code;
    EXPECT_EQ(Loaded(loaded, c.needs), Replaced(listed, "{dir}", dir.string())) << loaded.out << loaded.err;
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, DependencySearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const ::testing::TestParamInfo<SearchCase>& i) { return CaseName(i.param.what); });

// ---- The run paths of the libraries that led to a library's loading ---------------------------

// A chain of libraries in a case's directory m: libqvchaintop.so, which qvhost is given, needs
// libqvchainleader.so, which needs libqvchainmiddle.so, which needs libqvchainend.so.1. Each has
// the DT_RPATH a row gives it, or none; the top one's leads to the others through $ORIGIN. Of
// libqvchainend.so.1, the run-path chain marker lies where the system loader takes it, and the
// library-path one in every other directory a row's run paths name (m/t, m/l, m/i and the program's
// b/p) and in chain, which LD_LIBRARY_PATH names.
struct ChainCase {
  const char* what;
  const char* top = "$ORIGIN";
  const char* leader = "";
  const char* middle = "";
  bool leaderRunPath = false;  // the leader has a DT_RUNPATH of the text of its DT_RPATH as well
  // Where set, qvhost and the program that lists the system loader's choice are copies in b, beside
  // a copy of the framework, with this DT_RPATH in the place of their DT_RUNPATH.
  const char* program = nullptr;
  std::vector<std::string> loaderOptions = {};  // qvhost started through the system loader with these; {dir} the case's
  const char* taken = "m/t";                    // the directory of the file the system loader takes
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.what; }

const ChainCase kChainCases[] = {
    // The system loader passes over the DT_RPATH of a library with a DT_RUNPATH, and goes on along
    // the chain.
    {.what = "past a library that led to its loading with a DT_RUNPATH beside its DT_RPATH, along the one above",
     .top = "$ORIGIN:$ORIGIN/t", .leader = "$ORIGIN:$ORIGIN/l", .leaderRunPath = true},
    // Nearest first: the library that needs it, the one that led to its loading, and so on up, and
    // the program last.
    {.what = "along the run path of the library that needs it before that of the one that led to its loading",
     .top = "$ORIGIN:$ORIGIN/t", .leader = "$ORIGIN/l", .middle = "$ORIGIN/i", .taken = "m/i"},
    {.what = "along the run path of the library that led to its loading before that of the one above",
     .top = "$ORIGIN:$ORIGIN/t", .leader = "$ORIGIN/l", .taken = "m/l"},
    {.what = "along the run path of a library of the chain before the program's", .top = "$ORIGIN:$ORIGIN/t",
     .program = "$ORIGIN:$ORIGIN/p"},
    {.what = "along the program's run path after the chain's", .program = "$ORIGIN:$ORIGIN/p", .taken = "b/p"},
    // --inhibit-rpath names objects as the system loader names them: by the paths they were opened
    // by, the dependencies' made of their run paths' directories.
    {.what = "through the system loader told to pass over the run path of the library that needs it",
     .leader = "$ORIGIN/l", .middle = "$ORIGIN/i", .loaderOptions = {"--inhibit-rpath", "{dir}/m/libqvchainmiddle.so"},
     .taken = "m/l"},
    {.what = "through the system loader told to pass over the run path of the library that led to its loading",
     .top = "$ORIGIN:$ORIGIN/t", .leader = "$ORIGIN/l",
     .loaderOptions = {"--inhibit-rpath", "{dir}/m/libqvchainleader.so"}},
    // Whole names only.
    {.what = "through the system loader told to pass over the run path of a name that begins that of the library",
     .leader = "$ORIGIN/l", .middle = "$ORIGIN/i", .loaderOptions = {"--inhibit-rpath", "{dir}/m/libqvchainmiddle"},
     .taken = "m/i"},
    {.what = "through the system loader told to pass over the run path of a name that the library's begins",
     .leader = "$ORIGIN/l", .middle = "$ORIGIN/i",
     .loaderOptions = {"--inhibit-rpath", "{dir}/m/libqvchainmiddle.so.1"}, .taken = "m/i"},
};

class RunPathChainTest : public ::testing::TestWithParam<ChainCase> {};

// qvhost takes for the library at the chain's end the file the system loader takes, along the
// DT_RPATHs of the libraries of the chain in its order, then the program's.
TEST_P(RunPathChainTest, TakesTheSystemLoadersFile) {
  const ChainCase& c = GetParam();
  const ScratchDirectory scratch("qv_chain_");
  const fs::path dir = fs::canonical(scratch.path()), m = dir / "m", b = dir / "b";
  for (const std::string place : {"m/t", "m/l", "m/i", "b/p", "chain"}) {
    fs::create_directories(dir / place);
    fs::copy_file(place == c.taken ? QV_CHAIN_END_RUN : QV_CHAIN_END_LIBRARY, dir / place / "libqvchainend.so.1");
  }
  for (const auto& [built, runPath] : {std::pair{QV_CHAIN_TOP, c.top}, std::pair{QV_CHAIN_LEADER, c.leader},
                                       std::pair{QV_CHAIN_MIDDLE, c.middle}}) {
    fs::copy_file(built, m / fs::path(built).filename());
    SetRunPath(m / fs::path(built).filename(), runPath);
  }
  if (c.leaderRunPath) AddRunPath(m / "libqvchainleader.so");
  std::string host = QVHOST, listing = QV_DLOPEN_LISTING;
  if (c.program) {
    // The libraries the programs need from the build, the base model library among them where a
    // build links qvhost with it.
    for (const char* name : {"libqormexp.so", "libKelmoda380_1.so"})
      fs::copy_file(fs::path(QV_MODEL_LIBRARY).parent_path() / name, b / name);
    for (std::string* program : {&host, &listing}) {
      const fs::path copy = b / fs::path(*program).filename();
      fs::copy_file(*program, copy);
      SetRunPath(copy, c.program, DT_RPATH);
      *program = copy.string();
    }
  }
  if (HasFatalFailure()) return;
  ChildSetup setup;
  setup.environment = {"LD_LIBRARY_PATH=" + (dir / "chain").string()};
  std::vector<std::string> options;
  for (const std::string& option : c.loaderOptions) options.push_back(Replaced(option, "{dir}", dir.string()));
  const std::string library = (m / "libqvchaintop.so").string();
  const std::vector<std::string> args = {"describe", "INLETMIXER", "--library", library};
  const ChildRun run = options.empty() ? RunQvhost(args, setup, host)
                                       : RunQvhost(Joined(Joined(options, {host}), args), setup, Interpreter(QVHOST));
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, 2) << run.err;
  EXPECT_NE(run.err.find("the run-path chain marker's constructor ran"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("the library-path chain marker"), std::string::npos) << run.err;
  const ChildRun loaded = RunQvhost(Joined(options, {listing, library}), setup, Interpreter(QVHOST));
  EXPECT_FALSE(loaded.signalled) << loaded.code;
  EXPECT_EQ(Loaded(loaded, "libqvchainend.so.1"), (dir / c.taken / "libqvchainend.so.1").string())
      << loaded.out << loaded.err;
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, RunPathChainTest, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& i) { return CaseName(i.param.what); });

// ---- Huge files ------------------------------------------------------------------------------

constexpr std::uintmax_t kGigabyte = std::uintmax_t{1} << 30;

// A gigabyte of zeros is refused at its ELF header, and a sound library padded to a gigabyte (both
// sparse files) is read as far as its headers name and loads, given as the model library or found
// on the routine path: nothing copies the gigabyte first, which took 16 s. The copy a reader of the
// padded library's sections gets holds the library's own bytes.
TEST(LibraryPlacesTest, OfAHugeFileNoMoreIsReadThanItsHeadersName) {
  const ScratchDirectory scratch("qv_huge_");
  const fs::path zeros = scratch.path() / "zeros", padded = scratch.path() / "padded";
  fs::create_directories(zeros);
  fs::create_directories(padded);
  const std::string routines = fs::path(QV_MODEL_LIBRARY).parent_path().string();
  for (const char* name : {"Tarvo3.so", "libQuillet.so"}) {
    std::ofstream(zeros / name, std::ios::binary).close();
    fs::resize_file(zeros / name, kGigabyte);
    fs::copy_file(routines + "/" + name, padded / name);
    fs::resize_file(padded / name, kGigabyte);
  }
  struct HugeCase {
    const char* what;
    std::vector<std::string> args;
    std::string routinePath;  // empty: none
    int code;
    std::string says;
  };
  const HugeCase cases[] = {
      {"zeros as the model library", {"data", "--library", (zeros / "Tarvo3.so").string()}, "", 2, ": not a 64-bit ELF file"},
      {"zeros read for resources", {"resources", "--library", (zeros / "Tarvo3.so").string()}, "", 2, ": not a 64-bit ELF file"},
      {"zeros on the routine path", kRoutineJob, zeros.string(), 1,
       "cannot load " + (zeros / "libQuillet.so").string() + ": not a 64-bit ELF file"},
      {"the padded model library", {"describe", "INLETMIXER", "--library", (padded / "Tarvo3.so").string()}, "", 0, ""},
      {"the padded model library read for resources", {"resources", "--library", (padded / "Tarvo3.so").string()}, "", 0, ""},
      {"the padded routine library", kRoutineJob, padded.string(), 0, ""},
  };
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ChildSetup setup;
    if (!c.routinePath.empty()) setup.environment.push_back("QV_ROUTINE_PATH=" + c.routinePath);
    const ChildRun run = RunQvhost(c.args, setup);
    EXPECT_FALSE(run.signalled) << run.code;
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    if (c.code == 0) {
      std::vector<std::string> whole = c.args;
      if (c.routinePath.empty()) whole.erase(whole.end() - 2, whole.end());
      EXPECT_EQ(run.out, RunQvhost(whole).out);
    }
  }
  std::string why;
  const int copy = qv::ReadSealedCopy(qv::LibraryPlace::OfPath((padded / "Tarvo3.so").string()), why);
  ASSERT_GE(copy, 0) << why;
  struct stat st {};
  EXPECT_EQ(fstat(copy, &st), 0);
  EXPECT_EQ(static_cast<std::uintmax_t>(st.st_size), fs::file_size(QV_MODEL_LIBRARY));
  close(copy);
  EXPECT_EQ(qv::ReadSealedCopy(qv::LibraryPlace::OfPath((zeros / "Tarvo3.so").string()), why), -1);
  EXPECT_EQ(why, "not a 64-bit ELF file");
}

// ---- A library loaded again ------------------------------------------------------------------

// What is done to a library file in place (its device and inode stay) after the process loaded it:
// its bytes written again, of another length or the same, with its modification time then put back,
// as cp -p over it leaves it; or its mode set again. Each moves its change time.
struct LoadedAgainCase {
  const char* what;
  void (*change)(const fs::path& file, const struct stat& loaded);  // null: nothing
};

void PrintTo(const LoadedAgainCase& c, std::ostream* os) { *os << c.what; }

// The file at path written anew with its bytes and then padding bytes more, its modification time
// then that of loaded.
void RewriteKeepingTime(const fs::path& path, const struct stat& loaded, std::size_t padding) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes << std::string(padding, '\0');
  const timespec times[2] = {{0, UTIME_OMIT}, loaded.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path << ": " << std::strerror(errno);
}

const LoadedAgainCase kLoadedAgainCases[] = {
    {"unchanged", nullptr},
    {"rewritten in place to another size, its modification time put back",
     [](const fs::path& file, const struct stat& loaded) { RewriteKeepingTime(file, loaded, 4096); }},
    {"rewritten in place to the same size, its modification time put back",
     [](const fs::path& file, const struct stat& loaded) { RewriteKeepingTime(file, loaded, 0); }},
    {"its mode set again",
     [](const fs::path& file, const struct stat& loaded) {
       ASSERT_EQ(chmod(file.c_str(), loaded.st_mode & 07777), 0) << file << ": " << std::strerror(errno);
     }},
};

class LoadedAgainTest : public ::testing::TestWithParam<LoadedAgainCase> {};

// A library file loaded before is handed back as it was loaded only while it is the same file in the
// same state; a change since, which may have brought other bytes, has it read, checked and loaded
// anew: another handle.
TEST_P(LoadedAgainTest, IsHandedBackOnlyAsItWasRead) {
  const LoadedAgainCase& c = GetParam();
  const ScratchDirectory scratch("qv_loaded_again_");
  const fs::path file = fs::canonical(scratch.path()) / (CaseName(c.what) + ".so");
  fs::copy_file(QV_MARKER_LIBRARY, file);
  qv::CheckedLibrary first, again;
  ASSERT_EQ(qv::LoadCheckedLibrary(qv::LibraryPlace::OfPath(file.string()), first), "");
  struct stat loaded {}, now {};
  ASSERT_EQ(stat(file.c_str(), &loaded), 0) << std::strerror(errno);
  // Made again until the change time shows it: the clock a file system takes its times from may
  // have moved on by less than its step since the file was written.
  for (bool changed = !c.change; !changed;) {
    c.change(file, loaded);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(stat(file.c_str(), &now), 0) << std::strerror(errno);
    ASSERT_EQ(now.st_ino, loaded.st_ino) << "not changed in place";
    changed = now.st_ctim.tv_sec != loaded.st_ctim.tv_sec || now.st_ctim.tv_nsec != loaded.st_ctim.tv_nsec;
  }
  ASSERT_EQ(qv::LoadCheckedLibrary(qv::LibraryPlace::OfPath(file.string()), again), "");
  if (c.change) {
    EXPECT_NE(again.handle, first.handle);
  } else {
    EXPECT_EQ(again.handle, first.handle);
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, LoadedAgainTest, ::testing::ValuesIn(kLoadedAgainCases),
                         [](const ::testing::TestParamInfo<LoadedAgainCase>& i) { return CaseName(i.param.what); });

// ---- The routine path's directories ----------------------------------------------------------

struct DirectoryCase {
  const char* what;
  // Makes what the routine path names in a directory of the test's; answers the path.
  std::function<std::string(const fs::path&)> make;
  // Run by a user other than the directory's owner: the directory's mode holds for root only as
  // another user (root may list, search and read anything).
  bool otherUser;
  int code;
  const char* says;  // in the message, {path} the routine path; for exit 0 the whole of standard error
};

void PrintTo(const DirectoryCase& c, std::ostream* os) { *os << c.what; }

// A directory of that mode, holding a file of that name (unless null) of that mode, which is no
// library.
std::function<std::string(const fs::path&)> Directory(mode_t mode, const char* file = nullptr, mode_t fileMode = 0644) {
  return [=](const fs::path& scratch) {
    const fs::path dir = scratch / "routines";
    fs::create_directories(dir);
    if (file) {
      std::ofstream(dir / file) << "not a library";
      chmod((dir / file).c_str(), fileMode);
    }
    chmod(dir.c_str(), mode);
    return dir.string();
  };
}

const DirectoryCase kDirectoryCases[] = {
    {"an unlistable directory holding the library", Directory(0111, "libvandrix.so"), true, 1,
     "in library vandrix: cannot load {path}/libvandrix.so: not a 64-bit ELF file"},
    {"an unlistable directory holding the library unreadable", Directory(0111, "libvandrix.so", 0), true, 1,
     "cannot load {path}/libvandrix.so: the file exists but cannot be read: Permission denied"},
    {"an unlistable directory without the library", Directory(0111), true, 0, ""},
    {"an unlistable directory holding the library in another case", Directory(0111, "libVandrix.so"), true, 0, ""},
    {"a directory that can be neither listed nor searched", Directory(0), true, 1,
     "cannot list the directory {path} (Permission denied) nor open libQuillet.so in it by its name: Permission denied"},
    {"a file where a directory is named",
     [](const fs::path& scratch) {
       std::ofstream(scratch / "plain") << "a file";
       return (scratch / "plain").string();
     },
     false, 1, "QV_PROC_NO_LIBRARY: KX77QB_pvtvol in library Quillet: cannot list the directory {path}: Not a directory"},
    {"a directory that does not exist", [](const fs::path& scratch) { return (scratch / "none").string(); }, false, 0,
     "qvhost: warning: QV_ROUTINE_PATH names {path}, which does not exist; passed over\n"},
};

class RoutineDirectoryTest : public ::testing::TestWithParam<DirectoryCase> {};

// A job that calls all three routine libraries, run where a directory's mode counts by a user who
// cannot list the directory (as root the test drops to nobody, user 65534, for the run, which then
// runs a copy of qvhost that nobody can reach). A directory that may not be listed is searched by
// the library's exact file names, as the system loader searches, and the file found there is the
// one loaded (here refused: no library); a failure to open there but "no such file", and any other
// failure to list a directory, stops the job naming the directory. One that does not exist is
// passed over with one warning, however many libraries are looked for. None stands in for another
// in silence.
TEST_P(RoutineDirectoryTest, IsSearchedOrReported) {
  const DirectoryCase& c = GetParam();
  const ScratchDirectory scratch("qv_routine_path_");
  const std::string path = c.make(scratch.path());
  ChildSetup setup;
  std::string qvhost = QVHOST;
  if (c.otherUser) {
    setup.unprivileged = true;
    qvhost = ReachableQvhost(scratch.path() / "host", setup);
  }
  setup.environment.push_back("QV_ROUTINE_PATH=" + path);
  const ChildRun run = RunQvhost(kRoutineJob, setup, qvhost);
  chmod((scratch.path() / "routines").c_str(), 0755);  // for the scratch directory's removal
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, c.code) << run.err;
  const std::string says = Replaced(c.says, "{path}", path);
  if (c.code == 0) {
    EXPECT_EQ(run.err, says);
    EXPECT_EQ(run.out, RunQvhost(kRoutineJob).out);
  } else {
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, RoutineDirectoryTest, ::testing::ValuesIn(kDirectoryCases),
                         [](const ::testing::TestParamInfo<DirectoryCase>& i) { return CaseName(i.param.what); });

// ---- Secure-execution mode -------------------------------------------------------------------

struct SecureCase {
  const char* what;
  std::vector<std::string> args;    // {user} is the user's directory, which holds the marker library
  const char* environment;          // NAME=VALUE, or null; {user} likewise
  int code;
  const char* says;  // in the message; {refused} and {dependency} as kRefused and kDependency give them
  // Run by a hard link in the user's bin directory, beside the user's lib directory, which others
  // may write too, holding the marker library as its Tarvo3.so: where links to files of others
  // may be made (fs.protected_hardlinks 0), the user so chooses the directory of the default
  // library.
  bool linked = false;
  // Places libraries in the copy (its directory given) other than as the build has them: the model
  // library's dependency moved out of the copy's lib directory (the model library finds it along
  // runPath), a routine library beside the framework put in its place; null: none.
  std::function<void(const fs::path& copy)> place = nullptr;
  const char* runPath = "$ORIGIN";
  // Only root can give a file or directory to the user who runs the copy (nobody), another than its
  // owner.
  bool needsRoot = false;
  // NAME:A:B, {copy} the copy's directory: the first time the copy opens a file of the name, the
  // directories A and B are exchanged just before (changing_files.cpp, built into the copy: nothing
  // is preloaded in this mode); null: nothing is.
  const char* atOpen = nullptr;
};

void PrintTo(const SecureCase& c, std::ostream* os) { *os << c.what; }

// Where a row puts the model library's dependency, renamed (CopyRenamingDependency): in d beside
// the copy's lib directory, a directory of that mode, the copy's owner's or the user's who runs the
// copy (usersOwn: nobody's), the file of fileMode; beside d there may be o, a directory that all may
// write, empty or holding the file, to which d then holds a link of the file's name. The names are
// short, as the rows' run paths take the place of the build's, which may be as short as the existing
// tests allow ("$ORIGIN/../lib").
struct Placement {
  mode_t mode = 0755;
  bool usersOwn = false;
  mode_t fileMode = 0755;
  enum class Open { kNone, kEmpty, kHoldsTheFile } open = Open::kNone;
};

std::function<void(const fs::path&)> MovedDependency(const Placement& placement) {
  return [=](const fs::path& copy) {
    const fs::path lib = copy / "lib", deps = copy / "d", open = copy / "o", file = "libKelmodX380_1.so";
    fs::create_directories(deps);
    const fs::path holder = placement.open == Placement::Open::kHoldsTheFile ? open : deps;
    if (placement.open != Placement::Open::kNone) {
      fs::create_directories(open);
      fs::permissions(open, fs::perms::all);
    }
    CopyRenamingDependency(lib / "Tarvo3.so", lib / "Tarvo3.so");
    CopyRenamingDependency(lib / "libKelmoda380_1.so", holder / file);
    if (holder == open) fs::create_symlink("../o" / file, deps / file);
    for (const fs::path& p : {deps, holder / file}) {
      ASSERT_EQ(chmod(p.c_str(), p == deps ? placement.mode : placement.fileMode), 0) << p << ": " << std::strerror(errno);
      ASSERT_TRUE(!placement.usersOwn || chown(p.c_str(), 65534, 65534) == 0) << p << ": " << std::strerror(errno);
    }
  };
}

// Where a row puts a routine library in place of the copy's libvandrix.so beside the framework: the
// marker library, the user's who runs the copy (usersOwn: nobody's) or the owner's of fileMode, or
// named there by a link into o, a directory beside lib that all may write, which holds it.
struct RoutinePlacement {
  bool usersOwn = false;
  mode_t fileMode = 0755;
  bool linkedIntoOpen = false;
};

std::function<void(const fs::path&)> PlacedRoutineLibrary(const RoutinePlacement& placement) {
  return [=](const fs::path& copy) {
    const fs::path named = copy / "lib" / "libvandrix.so", open = copy / "o";
    const fs::path file = placement.linkedIntoOpen ? open / "libvandrix.so" : named;
    fs::remove(named);
    if (placement.linkedIntoOpen) {
      fs::create_directories(open);
      fs::permissions(open, fs::perms::all);
      fs::create_symlink("../o/libvandrix.so", named);
    }
    fs::copy_file(QV_MARKER_LIBRARY, file);
    ASSERT_EQ(chmod(file.c_str(), placement.fileMode), 0) << file << ": " << std::strerror(errno);
    ASSERT_TRUE(!placement.usersOwn || chown(file.c_str(), 65534, 65534) == 0) << file << ": " << std::strerror(errno);
  };
}

// Places for a row whose copy has two directories of the user's choosing exchanged as a file is
// opened: v, which all may write, holds a directory of the owner's, with the file the copy takes,
// and one that all may write, with the marker library under that file's name. Checked and then
// read by its path, the file would be the marker.
//
// The default library: the copy's lib/Tarvo3.so a link to v/x/Tarvo3.so, which x holds with its
// dependency (its run path $ORIGIN), and y the marker.
void LinkedDefaultLibrary(const fs::path& copy) {
  const fs::path lib = copy / "lib", v = copy / "v", x = v / "x", y = v / "y";
  for (const fs::path& d : {x, y}) fs::create_directories(d);
  fs::permissions(v, fs::perms::all);
  fs::permissions(y, fs::perms::all);
  fs::rename(lib / "Tarvo3.so", x / "Tarvo3.so");
  fs::copy_file(lib / "libKelmoda380_1.so", x / "libKelmoda380_1.so");
  fs::create_symlink("../v/x/Tarvo3.so", lib / "Tarvo3.so");
  fs::copy_file(QV_MARKER_LIBRARY, y / "Tarvo3.so");
}

// The model library's dependency, renamed, in v/d (its run path $ORIGIN/../v/d), and the marker
// under its name in v/u.
void ExchangeableDependency(const fs::path& copy) {
  const fs::path lib = copy / "lib", v = copy / "v", d = v / "d", u = v / "u";
  for (const fs::path& dir : {d, u}) fs::create_directories(dir);
  fs::permissions(v, fs::perms::all);
  fs::permissions(u, fs::perms::all);
  CopyRenamingDependency(lib / "Tarvo3.so", lib / "Tarvo3.so");
  CopyRenamingDependency(lib / "libKelmoda380_1.so", d / "libKelmodX380_1.so");
  fs::copy_file(QV_MARKER_LIBRARY, u / "libKelmodX380_1.so");
}

// The model library's dependency, renamed, in R, a directory of the owner's beside the copy's lib
// directory, and named in d, which all may write, by a link tls -> ../R of the user's who runs the
// copy (nobody's): tls is a processor-feature subdirectory, which the search looks in first.
void DependencyThroughASubdirectoryLink(const fs::path& copy) {
  const fs::path lib = copy / "lib", d = copy / "d", r = copy / "R";
  for (const fs::path& dir : {d, r}) fs::create_directories(dir);
  fs::permissions(d, fs::perms::all);
  CopyRenamingDependency(lib / "Tarvo3.so", lib / "Tarvo3.so");
  CopyRenamingDependency(lib / "libKelmoda380_1.so", r / "libKelmodX380_1.so");
  ASSERT_EQ(chmod((r / "libKelmodX380_1.so").c_str(), 0755), 0) << std::strerror(errno);
  fs::create_symlink("../R", d / "tls");
  ASSERT_EQ(lchown((d / "tls").c_str(), 65534, 65534), 0) << std::strerror(errno);
}

// The model library's dependency, renamed, in d/tls/x86_64 beside the copy's lib directory: a
// processor-feature subdirectory of two parts, both the owner's, in d, which all may write.
void DependencyInATwoPartSubdirectory(const fs::path& copy) {
  const fs::path lib = copy / "lib", d = copy / "d", tls = d / "tls", sub = tls / "x86_64";
  fs::create_directories(sub);
  CopyRenamingDependency(lib / "Tarvo3.so", lib / "Tarvo3.so");
  CopyRenamingDependency(lib / "libKelmoda380_1.so", sub / "libKelmodX380_1.so");
  for (const fs::path& p : {tls, sub, sub / "libKelmodX380_1.so"})
    ASSERT_EQ(chmod(p.c_str(), 0755), 0) << p << ": " << std::strerror(errno);
  fs::permissions(d, fs::perms::all);
}

// How a message names a library that secure-execution mode refuses, and the model library's
// dependency as it names it where the dependency lies in deps beside the copy's lib directory.
constexpr char kRefused[] =
    "refused, as the program runs in secure-execution mode (set-user-ID, set-group-ID or with raised capabilities), "
    "where it takes a library only from a directory that root or the owner of the program's file owns and no one "
    "else may write, itself so owned: ";
constexpr char kDependency[] =
    "qvhost: the default library {copy}/lib/Tarvo3.so: its dependency libKelmodX380_1.so "
    "({copy}/lib/../d/libKelmodX380_1.so): ";
constexpr char kRoutineLibrary[] = "returned QV_PROC_NO_LIBRARY: KX77QB_penth_mol_vap in library vandrix: cannot load "
                                   "{copy}/lib/libvandrix.so: ";

const SecureCase kSecureCases[] = {
    {"a routine path the user chose", kRoutineJob, "QV_ROUTINE_PATH={user}", 0,
     "qvhost: warning: QV_ROUTINE_PATH is ignored, as qvhost runs in secure-execution mode (set-user-ID, set-group-ID "
     "or with raised capabilities), where the system loader ignores LD_LIBRARY_PATH: the routine libraries are those "
     "beside the framework\n"},
    {"a model library the user names", {"describe", "INLETMIXER", "--library", "{user}/libQuillet.so"}, nullptr, 2,
     "qvhost: --library {user}/libQuillet.so: refused, as qvhost runs in secure-execution mode (set-user-ID, "
     "set-group-ID or with raised capabilities), where it loads only the Tarvo3.so beside it\n"},
    {"a model library the user names for its resources", {"resources", "--library", "{user}/libQuillet.so"}, nullptr, 2,
     "qvhost: --library {user}/libQuillet.so: refused, as qvhost runs in secure-execution mode"},
    {"the model library's dependency on a library path the user chose", {"describe", "INLETMIXER"},
     "LD_LIBRARY_PATH={user}", 0, ""},
    {"a link in a directory the user chose", {"describe", "INLETMIXER"}, nullptr, 2,
     "qvhost: the default library {user}/lib/Tarvo3.so: {refused}{user}/lib ",
     true},
    {.what = "a dependency through $ORIGIN in a directory that all may write",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 2,
     .says = "{dependency}{refused}{copy}/lib/../d may be written by others\n",
     .place = MovedDependency({.mode = 0777}),
     .runPath = "$ORIGIN/../d"},
    {.what = "a dependency through $ORIGIN in a directory of the user's",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 2,
     .says = "{dependency}{refused}{copy}/lib/../d belongs to user 65534\n",
     .place = MovedDependency({.usersOwn = true}),
     .runPath = "$ORIGIN/../d",
     .needsRoot = true},
    {.what = "a dependency that all may write in a directory of the owner's",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 2,
     .says = "{dependency}{refused}{copy}/lib/../d/libKelmodX380_1.so may be written by others\n",
     .place = MovedDependency({.fileMode = 0777}),
     .runPath = "$ORIGIN/../d"},
    {.what = "a dependency named in a directory of the owner's by a link into a directory that all may write",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 2,
     .says = "{dependency}{refused}{copy}/o may be written by others\n",
     .place = MovedDependency({.open = Placement::Open::kHoldsTheFile}),
     .runPath = "$ORIGIN/../d"},
    {.what = "a dependency through $ORIGIN not at the start of its run path's entry",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 2,
     .says = "qvhost: the default library {copy}/lib/Tarvo3.so: its dependency libKelmodX380_1.so: cannot open shared "
             "object file: there is none on its search path",
     .place = MovedDependency({}),
     .runPath = "/$ORIGIN/../d"},
    {.what = "a dependency through $ORIGIN in a directory of the owner's",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 0,
     .says = "",
     .place = MovedDependency({}),
     .runPath = "$ORIGIN/../d"},
    {.what = "a directory that all may write, without the dependency, before the owner's on the run path",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 0,
     .says = "",
     .place = MovedDependency({.open = Placement::Open::kEmpty}),
     .runPath = "o:$ORIGIN/../d"},
    // Whoever may write the directory that names a processor-feature subdirectory chooses where it
    // leads.
    {.what = "a dependency in a processor-feature subdirectory named by a link in a directory that all may write",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 2,
     .says = "qvhost: the default library {copy}/lib/Tarvo3.so: its dependency libKelmodX380_1.so "
             "({copy}/lib/../d/tls/libKelmodX380_1.so): {refused}{copy}/lib/../d may be written by others\n",
     .place = DependencyThroughASubdirectoryLink,
     .runPath = "$ORIGIN/../d",
     .needsRoot = true},
    {.what = "a dependency in a processor-feature subdirectory of two parts in a directory that all may write",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 2,
     .says = "qvhost: the default library {copy}/lib/Tarvo3.so: its dependency libKelmodX380_1.so "
             "({copy}/lib/../d/tls/x86_64/libKelmodX380_1.so): {refused}{copy}/lib/../d may be written by others\n",
     .place = DependencyInATwoPartSubdirectory,
     .runPath = "$ORIGIN/../d"},
    // The routine libraries beside the framework, which the copy takes in this mode, pass the rule
    // as every library does.
    {.what = "a routine library of the user's beside the framework",
     .args = {"eval", "PROPS_TARVO3"},
     .environment = nullptr,
     .code = 1,
     .says = "{routine}{refused}{copy}/lib/libvandrix.so belongs to user 65534\n",
     .place = PlacedRoutineLibrary({.usersOwn = true}),
     .needsRoot = true},
    {.what = "a routine library that all may write beside the framework",
     .args = {"eval", "PROPS_TARVO3"},
     .environment = nullptr,
     .code = 1,
     .says = "{routine}{refused}{copy}/lib/libvandrix.so may be written by others\n",
     .place = PlacedRoutineLibrary({.fileMode = 0666})},
    {.what = "a routine library that its group may write beside the framework",
     .args = {"eval", "PROPS_TARVO3"},
     .environment = nullptr,
     .code = 1,
     .says = "{routine}{refused}{copy}/lib/libvandrix.so may be written by its group\n",
     .place = PlacedRoutineLibrary({.fileMode = 0775})},
    {.what = "a routine library named beside the framework by a link into a directory that all may write",
     .args = {"eval", "PROPS_TARVO3"},
     .environment = nullptr,
     .code = 1,
     .says = "{routine}{refused}{copy}/o may be written by others\n",
     .place = PlacedRoutineLibrary({.linkedIntoOpen = true})},
    // The file read is the file the rule looked at: directories exchanged between the look and the
    // read bring no other file.
    {.what = "the default library's directory exchanged with the user's as the library is opened",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 0,
     .says = "",
     .place = LinkedDefaultLibrary,
     .atOpen = "Tarvo3.so:{copy}/v/x:{copy}/v/y"},
    {.what = "the dependency's directory exchanged with the user's as the dependency is opened",
     .args = {"describe", "INLETMIXER"},
     .environment = nullptr,
     .code = 0,
     .says = "",
     .place = ExchangeableDependency,
     .runPath = "$ORIGIN/../v/d",
     .atOpen = "libKelmodX380_1.so:{copy}/v/d:{copy}/v/u"},
};

class SecureExecutionTest : public ::testing::TestWithParam<SecureCase> {};

// In secure-execution mode no library comes from a place that the user who starts qvhost chose:
// the routine path is ignored, with a warning, as the system loader ignores LD_LIBRARY_PATH, and
// a library the user names is refused, as is a dependency that the model library's run path leads
// to, or a routine library beside the framework, in a directory or file that others than root or
// the copy's owner may have chosen (the dependency itself, not the marker, so that one wrongly
// taken runs); the libraries beside the copy are loaded, also where a directory is exchanged with
// one of the user's between the look at it and the read. The user's directory holds the marker
// library under every name looked for, whose constructor would say so.
TEST_P(SecureExecutionTest, LoadsNoLibraryTheUserChoseNeedingRootASecondGroupOrAUserNamespace) {
  const SecureCase& c = GetParam();
  if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "only root can give a file or directory to another user";
  const ScratchDirectory scratch("qv_secure_");
  const fs::path root = fs::canonical(scratch.path()), user = root / "user";
  const RaisedCopy copy(root / "copy", c.runPath, c.atOpen ? QV_CHANGING_HOST : QVHOST);
  ASSERT_EQ(copy.why(), "");
  if (c.place) c.place(root / "copy");
  if (HasFatalFailure()) return;
  fs::create_directories(user);
  fs::permissions(user, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  for (const char* name : {"libQuillet.so", "libvandrix.so", "libZelvorm.so", "libKelmoda380_1.so", "Tarvo3.so"})
    fs::copy_file(QV_MARKER_LIBRARY, user / name);
  fs::path link;
  if (c.linked) {
    link = user / "bin" / "qvhost";
    fs::create_directories(user / "bin");
    fs::create_hard_link(copy.program(), link);
    fs::create_directories(user / "lib");
    fs::copy_file(QV_MARKER_LIBRARY, user / "lib" / "Tarvo3.so");
    fs::permissions(user / "lib", fs::perms::all);
    // As root, the directories are those of the user who runs the link, nobody.
    for (const fs::path& p : {user / "bin", user / "lib", user / "lib" / "Tarvo3.so"})
      ASSERT_TRUE(geteuid() != 0 || chown(p.c_str(), 65534, 65534) == 0) << p << ": " << std::strerror(errno);
  }
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(Replaced(a, "{user}", user.string()));
  std::vector<std::string> environment;
  if (c.environment) environment.push_back(Replaced(c.environment, "{user}", user.string()));
  // The directories exchanged, A and B of NAME:A:B, and A's identity, which B has once they are.
  fs::path exchanged[2];
  std::pair<dev_t, ino_t> identity;
  if (c.atOpen) {
    const std::string atOpen = Replaced(c.atOpen, "{copy}", (root / "copy").string());
    environment.push_back("QV_AT_OPEN=" + atOpen);
    const std::size_t first = atOpen.find(':'), second = atOpen.find(':', first + 1);
    exchanged[0] = atOpen.substr(first + 1, second - first - 1);
    exchanged[1] = atOpen.substr(second + 1);
    identity = FileIdentity(exchanged[0]);
  }
  const ChildRun run = copy.Run(args, environment, link);
  if (c.atOpen) {
    EXPECT_EQ(FileIdentity(exchanged[1]), identity) << "not exchanged: " << exchanged[0];
  }
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_EQ(run.err.find("the marker library's constructor ran"), std::string::npos) << run.err;
  if (c.code == 0) {
    EXPECT_EQ(run.err, c.says);
    EXPECT_EQ(run.out, RunQvhost(c.args).out);
  } else {
    const std::string says = Replaced(
        Replaced(Replaced(Replaced(c.says, "{dependency}", kDependency), "{routine}", kRoutineLibrary), "{refused}", kRefused),
        "{copy}", (root / "copy").string());
    EXPECT_NE(run.err.find(Replaced(says, "{user}", user.string())), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(LibraryPlacesTest, SecureExecutionTest, ::testing::ValuesIn(kSecureCases),
                         [](const ::testing::TestParamInfo<SecureCase>& i) { return CaseName(i.param.what); });

}  // namespace
