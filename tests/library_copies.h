// Copies of the build's programs and libraries for the tests of where libraries are loaded from:
// their dynamic sections changed in place (run paths, a needed name added, a dependency's name),
// files the system loader's search passes over, copies that any user reaches or that run in
// secure-execution mode, caches of the system loader's made by ldconfig, and what the system loader
// took for a library that a program opened with dlopen (dlopen_listing.cpp). Each test program that includes it defines
// QVHOST and QV_MODEL_LIBRARY.
#pragma once
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "qormexp/loader/elf_file.h"
#include "replaced.h"

namespace fs = std::filesystem;

inline std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The system loader a program names (its PT_INTERP).
inline std::string Interpreter(const std::string& program) {
  qv::ElfFile file;
  std::vector<Elf64_Phdr> headers;
  std::string name;
  if (!file.Open(program) || !file.ProgramHeaders(headers)) return "";
  for (const Elf64_Phdr& p : headers)
    if (p.p_type == PT_INTERP && file.Read(p.p_offset, p.p_filesz, name)) return name.c_str();
  return "";
}

// The dynamic section of the file at path, as its section headers name it: its entries and where
// they lie in the file, and its string table and where that lies; no entries where it has none.
struct DynamicSection {
  std::vector<Elf64_Dyn> entries;
  std::uint64_t at = 0;
  std::string strings;
  std::uint64_t stringsAt = 0;
};

inline DynamicSection ReadDynamicSection(const fs::path& path) {
  qv::ElfFile file;
  std::vector<Elf64_Shdr> sections;
  DynamicSection dynamic;
  EXPECT_TRUE(file.Open(path.string()) && file.SectionHeaders(sections)) << path << ": " << file.error();
  for (const Elf64_Shdr& s : sections) {
    std::string entries;
    if (s.sh_type != SHT_DYNAMIC || s.sh_link >= sections.size() || !file.Read(s.sh_offset, s.sh_size, entries) ||
        !file.Read(sections[s.sh_link].sh_offset, sections[s.sh_link].sh_size, dynamic.strings))
      continue;
    dynamic.entries.resize(entries.size() / sizeof(Elf64_Dyn));
    std::memcpy(dynamic.entries.data(), entries.data(), dynamic.entries.size() * sizeof(Elf64_Dyn));
    dynamic.at = s.sh_offset;
    dynamic.stringsAt = sections[s.sh_link].sh_offset;
    break;
  }
  return dynamic;
}

// The bytes at offset in the file at path replaced by size bytes.
inline void WriteInPlace(const fs::path& path, std::uint64_t offset, const void* bytes, std::size_t size) {
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// The file at path with its run path (DT_RUNPATH, or DT_RPATH where it has that) replaced by one no
// longer; where a tag is given (DT_RPATH, DT_RUNPATH), its entry made one of that kind.
inline void SetRunPath(const fs::path& path, const std::string& runPath, Elf64_Sxword tag = DT_NULL) {
  const DynamicSection dynamic = ReadDynamicSection(path);
  for (std::size_t i = 0; i < dynamic.entries.size(); ++i) {
    Elf64_Dyn entry = dynamic.entries[i];
    if ((entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH) || entry.d_un.d_val >= dynamic.strings.size()) continue;
    std::string text = runPath;
    const std::size_t length = std::strlen(dynamic.strings.c_str() + entry.d_un.d_val);
    ASSERT_LE(text.size(), length) << path;
    text.resize(length, '\0');
    WriteInPlace(path, dynamic.stringsAt + entry.d_un.d_val, text.data(), text.size());
    if (tag != DT_NULL) {
      entry.d_tag = tag;
      WriteInPlace(path, dynamic.at + i * sizeof entry, &entry, sizeof entry);
    }
    return;
  }
  FAIL() << path << " has no run path";
}

// The file at path, whose dynamic section is dynamic, given the entry added in the place of the first
// of the spare DT_NULL entries that the linker leaves at the end of the dynamic section (the system
// loader reads up to the first).
inline void AddDynamicEntry(const fs::path& path, const DynamicSection& dynamic, const Elf64_Dyn& added) {
  const auto end = std::find_if(dynamic.entries.begin(), dynamic.entries.end(),
                                [](const Elf64_Dyn& e) { return e.d_tag == DT_NULL; });
  ASSERT_TRUE(end != dynamic.entries.end() && end + 1 != dynamic.entries.end() && (end + 1)->d_tag == DT_NULL)
      << path << ": the linker left no spare entry at the end of its dynamic section";
  WriteInPlace(path, dynamic.at + static_cast<std::uint64_t>(end - dynamic.entries.begin()) * sizeof added, &added,
               sizeof added);
}

// The file at path given an entry of tag (DT_RUNPATH, DT_RPATH) of the text of its first entry of
// tag `as` (DT_RPATH, DT_SONAME: the string table's text either names), in a spare entry
// (AddDynamicEntry).
inline void AddRunPath(const fs::path& path, Elf64_Sxword tag = DT_RUNPATH, Elf64_Sxword as = DT_RPATH) {
  const DynamicSection dynamic = ReadDynamicSection(path);
  const auto text = std::find_if(dynamic.entries.begin(), dynamic.entries.end(),
                                 [&](const Elf64_Dyn& e) { return e.d_tag == as; });
  ASSERT_NE(text, dynamic.entries.end()) << path << " has no entry of tag " << as;
  AddDynamicEntry(path, dynamic, {tag, {text->d_un.d_val}});
}

// The file at path made to need the library name, after those it needs: a DT_NEEDED entry in a
// spare entry (AddDynamicEntry), its text written at the end of the room its run path's text takes
// in the string table, which SetRunPath fills with NULs after a shorter run path.
inline void AddNeeded(const fs::path& path, const std::string& name) {
  const DynamicSection dynamic = ReadDynamicSection(path);
  const auto runPath = std::find_if(dynamic.entries.begin(), dynamic.entries.end(),
                                    [](const Elf64_Dyn& e) { return e.d_tag == DT_RUNPATH || e.d_tag == DT_RPATH; });
  ASSERT_NE(runPath, dynamic.entries.end()) << path << " has no run path";
  const std::size_t text = runPath->d_un.d_val + std::strlen(dynamic.strings.c_str() + runPath->d_un.d_val);
  // The NUL that ended the run path as the linker wrote it.
  const std::size_t end = std::min(dynamic.strings.find_first_not_of('\0', text), dynamic.strings.size()) - 1;
  ASSERT_GT(end, text + name.size()) << path << ": its run path leaves no room for " << name;
  WriteInPlace(path, dynamic.stringsAt + end - name.size(), name.data(), name.size());
  AddDynamicEntry(path, dynamic, {DT_NEEDED, {end - name.size()}});
}

// The model library's file, or its dependency's, copied to to (which may be from) with the
// dependency's name changed to libKelmodX380_1.so, which qvhost does not load as it starts.
inline void CopyRenamingDependency(const fs::path& from, const fs::path& to) {
  std::string bytes;
  {
    std::ifstream in(from, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(to, std::ios::binary) << Replaced(bytes, "libKelmoda380_1.so", "libKelmodX380_1.so");
}

// What makes a file one that the system loader's search for a library passes over, going on to the
// next directory: another ELF class, another machine, or no permission to read it (which holds for
// root only where the reader is another user, as ChildSetup::unprivileged makes it).
enum class PassedOver { kOtherClass, kOtherMachine, kUnreadable };

// The library file at path made one the search passes over so.
inline void MakePassedOver(const fs::path& path, PassedOver kind) {
  switch (kind) {
    case PassedOver::kOtherClass: {
      const unsigned char other = ELFCLASS32;
      WriteInPlace(path, EI_CLASS, &other, sizeof other);
      break;
    }
    case PassedOver::kOtherMachine: {
      const Elf64_Half other = EM_AARCH64;
      WriteInPlace(path, offsetof(Elf64_Ehdr, e_machine), &other, sizeof other);
      break;
    }
    case PassedOver::kUnreadable: fs::permissions(path, fs::perms::none); break;
  }
}

// Where ldconfig lies.
inline std::string Ldconfig() { return access("/sbin/ldconfig", X_OK) == 0 ? "/sbin/ldconfig" : "/usr/sbin/ldconfig"; }

// The system loader's cache that ldconfig makes in its format (new, old, compat) from root alone,
// of the libraries of the directories root/etc/ld.so.conf names, which root holds at their paths
// below it: its bytes, read into cache.
inline void LdconfigCache(const fs::path& root, const std::string& format, std::string& cache) {
  const std::string name = "/etc/ld.so.cache." + format;
  const ChildRun run = RunQvhost({"-X", "-r", root.string(), "-c", format, "-C", name}, {}, Ldconfig());
  ASSERT_EQ(run.code, 0) << Ldconfig() << ": " << run.err;
  std::ifstream in(root / name.substr(1), std::ios::binary);
  cache.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_FALSE(cache.empty()) << name;
}

// The file of needs that the system loader loaded as a program opened a library with dlopen
// (dlopen_listing.cpp), "not found" where it says it cannot open one, or empty.
inline std::string Loaded(const ChildRun& run, const std::string& needs) {
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (run.code == 0 && line.size() > needs.size() && line.compare(line.size() - needs.size() - 1, std::string::npos, "/" + needs) == 0)
      return line;
    if (run.code != 0 && line.find(needs + ": cannot open shared object file") != std::string::npos) return "not found";
  }
  return "";
}

// qvhost and what it loads copied under dir, where another user reaches them wherever the build
// lies (a clone in a home directory of mode 700): bin/qvhost, and in lib every library of the
// build's lib directory (the model library beside the copy's bin, its dependency, the framework
// and the routine libraries beside the framework), each readable and executable by all. The copy
// finds its framework through LD_LIBRARY_PATH, which the system loader searches before the run
// path that names the build's lib directory; the setup is given it. Answers the copy's path.
// program: the qvhost copied.
inline std::string ReachableQvhost(const fs::path& dir, ChildSetup& setup, const std::string& program = QVHOST) {
  const fs::path bin = dir / "bin", lib = dir / "lib";
  fs::create_directories(bin);
  fs::create_directories(lib);
  constexpr fs::perms kEveryone = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec;
  for (const fs::path& d : {dir, bin, lib}) fs::permissions(d, kEveryone);
  fs::copy_file(program, bin / "qvhost");
  fs::permissions(bin / "qvhost", kEveryone);
  for (const fs::directory_entry& e : fs::directory_iterator(fs::path(QV_MODEL_LIBRARY).parent_path())) {
    if (!e.is_regular_file() || e.path().extension() != ".so") continue;
    fs::copy_file(e.path(), lib / e.path().filename());
    fs::permissions(lib / e.path().filename(), kEveryone);
  }
  setup.environment.push_back("LD_LIBRARY_PATH=" + lib.string());
  return (bin / "qvhost").string();
}

// A copy of qvhost and what it loads, where any user reaches it (ReachableQvhost), raised so that
// it runs in secure-execution mode: as root, given a file capability with setcap and run by nobody;
// as another user, made set-group-ID to another of that user's groups, or, for a user who has
// none, given a file capability in a user namespace of its run's own (RaiseInUserNamespace). The
// system loader reads no LD_LIBRARY_PATH in this mode, nor a program's $ORIGIN: the copies' own
// run paths serve, the program's naming its lib directory relative to the working directory (an
// absolute one may not fit in the place of the build's), the model library's the one given
// ("$ORIGIN"). Empty why when it can be run.
class RaisedCopy {
 public:
  // modelRunPath: the model library's run path; host: the qvhost copied; before: done to the copy
  // (its directory given) before it is raised, as a raised file that is written loses its capability;
  // programRPath: where given, the program's run path in place of "lib", made a DT_RPATH.
  RaisedCopy(const fs::path& root, const char* modelRunPath, const std::string& host,
             const std::function<void(const fs::path& copy)>& before = nullptr, const char* programRPath = nullptr)
      : root_(root) {
    fs::create_directories(root.parent_path());
    fs::permissions(root.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    ChildSetup unused;
    ReachableQvhost(root, unused, host);
    SetRunPath(program(), programRPath ? programRPath : "lib", programRPath ? DT_RPATH : DT_NULL);
    SetRunPath(root / "lib" / "Tarvo3.so", modelRunPath);
    if (before) before(root);
    if (geteuid() == 0) {
      std::string setcap = "/usr/sbin/setcap";
      if (access(setcap.c_str(), X_OK) != 0) setcap = "/sbin/setcap";
      const ChildRun set = RunQvhost({"cap_net_bind_service+ep", program().string()}, {}, setcap);
      byNobody_ = true;
      if (set.signalled || set.code != 0) why_ = "setcap (Debian: libcap2-bin) gives the copy no capability: " + set.err;
      return;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    const auto other = std::find_if(groups.begin(), groups.end(), [](gid_t g) { return g != getgid(); });
    inUserNamespace_ = other == groups.end();
    if (!inUserNamespace_ && (chown(program().c_str(), static_cast<uid_t>(-1), *other) != 0 || chmod(program().c_str(), 02755) != 0))
      why_ = std::string("the copy of qvhost cannot be made set-group-ID: ") + std::strerror(errno);
  }
  const std::string& why() const { return why_; }
  fs::path program() const { return root_ / "bin" / "qvhost"; }

  // The copy (or a link to it) run from its directory with args and environment entries; a failure
  // when it cannot be raised.
  ChildRun Run(const std::vector<std::string>& args, const std::vector<std::string>& environment,
               const fs::path& link = {}) const {
    ChildSetup setup;
    setup.directory = root_.string();
    setup.environment = environment;
    setup.unprivileged = byNobody_;
    setup.raisedInUserNamespace = inUserNamespace_;
    const ChildRun run = RunQvhost(args, setup, (link.empty() ? program() : link).string());
    if (inUserNamespace_ && !run.signalled && run.code == kNoUserNamespace)
      ADD_FAILURE() << "the test needs root, to give a copy of qvhost a file capability, a group of its user's other "
                       "than its own, to make the copy set-group-ID, or user namespaces, in which its user may give "
                       "the copy a file capability";
    return run;
  }

 private:
  fs::path root_;
  bool byNobody_ = false, inUserNamespace_ = false;
  std::string why_;
};
