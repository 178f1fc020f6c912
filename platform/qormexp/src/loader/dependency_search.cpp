#include "dependency_search.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "directory_of.h"
#include "hwcap_subdirectories.h"
#include "loader_options.h"
#include "noted_directories.h"
#include "qormexp/exhaustion.h"
#include "system_libraries.h"

namespace qv {

namespace {

// Why the search stops at a look that failed other than for a file that is not there.
std::string CannotLook(const std::string& name, const std::string& dir, int error, bool* exhausted) {
  *exhausted = *exhausted || MachineRanOut(error);
  return "cannot look for " + name + " in " + dir + ": " + std::strerror(error);
}

// Empty when a file of name found in dir is of the tree of the library object: dir is its own
// directory, or its own holds no file of the name; else why not.
std::string OfOneTree(const std::string& name, int dir, const std::string& shown, const SearchObject& object,
                      bool* exhausted) {
  struct stat own {}, there {}, beside {};
  if (fstat(object.origin.at, &own) != 0 || fstat(dir, &there) != 0) return CannotLook(name, shown, errno, exhausted);
  if ((own.st_dev == there.st_dev && own.st_ino == there.st_ino) || fstatat(object.origin.at, name.c_str(), &beside, 0) != 0)
    return "";
  return "its dependency " + name + " is found in " + shown + ", another directory than its own, " + object.origin.path +
         ", which holds another " + name + ": the libraries of two trees would run together";
}

// How a look in one directory of the search list ended.
enum class Look { kNone, kFound, kStop };

// The look for name in dir and, first, its processor-feature subdirectories: kFound with found
// set, kNone where none holds the file, kStop with why set.
Look LookIn(const SearchDirectory& dir, const std::string& name, const SearchObject& object, NeededFile& found,
            std::string& why, bool* exhausted) {
  Descriptor held(openat(dir.base, dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (held.get() < 0) {
    if (NotThere(errno)) return Look::kNone;
    why = CannotLook(name, dir.Shown(), errno, exhausted);
    return Look::kStop;
  }
  const VariantChoice choice = ChooseVariant(held.get(), name);
  if (choice.error != 0) {
    why = CannotLook(name, dir.Shown(), choice.error, exhausted);
    return Look::kStop;
  }
  if (!choice.depends.empty()) {
    why = "its dependency " + name + ": cannot tell which file the system loader takes: " + dir.key + choice.depends +
          " holds a variant of it, which the system loader takes or passes over by this processor's level and "
          "features, which this loader does not follow";
    return Look::kStop;
  }
  if (!choice.found) return Look::kNone;
  const std::string where = choice.subdirectory.empty() ? dir.key : dir.key + choice.subdirectory + "/";
  bool unknown = false;
  if (NotedAbsent(dir.key, choice.subdirectory, &unknown) || unknown) {
    *exhausted = *exhausted || unknown;
    why = "its dependency " + name + ": cannot tell which file the system loader takes: " + where + name +
          (unknown ? " lies in a directory of its search that could not be noted as the process started (memory ran out)"
                   : " lies in a directory that did not exist as the process started, when the system loader may have "
                     "noted it absent, to pass over it from then on");
    return Look::kStop;
  }
  if ((why = OfOneTree(name, held.get(), dir.Shown(), object, exhausted)).empty()) {
    found.name = choice.subdirectory.empty() ? name : choice.subdirectory + "/" + name;
    found.path = where + name;
    found.directory = std::move(held);
    return Look::kFound;
  }
  return Look::kStop;
}

}  // namespace

std::string FindNeeded(const std::string& name, const SearchObject& object, const SearchList& list, NeededFile& found,
                       bool* exhausted) {
  if (!list.why.empty()) {
    *exhausted = *exhausted || list.exhausted;
    return list.why;
  }
  // Each directory of the search list in order.
  std::string why, searched;
  for (const SearchDirectory& dir : list.dirs) {
    switch (LookIn(dir, name, object, found, why, exhausted)) {
      case Look::kFound: return "";
      case Look::kStop: return why;
      case Look::kNone: searched += (searched.empty() ? "" : ", ") + dir.Shown(); break;
    }
  }
  const std::string none = "its dependency " + name + ": cannot open shared object file: there is none " +
                           (searched.empty() ? std::string("on its search path") : "in " + searched);
  // Then the loader's cache, unless it was told to pass over it.
  if (TheLoaderOptions().inhibitCache)
    return none + ", and the system loader, started with --inhibit-cache, would look for it in its default "
                  "directories, which this loader does not search";
  if (!FindSystemLibrary(name, object.links.noDefaultLibraries, found.file, why, exhausted)) return why;
  found.system = !found.file.empty();
  // Then its default directories, where this loader takes nothing.
  return found.system ? "" : none + ", nor among the system's libraries (the system loader's cache)";
}

}  // namespace qv
