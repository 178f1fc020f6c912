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
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "host/model_library.h"
#include "qormexp/procedure.h"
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
  std::vector<Elf64_Shdr> sections;
  for (std::size_t i = 0; i < header.e_shnum; ++i)
    sections.push_back(Get<Elf64_Shdr>(bytes, header.e_shoff + i * sizeof(Elf64_Shdr)));
  const Elf64_Shdr& names = sections.at(header.e_shstrndx);
  const auto symbolAt = [&](std::size_t at) {
    return Get<Elf64_Sym>(bytes, at).st_shndx == SHN_UNDEF ? std::string("undefined") : std::string("defined");
  };
  for (const Elf64_Shdr& s : sections) {
    const std::string name = bytes.c_str() + names.sh_offset + s.sh_name;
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

// An exported function of the library, by its dynamic symbol table: the routine to look for.
std::string SomeEntry(const std::string& bytes) {
  const auto header = Get<Elf64_Ehdr>(bytes, 0);
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const auto s = Get<Elf64_Shdr>(bytes, header.e_shoff + i * sizeof(Elf64_Shdr));
    if (s.sh_type != SHT_DYNSYM) continue;
    const auto strings = Get<Elf64_Shdr>(bytes, header.e_shoff + s.sh_link * sizeof(Elf64_Shdr));
    for (std::size_t at = s.sh_offset; at < s.sh_offset + s.sh_size; at += sizeof(Elf64_Sym)) {
      const auto sym = Get<Elf64_Sym>(bytes, at);
      if (sym.st_shndx != SHN_UNDEF && ELF64_ST_TYPE(sym.st_info) == STT_FUNC && ELF64_ST_BIND(sym.st_info) == STB_GLOBAL)
        return bytes.c_str() + strings.sh_offset + sym.st_name;
    }
  }
  return "";
}

// The routine libraries, each damaged copy under a name of its own: the loader keeps what it
// loaded by name, so each copy is looked for afresh.
TEST(LibraryFilesTest, ADamagedRoutineLibraryIsRefusedOrWorks) {
  const ScratchDirectory scratch("qv_damage_");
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
  int sites = 0, runs = 0;
  std::map<int, int> exits;  // by exit status
};

// One damaged copy, run as the user runs qvhost: each run ends in exit 0, 1 or 2, a failure with
// a `qvhost:` line; never a signal or a loader assertion.
void Expect(const ChildRun& run, const std::string& what, Tally& tally) {
  ++tally.runs;
  ++tally.exits[run.signalled ? 1000 + run.code : run.code];
  EXPECT_FALSE(run.signalled) << what << ": signal " << run.code << "\n" << run.err;
  EXPECT_TRUE(run.signalled || run.code == 0 || run.code == 1 || run.code == 2) << what << ": exit " << run.code << "\n" << run.err;
  EXPECT_TRUE(run.code == 0 || run.err.find("qvhost: ") != std::string::npos) << what << ": a failure says why\n" << run.err;
  EXPECT_EQ(run.err.find("Inconsistency detected"), std::string::npos) << what << "\n" << run.err;
}

// Every field of every library, each copy run with each command that loads it: the model library
// with --library, a routine library first on the routine path of a job that calls all three.
// Only the whole sweep (tests/library_damage_sweep.sh), which takes minutes: four copies at a
// time, each in a directory of its own. The test exists only with QV_DAMAGE_SWEEP set (registered
// below), so that a run without it neither takes the minutes nor reports it as skipped.
void EveryCommandOnEveryDamagedField() {
  const ScratchDirectory scratch("qv_damage_");
  constexpr unsigned kWorkers = 4;
  const std::vector<std::vector<std::string>> modelCommands = {
      {"describe", "INLETMIXER"}, {"eval", "PROPS_TARVO3"}, {"data"}, {"resources"}, {"script", "Tarvo3", "Empty"}};
  const std::vector<std::string> routineJob = {"eval", "Tarvo3", "--set", "MODE=Dynamic", "--set", "DOFIRECALCS=true"};
  const std::vector<std::string> libraries = {QV_MODEL_LIBRARY, std::string(ROUTINE_DIRECTORY) + "/libQuillet.so",
                                              std::string(ROUTINE_DIRECTORY) + "/libvandrix.so",
                                              std::string(ROUTINE_DIRECTORY) + "/libZelvorm.so"};
  for (const std::string& library : libraries) {
    const bool model = library == QV_MODEL_LIBRARY;
    const std::string bytes = ReadFile(library), name = fs::path(library).filename().string();
    const std::vector<Site> sites = Chosen(Sites(bytes));
    Tally tally;
    std::mutex mutex;  // over tally and the test's expectations
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        const fs::path directory = scratch.path() / std::to_string(w), file = directory / name;
        fs::create_directories(directory);
        for (std::size_t i = w; i < sites.size(); i += kWorkers) {
          const std::string what = name + ": " + sites[i].kind + " at " + std::to_string(sites[i].offset);
          WriteDamaged(file, bytes, sites[i].offset);
          std::vector<std::pair<std::string, ChildRun>> runs;
          if (model) {
            for (std::vector<std::string> args : modelCommands) {
              args.insert(args.end(), {"--library", file.string()});
              runs.emplace_back(what + ", " + args[0], RunQvhost(args));
            }
          } else {
            runs.emplace_back(what, RunQvhost(routineJob, {0, "", {"QV_ROUTINE_PATH=" + directory.string()}}));
          }
          const std::lock_guard<std::mutex> lock(mutex);
          ++tally.sites;
          for (const auto& [label, run] : runs) Expect(run, label, tally);
        }
      });
    for (std::thread& worker : workers) worker.join();
    std::string counts;
    for (const auto& [code, n] : tally.exits)
      counts += (code >= 1000 ? " signal " + std::to_string(code - 1000) : " exit " + std::to_string(code)) + ": " + std::to_string(n);
    std::cout << name << ": " << tally.sites << " fields, " << tally.runs << " runs;" << counts << std::endl;
  }
}

class WholeDamageSweep : public ::testing::Test {
  void TestBody() override { EveryCommandOnEveryDamagedField(); }
};
[[maybe_unused]] const bool kWholeDamageSweep =
    std::getenv("QV_DAMAGE_SWEEP") &&
    ::testing::RegisterTest("LibraryFilesTest", "EveryCommandOnEveryDamagedFieldEndsWithAnExitStatusAndAMessage",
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
// copy of qvhost without a library beside it looks in vain).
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
    EXPECT_EQ(run.err.find("--library"), std::string::npos) << run.err;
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

// A name without a slash means the file in the working directory, the one the check reads: the
// system loader's own search (the library path first) is not asked, so a damaged file of that
// name elsewhere is never loaded, and a damaged one here is refused.
TEST(LibraryFilesTest, ANameWithoutASlashIsTheFileInTheWorkingDirectory) {
  const ScratchDirectory scratch("qv_damage_");
  const fs::path whole = scratch.path() / "whole", cut = scratch.path() / "cut";
  fs::create_directories(whole);
  fs::create_directories(cut);
  fs::copy_file(QV_MODEL_LIBRARY, whole / "Tarvo3.so");
  const std::string bytes = ReadFile(QV_MODEL_LIBRARY);
  std::ofstream(cut / "Tarvo3.so", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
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

}  // namespace
