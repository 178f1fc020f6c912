#include "dependency_search.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "hwcap_subdirectories.h"
#include "noted_directories.h"
#include "passed_over.h"
#include "qormexp/exhaustion.h"

namespace qv {

namespace {

// Why the search stops at a look that failed other than for a file that is not there.
std::string CannotLook(const std::string& name, const std::string& dir, int error, bool* exhausted) {
  *exhausted = *exhausted || MachineRanOut(error);
  return "cannot look for " + name + " in " + dir + ": " + std::strerror(error);
}

// Empty when a file of name found in dir, held open at held, is of the tree of the library object;
// else why not.
std::string OfOneTree(const std::string& name, const SearchDirectory& dir, int held, const SearchObject& object,
                      bool* exhausted) {
  if (dir.base != AT_FDCWD || object.origin.at < 0) return "";  // through $ORIGIN, or for the system's
  struct stat own {}, there {};
  if (fstat(object.origin.at, &own) != 0 || fstat(held, &there) != 0) return CannotLook(name, dir.Shown(), errno, exhausted);
  if (own.st_dev == there.st_dev && own.st_ino == there.st_ino) return "";
  bool another = false;  // a file there that the system loader would take
  if (SearchTakes(object.origin.at, name, another) != 0 || !another) return "";
  const std::string found = "its dependency " + name + " is found in " + dir.Shown();
  if (dir.Shown() == object.origin.path)
    return found + ", which now names another directory than the one the library was read from, where another " + name +
           " lies: the libraries of two trees would run together";
  return found + ", which its search path names by its path, while the directory the library was read from, " +
         object.origin.path + ", holds another " + name +
         ": the two may be of two trees (one copied, or moved or exchanged with another, after its run paths were "
         "written), whose libraries this loader does not run together";
}

}  // namespace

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
  if (!(why = OfOneTree(name, dir, held.get(), object, exhausted)).empty()) return Look::kStop;
  found.name = choice.subdirectory.empty() ? name : choice.subdirectory + "/" + name;
  found.path = where + name;
  found.directory = std::move(held);
  return Look::kFound;
}

}  // namespace qv
