#include "dependency_search.h"

#include <link.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "directory_of.h"
#include "dynamic_text.h"
#include "hwcap_subdirectories.h"
#include "loader_options.h"
#include "qormexp/executable_path.h"
#include "qormexp/exhaustion.h"
#include "qormexp/secure_execution.h"
#include "system_libraries.h"

namespace qv {

namespace {

// A directory of a search path: path from the directory open at base (AT_FDCWD, or the directory
// held that $ORIGIN stands for), shown as messages name it.
struct SearchDirectory {
  int base = AT_FDCWD;
  std::string path, shown;
};

// Where $ORIGIN leads in a search path: a directory held (at >= 0) or known by its path alone
// (at -1; shown empty: not known).
struct Origin {
  int at = -1;
  std::string shown;
};

// Whether c continues the name of a token in a search path, as the system loader reads one: an
// ASCII letter, digit or underscore, whatever the locale.
bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The directories of a search path, $ORIGIN replaced by origin. An entry that begins with $ORIGIN
// is taken from the directory held; one with $ORIGIN elsewhere names it by its path. As the system
// loader does, an entry with $ORIGIN is left out where origin is not known, and in
// secure-execution mode where $ORIGIN is not the whole of its first part; an empty entry is the
// working directory, and an entry's trailing slashes are dropped (but for "/" itself). A "$" that
// starts no token ($HOME, $ORIGINAL, ${ORIGIN without its brace) is kept as it is, as the system
// loader keeps it. False with why set for a token the loader replaces by what this search cannot
// know ($LIB, $PLATFORM).
bool Directories(const std::string& list, const char* separators, const Origin& origin,
                 std::vector<SearchDirectory>& dirs, std::string& why) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find_first_of(separators, start);
    const std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    SearchDirectory entry;
    bool leftOut = false;
    for (std::size_t at = 0; at < dir.size();) {
      if (dir[at] != '$') {
        entry.shown += dir[at++];
        continue;
      }
      const bool braced = at + 1 < dir.size() && dir[at + 1] == '{';
      const std::size_t nameAt = at + (braced ? 2 : 1);
      std::size_t nameEnd = nameAt;
      while (nameEnd < dir.size() && IsNameCharacter(dir[nameEnd])) ++nameEnd;
      const std::string token = dir.substr(nameAt, nameEnd - nameAt);
      const bool closed = !braced || (nameEnd < dir.size() && dir[nameEnd] == '}');
      const std::size_t after = nameEnd + (braced ? 1 : 0);
      const bool first = at == 0 && (after == dir.size() || dir[after] == '/');
      if (closed && token == "ORIGIN" && (origin.shown.empty() || (!first && SecureExecution()))) {
        leftOut = true;
        break;
      } else if (closed && token == "ORIGIN") {
        if (first && origin.at >= 0) entry.base = origin.at;
        entry.shown += origin.shown;
      } else if (closed && (token == "LIB" || token == "PLATFORM")) {
        why = "its search path " + list + " names $" + token + ", which this loader does not follow";
        return false;
      } else {
        entry.shown += dir[at++];  // no token: the loader keeps the text
        continue;
      }
      at = after;
    }
    while (entry.shown.size() > 1 && entry.shown.back() == '/') entry.shown.pop_back();
    if (entry.shown.empty()) entry.shown = ".";
    // From the directory held, the rest of the entry after $ORIGIN.
    entry.path = entry.base == AT_FDCWD ? entry.shown : "." + entry.shown.substr(origin.shown.size());
    if (!leftOut) dirs.push_back(entry);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// An object loaded with the program that a library's loading is led from, past the libraries this
// loader reads: the framework, whose code calls dlopen, and the program. Its DT_RPATH where it has
// no DT_RUNPATH, which a library without a DT_RUNPATH of its own searches after its own.
struct Leader {
  std::string name;  // as the system loader names it
  std::string rPath;
  Origin origin;     // by its path
};

std::vector<Leader> FindLeaders() {
  struct Found {
    std::vector<Leader> leaders;
    const void* framework;
    bool first = true;
  } found{{}, reinterpret_cast<const void*>(&FindNeeded)};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& found = *static_cast<Found*>(data);
        const bool program = std::exchange(found.first, false);
        bool holdsFramework = false;
        const auto address = reinterpret_cast<ElfW(Addr)>(found.framework);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          if (p.p_type == PT_LOAD && address - (info->dlpi_addr + p.p_vaddr) < p.p_memsz) holdsFramework = true;
        }
        // A DT_RUNPATH puts the object's DT_RPATH aside.
        const ElfW(Dyn)* dynamic = DynamicSection(*info);
        const char* rPath = DynamicText(info->dlpi_addr, dynamic, DT_RUNPATH) ? nullptr
                                                                              : DynamicText(info->dlpi_addr, dynamic, DT_RPATH);
        if ((program || holdsFramework) && rPath && *rPath) {
          // The system loader names the program by no name as it reads its run paths.
          const std::string name = program || !info->dlpi_name ? "" : info->dlpi_name;
          const HeldDirectory& directory = TheRunningProgram().directory;
          const Leader leader{name, rPath, {-1, program ? (directory.empty() ? "" : directory.shown()) : DirectoryOf(name)}};
          // The framework first: it leads to the libraries it opens, and the program to it.
          found.leaders.insert(program ? found.leaders.end() : found.leaders.begin(), leader);
        }
        return 0;
      },
      &found);
  return found.leaders;
}

// Why the search stops at a look that failed other than for a file that is not there.
std::string CannotLook(const std::string& name, const std::string& dir, int error, bool* exhausted) {
  *exhausted = *exhausted || MachineRanOut(error);
  return "cannot look for " + name + " in " + dir + ": " + std::strerror(error);
}

// The directories a search for what frame's library needs goes through, in order; false with why
// set where the search cannot be followed.
bool SearchPath(const SearchFrame& frame, std::vector<SearchDirectory>& dirs, std::string& why, bool* exhausted) {
  const LoaderOptions& options = TheLoaderOptions();
  if (!options.why.empty()) {
    *exhausted = *exhausted || options.exhausted;
    why = options.why;
    return false;
  }
  const auto inhibited = [&](const std::string& object) { return RunPathInhibited(options.inhibitRpath, object); };
  if (!frame.links->hasRunPath) {
    for (const SearchFrame* f = &frame; f; f = f->parent)
      if (!f->links->hasRunPath && !f->links->rPath.empty() && !inhibited(f->name) &&
          !Directories(f->links->rPath, ":", {f->origin, f->originShown}, dirs, why))
        return false;
    static const std::vector<Leader> leaders = FindLeaders();
    for (const Leader& leader : leaders)
      if (!inhibited(leader.name) && !Directories(leader.rPath, ":", leader.origin, dirs, why)) return false;
  }
  const char* libraryPath = options.libraryPathGiven ? options.libraryPath.c_str()
                            : SecureExecution()      ? nullptr
                                                     : std::getenv("LD_LIBRARY_PATH");
  const HeldDirectory& program = TheRunningProgram().directory;
  const Origin programOrigin{program.fd(), program.empty() ? "" : program.shown()};
  if (libraryPath && *libraryPath && !Directories(libraryPath, ":;", programOrigin, dirs, why)) return false;
  if (frame.links->hasRunPath && !frame.links->runPath.empty() && !inhibited(frame.name) &&
      !Directories(frame.links->runPath, ":", {frame.origin, frame.originShown}, dirs, why))
    return false;
  return true;
}

// Empty when a file of name found in dir is of the tree of frame's library: dir is its own
// directory, or its own holds no file of the name; else why not.
std::string OfOneTree(const std::string& name, int dir, const std::string& shown, const SearchFrame& frame, bool* exhausted) {
  struct stat own {}, there {}, beside {};
  if (fstat(frame.origin, &own) != 0 || fstat(dir, &there) != 0) return CannotLook(name, shown, errno, exhausted);
  if ((own.st_dev == there.st_dev && own.st_ino == there.st_ino) || fstatat(frame.origin, name.c_str(), &beside, 0) != 0)
    return "";
  return "its dependency " + name + " is found in " + shown + ", another directory than its own, " + frame.originShown +
         ", which holds another " + name + ": the libraries of two trees would run together";
}

}  // namespace

std::string FindNeeded(const std::string& name, const SearchFrame& frame, NeededFile& found, bool* exhausted) {
  std::vector<SearchDirectory> dirs;
  std::string why;
  if (!SearchPath(frame, dirs, why, exhausted)) return why;
  std::string searched;
  for (const SearchDirectory& dir : dirs) {
    Descriptor held(openat(dir.base, dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int openError = held.get() < 0 ? errno : 0;
    if (openError != 0 && !NotThere(openError)) return CannotLook(name, dir.shown, openError, exhausted);
    const VariantChoice choice = openError == 0 ? ChooseVariant(held.get(), name) : VariantChoice{};
    if (choice.error != 0) return CannotLook(name, dir.shown, choice.error, exhausted);
    if (!choice.depends.empty())
      return "its dependency " + name + ": cannot tell which file the system loader takes: " +
             PathIn(dir.shown, choice.depends) +
             " holds a variant of it, which the system loader takes or passes over by this processor's level and "
             "features, which this loader does not follow";
    if (!choice.found) {
      searched += (searched.empty() ? "" : ", ") + dir.shown;
      continue;
    }
    if (std::string other = OfOneTree(name, held.get(), dir.shown, frame, exhausted); !other.empty()) return other;
    found.name = choice.subdirectory.empty() ? name : choice.subdirectory + "/" + name;
    found.shown = PathIn(dir.shown, found.name);
    found.directory = std::move(held);
    return "";
  }
  const std::string none = "its dependency " + name + ": cannot open shared object file: there is none " +
                           (searched.empty() ? std::string("on its search path") : "in " + searched);
  if (TheLoaderOptions().inhibitCache)
    return none + ", and the system loader, started with --inhibit-cache, would look for it in its default "
                  "directories, which this loader does not search";
  if (!FindSystemLibrary(name, frame.links->noDefaultLibraries, found.file, why, exhausted)) return why;
  found.system = !found.file.empty();
  return found.system ? "" : none + ", nor among the system's libraries (the system loader's cache)";
}

}  // namespace qv
