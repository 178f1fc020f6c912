#include "qormexp/checked_library.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "dependency_search.h"
#include "dynamic_text.h"
#include "found_file.h"
#include "loader_words.h"
#include "qormexp/elf_file.h"
#include "qormexp/held_directory.h"
#include "qormexp/secure_execution.h"
#include "sealed_copy.h"
#include "secure_execution_rule.h"

namespace qv {
namespace {

// Libraries needed by libraries needed by ...: deeper than this is a circle.
constexpr int kMaxDepth = 16;

// Whether a library of this soname is loaded in the process: the system loader takes a needed name
// that is a loaded library's soname for that library, and opens no file.
bool SonameLoaded(const std::string& name) {
  struct Search {
    const std::string& name;
    bool found;
  } search{name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& search = *static_cast<Search*>(data);
        const char* soname = DynamicText(info->dlpi_addr, DynamicSection(*info), DT_SONAME);
        search.found = soname && search.name == soname;
        return search.found ? 1 : 0;
      },
      &search);
  return search.found;
}

// Loads the system's library file for a needed name by its path, as the system loader would load
// it, so that the loader takes it for that name when it loads the library that needs it, and looks
// along no search path where a file of that name may have come meanwhile; empty, else why not.
std::string LoadSystemLibrary(const std::string& name, const std::string& file, bool* exhausted) {
  std::string why;
  bool ranOut = false;
  if (!OpenCheckedFile(file, why, ranOut)) {
    *exhausted = *exhausted || ranOut;
    return "its dependency " + name + " (" + file + ", the system's): " + why;
  }
  if (!SonameLoaded(name))
    return "its dependency " + name + " is the system's " + file +
           ", whose soname is another: the system loader would look for the name again itself";
  return "";
}

// The file at place found, and in secure-execution mode looked at by that mode's rule: the first
// step of every reading of a library. Empty with found set, else why not.
std::string Find(const LibraryPlace& place, FoundFile& found, bool* exhausted) {
  int error = 0;
  if (std::string why = FindFile(place.directory, place.name, place.shown, found, &error); !why.empty()) {
    *exhausted = *exhausted || MachineRanOut(error);
    return why;
  }
  return SecureExecution() ? SecureExecutionProblem(found, exhausted) : "";
}

class Loader {
 public:
  std::mutex mutex;

  // Reads, checks and, when load is set, loads the library at place and first the libraries it
  // needs; parent is the library that needs it and needed the name it is needed by (null and empty
  // for the library asked for). Only a load reads or writes the loader's records, under its mutex.
  std::string Open(const LibraryPlace& place, const SearchFrame* parent, const std::string& needed, int depth, bool load,
                   CheckedLibrary& library, bool* exhausted) {
    FoundFile found;
    if (std::string why = Find(place, found, exhausted); !why.empty()) return why;
    // Only the library asked for is looked up in: one loaded as another's dependency has no exports
    // found.
    if (const CheckedLibrary* loaded = load ? Loaded(Identity::Of(found.status), needed.empty()) : nullptr) {
      library = *loaded;
      return "";
    }
    SealedCopy copy;
    if (std::string why = copy.Read(found.file.get(), found.status, exhausted); !why.empty()) return why;
    ElfFile file;
    auto exports = needed.empty() ? std::make_shared<LibraryExports>() : nullptr;
    LibraryLinks links;
    std::string problem = file.Open(copy.fd()) ? LoadableFileProblem(file, exports.get(), &links, !needed.empty()) : file.error();
    if (!problem.empty()) {
      *exhausted = *exhausted || file.machineFailed();  // the copy could not be read
      return problem;
    }
    if (!needed.empty() && links.soname != needed)
      return (links.soname.empty() ? std::string("it has no soname") : "its soname is " + links.soname) +
             ", not the name it is needed by, for which the system loader would then open a file itself";
    if (links.filters) return "it names libraries to load in its place (DT_FILTER, DT_AUXILIARY), unchecked";
    // The system loader opens a copy in memory by its name under /proc, and only so.
    if (load && access(copy.Name().c_str(), F_OK) != 0) {
      const int e = errno;
      *exhausted = *exhausted || MachineRanOut(e);
      return std::string("the copy read and checked cannot be loaded") +
             (e == ENOENT ? " without /proc, through which the system loader opens a copy in memory" : "") + " (" +
             copy.Name() + ": " + std::strerror(e) + ")";
    }
    const bool holds = place.originHoldsTheFile;
    const SearchFrame frame{parent, place.shown, &links, (holds ? found.holding : found.naming).get(),
                            holds ? found.holdingShown : found.namingShown};
    for (const std::string& name : links.needed) {
      // The system loader opens a name with a slash as it stands, and in the copy's own directory
      // (/proc/self/fd) a number is an open file of the process.
      if (name.find('/') != std::string::npos || name.find_first_not_of("0123456789") == std::string::npos)
        return "it needs " + name + ", a name the system loader would open unchecked";
      if (SonameLoaded(name)) continue;
      NeededFile dependency;
      if (std::string why = FindNeeded(name, frame, dependency, exhausted); !why.empty()) return why;
      if (dependency.system) {
        if (load) {
          if (std::string why = LoadSystemLibrary(name, dependency.file, exhausted); !why.empty()) return why;
        }
        continue;
      }
      if (depth >= kMaxDepth) return "its dependencies need each other in a circle, or nest more than " + std::to_string(kMaxDepth) + " deep";
      CheckedLibrary loaded;
      const LibraryPlace at{dependency.directory.get(), dependency.name, dependency.shown, false};
      if (std::string why = Open(at, &frame, name, depth + 1, load, loaded, exhausted); !why.empty())
        return "its dependency " + name + " (" + dependency.shown + "): " + why;
    }
    if (!load) return "";
    std::string why;
    bool ranOut = false;
    void* handle = OpenCheckedFile(copy.Name(), why, ranOut);
    if (!handle) {
      *exhausted = *exhausted || ranOut;
      return DescriptorRenamed(why, copy.fd(), place.shown);
    }
    copy.Keep();
    library = CheckedLibrary{handle, std::move(exports)};
    loaded_.push_back({copy.identity(), library});
    return "";
  }

 private:
  // The library loaded from the file in the state identity gives, with its exports where asked;
  // null where there is none.
  const CheckedLibrary* Loaded(const Identity& identity, bool withExports) const {
    for (const auto& [read, library] : loaded_)
      if (read == identity && (library.exports || !withExports)) return &library;
    return nullptr;
  }

  std::vector<std::pair<Identity, CheckedLibrary>> loaded_;  // a few: the libraries asked for and their dependencies
};

Loader& TheLoader() {
  static Loader* loader = new Loader;  // its libraries stay loaded to the end, as its records do
  return *loader;
}

}  // namespace

std::string LoadCheckedLibrary(const LibraryPlace& place, CheckedLibrary& library, bool* exhausted) {
  bool ignored = false;
  Loader& loader = TheLoader();
  std::lock_guard<std::mutex> lock(loader.mutex);
  return loader.Open(place, nullptr, "", 0, true, library, exhausted ? exhausted : &ignored);
}

int ReadSealedCopy(const LibraryPlace& place, std::string& why, bool* exhausted) {
  bool ignored = false;
  if (!exhausted) exhausted = &ignored;
  FoundFile found;
  SealedCopy copy;
  if ((why = Find(place, found, exhausted)).empty()) why = copy.Read(found.file.get(), found.status, exhausted, SealedCopy::Use::kSections);
  return why.empty() ? copy.Release() : -1;
}

std::string CheckedLibraryProblem(const std::string& path) {
  bool ignored = false;
  CheckedLibrary none;
  return TheLoader().Open(LibraryPlace::OfPath(path), nullptr, "", 0, false, none, &ignored);  // touches no record
}

}  // namespace qv
