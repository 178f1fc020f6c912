#include "qormexp/loader/checked_library.h"

#include <mutex>
#include <utility>

#include "closure.h"

namespace qv {
namespace {

class Loader {
 public:
  std::mutex mutex;

  // The library at place, with its closure: found and checked whole, then, when load is set,
  // loaded. Called under its mutex; only a load writes the loader's records.
  std::string Open(const LibraryPlace& place, bool load, CheckedLibrary& library, bool* exhausted) {
    FoundFile found;
    if (std::string why = FindLibrary(place, found, exhausted); !why.empty()) return why;
    if (const CheckedLibrary* before = load ? Loaded(Identity::Of(found.status)) : nullptr) {
      library = *before;
      return "";
    }
    Closure closure;
    if (std::string why = closure.Find(place, found, exhausted); !why.empty() || !load) return why;
    return closure.Load(loaded_, library, exhausted);
  }

 private:
  // The library asked for and loaded before from the file in the state identity gives; null where
  // there is none. (The system loader takes a copy loaded as another's dependency for no file.)
  const CheckedLibrary* Loaded(const Identity& identity) const {
    for (const auto& [read, library] : loaded_)
      if (read == identity && library.exports) return &library;
    return nullptr;
  }

  LoadedCopies loaded_;  // a few: the libraries asked for and their dependencies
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
  return loader.Open(place, true, library, exhausted ? exhausted : &ignored);
}

int ReadSealedCopy(const LibraryPlace& place, std::string& why, bool* exhausted) {
  bool ignored = false;
  if (!exhausted) exhausted = &ignored;
  FoundFile found;
  SealedCopy copy;
  if ((why = FindLibrary(place, found, exhausted)).empty())
    why = copy.Read(found.file.get(), found.status, found.fileName, exhausted, SealedCopy::Use::kSections);
  return why.empty() ? copy.Release() : -1;
}

std::string CheckedLibraryProblem(const std::string& path) {
  bool ignored = false;
  CheckedLibrary none;
  Loader& loader = TheLoader();
  std::lock_guard<std::mutex> lock(loader.mutex);
  return loader.Open(LibraryPlace::OfPath(path), false, none, &ignored);  // touches no record
}

}  // namespace qv
