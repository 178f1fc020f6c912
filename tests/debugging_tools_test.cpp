// Debuggers and profilers on qvhost, which loads the model library, its dependency and the routine
// libraries from sealed copies in memory, each by the name /proc gives its descriptor:
// - gdb, starting qvhost or attached to it, stops in the libraries and names their functions
//   (their source lines where the build has line tables), and ends;
// - the process's maps name each copy after its library's file;
// - in a pid namespace whose /proc is the machine's, qvhost runs as it runs without;
// - gdb names a core's frames in the copies once their symbols are added at their starts, which
//   the core's mappings give;
// - perf names their functions through its build-id cache, and valgrind through the libraries'
//   own files, which qvhost loads under a limit on file size smaller than they are.
// A tool's case is skipped, saying so, where the tool is not installed or cannot run here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "program_path.h"
#include "qormexp/loader/elf_file.h"
#include "scratch_directory.h"
#include "text_lines.h"

namespace {

const std::string kLibraryDirectory = std::filesystem::path(QV_MODEL_LIBRARY).parent_path().string();

// The libraries the routine job loads from copies, as the process's mappings show them: the model
// library, the three routine libraries, and the model library's dependency unless qvhost has loaded
// it from its file as it started (the sanitizer build's does).
std::set<std::string> Copied(const std::string& mappings) {
  std::set<std::string> copied = {"Tarvo3.so", "libQuillet.so", "libvandrix.so", "libZelvorm.so"};
  if (!std::regex_search(mappings, std::regex(R"(/libKelmoda380_1\.so\n)"))) copied.insert("libKelmoda380_1.so");
  return copied;
}

// The process's mappings, as the kernel lists them.
std::string Maps(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(maps), {});
}

// Whether the library's file holds line tables (.debug_line).
bool HasLineTables(const std::string& library) {
  qv::ElfFile file;
  std::vector<Elf64_Shdr> sections;
  if (!file.Open(library) || !file.SectionHeaders(sections) || file.header().e_shstrndx >= sections.size()) return false;
  std::string names;
  const Elf64_Shdr& table = sections[file.header().e_shstrndx];
  if (!file.Read(table.sh_offset, table.sh_size, names)) return false;
  for (const Elf64_Shdr& s : sections)
    if (s.sh_name < names.size() && std::strcmp(names.c_str() + s.sh_name, ".debug_line") == 0) return true;
  return false;
}

// A gdb run in batch mode, without the user's settings or a debug-information server, of the
// commands given, then of the operands.
std::vector<std::string> GdbArgs(const std::vector<std::string>& commands, const std::vector<std::string>& operands) {
  std::vector<std::string> args = {"-nx", "-q", "-batch", "-iex", "set debuginfod enabled off"};
  for (const std::string& c : commands) args.insert(args.end(), {"-ex", c});
  args.insert(args.end(), operands.begin(), operands.end());
  return args;
}

// gdb's time: far beyond a run's, so that only a hang reaches it.
ChildSetup GdbSetup() {
  ChildSetup setup;
  setup.seconds = 180;
  return setup;
}

class GdbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gdb_ = OnPath("gdb");
    if (gdb_.empty()) GTEST_SKIP() << "gdb is not installed";
  }
  ChildRun Gdb(const std::vector<std::string>& commands, const std::vector<std::string>& operands) const {
    return RunQvhost(GdbArgs(commands, operands), GdbSetup(), gdb_);
  }
  std::string gdb_;
};

// Where gdb says it stopped at a breakpoint in function: the source file and line where the library
// has line tables, else the library's name.
struct Stop {
  bool found = false;
  std::string file;  // empty without line tables
};
Stop StoppedIn(const std::string& out, int breakpoint, const std::string& function) {
  const std::regex stop("Breakpoint " + std::to_string(breakpoint) + ", (0x[0-9a-f]+ in )?" + function +
                        R"( \([^\n]*\) (at ([^\n]+):[0-9]+|from [^\n]+)\n)");
  std::smatch m;
  if (!std::regex_search(out, m, stop)) return {};
  return {true, m[3].str()};
}

// Stopped in the model library's factory and in a routine of a routine library, gdb names both,
// with their source files where the libraries have line tables, as the backtrace does; then it
// kills the run and ends.
TEST_F(GdbTest, StopsInTheModelAndRoutineLibrariesOfTheQvhostItStarts) {
  const ChildRun run = Gdb({"set breakpoint pending on", "break PROPS_TARVO3Factory", "break KX77QB_pkvalues", "run",
                            "bt 1", "continue", "bt 2", "kill"},
                           {"--args", QVHOST, "eval", "PROPS_TARVO3"});
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.code, 0) << run.err;
  const struct {
    int breakpoint;
    const char* function;
    const char* library;
    const char* source;  // its source file's path's end, a pattern
  } stops[] = {{1, "PROPS_TARVO3Factory", QV_MODEL_LIBRARY, "/library/factories\\.cpp"},
               {2, "KX77QB_pkvalues", ROUTINE_LIBRARY, "/platform/routines/[a-z_]+\\.cpp"}};
  for (const auto& s : stops) {
    SCOPED_TRACE(s.function);
    const Stop stop = StoppedIn(run.out, s.breakpoint, s.function);
    ASSERT_TRUE(stop.found) << run.out << run.err;
    if (HasLineTables(s.library)) {
      EXPECT_TRUE(std::regex_search(stop.file, std::regex(std::string(s.source) + "$"))) << run.out;
    }
    EXPECT_TRUE(std::regex_search(run.out, std::regex(std::string(R"(\n#0 +(0x[0-9a-f]+ in )?)") + s.function + " ")))
        << run.out;
  }
  // The routine is called from the model library's procedure.
  EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\n#1 +0x[0-9a-f]+ in QV_ProcedureTemplate<)")))
      << run.out;
}

// qvhost running the routine job, blocked writing its output to a pipe that no one reads: the
// process's id, once its output has begun, by when it has loaded every library; killed with the
// object.
class BlockedQvhost {
 public:
  BlockedQvhost() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    fcntl(ends[1], F_SETPIPE_SZ, 4096);  // the output fills it many times over
    reader_ = ends[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::vector<std::string> args = {QVHOST};
    args.insert(args.end(), kRoutineJob.begin(), kRoutineJob.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, QVHOST, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    for (int waited = 0; pid_ > 0 && waited < 120'000; waited += 10) {
      int pending = 0;
      if (ioctl(reader_, FIONREAD, &pending) == 0 && pending > 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "qvhost wrote no output";
  }
  ~BlockedQvhost() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_ >= 0) close(reader_);
  }
  BlockedQvhost(const BlockedQvhost&) = delete;
  BlockedQvhost& operator=(const BlockedQvhost&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int reader_ = -1;
};

// The names of the memory files the mappings name ("/memfd:NAME (deleted)").
std::set<std::string> MappedMemoryFiles(const std::string& mappings) {
  const std::regex memoryFile(R"( /memfd:(.*) \(deleted\)$)");
  std::set<std::string> names;
  std::smatch m;
  for (const std::string& line : Lines(mappings))
    if (std::regex_search(line, m, memoryFile)) names.insert(m[1]);
  return names;
}

// Each copy is named after its library's file in the process's maps; gdb attached to the process
// reads every copy's symbols, by the name each was loaded by, and detaches.
TEST_F(GdbTest, AttachedToARunningQvhostReadsEveryCopysSymbols) {
  int scope = 0;
  if (std::ifstream("/proc/sys/kernel/yama/ptrace_scope") >> scope; scope > 0 && geteuid() != 0)
    GTEST_SKIP() << "the kernel lets a process attach only to its own children (kernel.yama.ptrace_scope " << scope
                 << "), and gdb does not start qvhost here";
  const BlockedQvhost qvhost;
  ASSERT_GT(qvhost.pid(), 0);
  const std::string maps = Maps(qvhost.pid());
  const std::set<std::string> copied = Copied(maps);
  EXPECT_EQ(MappedMemoryFiles(maps), copied) << maps;
  const ChildRun run = Gdb({"info sharedlibrary"}, {"-p", std::to_string(qvhost.pid())});
  ASSERT_FALSE(run.hung);
  EXPECT_EQ(run.code, 0) << run.err;
  const std::regex copy("0x[0-9a-f]+ +0x[0-9a-f]+ +(\\S+).* /proc/" + std::to_string(qvhost.pid()) + "/fd/[0-9]+");
  std::size_t copies = 0;
  for (const std::string& line : Lines(run.out)) {
    std::smatch m;
    if (!std::regex_match(line, m, copy)) continue;
    ++copies;
    EXPECT_EQ(m[1], "Yes") << line;
  }
  EXPECT_EQ(copies, copied.size()) << run.out << run.err;
}

// gdb reads no copy from a core, whose process and descriptors are gone: the core's file mappings
// name each copy and give where its first page lies, at which its library's file gives the symbols
// (add-symbol-file -o), and the frames are then named.
TEST_F(GdbTest, NamesACoresFramesOnceTheCopiesSymbolsAreAddedAtTheirStarts) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the core of a program built with AddressSanitizer holds its shadow memory: terabytes";
#endif
  const ScratchDirectory scratch("qv_core_");
  const std::string core = (scratch.path() / "qvhost.core").string();
  const ChildRun made = Gdb({"set breakpoint pending on", "break KX77QB_pkvalues", "run", "generate-core-file " + core,
                             "kill"},
                            {"--args", QVHOST, "eval", "PROPS_TARVO3"});
  ASSERT_FALSE(made.hung);
  ASSERT_TRUE(std::filesystem::exists(core)) << made.out << made.err;
  const ChildRun mappings = Gdb({"info proc mappings"}, {QVHOST, core});
  ASSERT_FALSE(mappings.hung);
  std::map<std::string, std::string> starts;  // library: the address of its first page
  const std::regex first(R"(\s*(0x[0-9a-f]+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+0x0\s+/memfd:(\S+) \(deleted\))");
  for (const std::string& line : Lines(mappings.out)) {
    std::smatch m;
    if (std::regex_match(line, m, first)) starts[m[2]] = m[1];
  }
  std::set<std::string> libraries;
  for (const auto& [library, start] : starts) libraries.insert(library);
  ASSERT_EQ(libraries, Copied(mappings.out)) << mappings.out;
  std::vector<std::string> commands;
  // The file quoted, as its path may hold blanks (the build refuses a path with a double quote).
  for (const auto& [library, start] : starts)
    commands.push_back("add-symbol-file \"" + kLibraryDirectory + "/" + library + "\" -o " + start);
  commands.push_back("bt 2");
  const ChildRun named = Gdb(commands, {QVHOST, core});
  ASSERT_FALSE(named.hung);
  EXPECT_TRUE(std::regex_search(named.out, std::regex(R"(\n#0 +(0x[0-9a-f]+ in )?KX77QB_pkvalues )"))) << named.out;
  EXPECT_TRUE(std::regex_search(named.out, std::regex(R"(\n#1 +0x[0-9a-f]+ in QV_ProcedureTemplate<)")))
      << named.out;
}

// In a pid namespace of its own whose /proc is the machine's, where the process's id is 1 and
// /proc/1 another process's, qvhost loads its libraries and prints as it does without.
TEST(PidNamespaceTest, QvhostRunsAsWithout) {
  const std::string unshare = OnPath("unshare");
  if (unshare.empty()) GTEST_SKIP() << "unshare is not installed";
  const ChildRun probe = RunQvhost({"-p", "-f", "true"}, {}, unshare);
  if (probe.code != 0)
    GTEST_SKIP() << "no pid namespace can be made here" << (geteuid() != 0 ? " (only root may make one)" : "") << ": "
                 << probe.err;
  std::vector<std::string> args = {"-p", "-f", QVHOST};
  args.insert(args.end(), kRoutineJob.begin(), kRoutineJob.end());
  const ChildRun inside = RunQvhost(args, {}, unshare);
  const ChildRun outside = RunQvhost(kRoutineJob);
  EXPECT_EQ(inside.code, 0) << inside.err;
  EXPECT_EQ(inside.err, outside.err);
  EXPECT_TRUE(inside.out == outside.out) << "the output differs: " << inside.out.size() << " bytes inside, "
                                         << outside.out.size() << " without";
}

// Samples in a library that perf took by its copy's name ("memfd:NAME (deleted)"): how many it names
// by a function, and how many by an address alone.
struct Samples {
  int named = 0, unnamed = 0;
};
Samples SamplesIn(const std::string& report, const std::string& library) {
  const std::regex sample("memfd:" + std::regex_replace(library, std::regex(R"(\.)"), R"(\.)") +
                          R"( \(deleted\) +\[\.\] (\S+))");
  Samples samples;
  for (auto m = std::sregex_iterator(report.begin(), report.end(), sample); m != std::sregex_iterator(); ++m)
    ++((*m)[1].str().rfind("0x", 0) == 0 ? samples.unnamed : samples.named);
  return samples;
}

// With the libraries' files in its build-id cache (a directory of the test's own) and the build-ids
// recorded with each mapping, perf names the functions of the copies it sampled.
TEST(PerfTest, NamesTheCopiesFunctionsThroughItsBuildIdCache) {
  const std::string perf = OnPath("perf");
  if (perf.empty()) GTEST_SKIP() << "perf is not installed";
  const ScratchDirectory scratch("qv_perf_");
  const std::string cache = (scratch.path() / "build-ids").string(), data = (scratch.path() / "perf.data").string();
  const ChildRun probe = RunQvhost({"record", "-q", "-e", "cpu-clock", "-o", data, "--", "true"}, {}, perf);
  if (probe.code != 0) GTEST_SKIP() << "perf cannot record here: " << probe.err;
  for (const char* library : {"Tarvo3.so", "libKelmoda380_1.so", "libQuillet.so", "libvandrix.so", "libZelvorm.so"}) {
    const ChildRun added = RunQvhost({"--buildid-dir", cache, "buildid-cache", "--add", kLibraryDirectory + "/" + library}, {}, perf);
    ASSERT_EQ(added.code, 0) << library << ": " << added.err;
  }
  std::vector<std::string> record = {"--buildid-dir", cache, "record", "-q", "--buildid-mmap", "-e", "cpu-clock",
                                     "-c", "10000", "-o", data, "--", QVHOST};
  record.insert(record.end(), kRoutineJob.begin(), kRoutineJob.end());
  const ChildRun recorded = RunQvhost(record, {}, perf);
  ASSERT_EQ(recorded.code, 0) << recorded.err;
  const ChildRun report =
      RunQvhost({"--buildid-dir", cache, "report", "-i", data, "--stdio", "--sort", "dso,sym"}, {}, perf);
  ASSERT_EQ(report.code, 0) << report.err;
  const Samples samples = SamplesIn(report.out, "Tarvo3.so");
  EXPECT_GT(samples.named, 0) << report.out;
  EXPECT_EQ(samples.unnamed, 0) << report.out;
}

// valgrind reads symbols from a library's file alone, never from a copy in memory. Under a limit on
// the size of the files it may write smaller than any library, qvhost loads each library through
// the descriptor of its own file, whose functions valgrind then names; its own output goes to a
// pipe, to which the limit does not reach.
TEST(ValgrindTest, NamesTheFunctionsOfLibrariesLoadedThroughTheirFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "valgrind cannot run a program built with AddressSanitizer";
#endif
  const std::string valgrind = OnPath("valgrind");
  if (valgrind.empty()) GTEST_SKIP() << "valgrind is not installed";
  ChildSetup setup;
  setup.fileSize = 1024;
  const ChildRun run = RunQvhost(
      {"-q", "--tool=callgrind", "--callgrind-out-file=/dev/stderr", QVHOST, "eval", "PROPS_TARVO3"}, setup, valgrind);
  EXPECT_EQ(run.code, 0) << run.err;
  for (const char* library : {"Tarvo3.so", "libvandrix.so"})
    EXPECT_NE(run.err.find(" " + kLibraryDirectory + "/" + library + "\n"), std::string::npos) << library;
  for (const char* function : {" PROPS_TARVO3Factory\n", " KX77QB_pkvalues\n"})
    EXPECT_NE(run.err.find(function), std::string::npos) << function;
}

}  // namespace
