// A library and every library it needs at any depth that the process has not loaded: its closure,
// found as the system loader (glibc 2.36, _dl_map_object_deps) finds it for dlopen, breadth first
// (the library's needs in their order, then those of the first of them, and so on), each needed name
// taken where the loader takes it (Closure::Need, where that order is written). Each file is found
// through directories held open, looked at by secure-execution mode's rule, read once into a sealed
// copy and checked (checked_library.h); a library of the system's, to which only the loader's cache
// leads, is read for what it needs and how it is linked alone, and loaded by its path, unchecked,
// as the loader loads it for any program. Nothing is loaded before the whole closure is found and
// checked; then each library is loaded by a dlopen of its own, after every library of the closure
// it needs, in the order in which the loader runs their initialisers (Closure::Order), so that the
// loader finds every library each one needs loaded and opens no file of its own, and a refusal
// anywhere in the closure loads nothing and runs no code.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dependency_search.h"
#include "found_file.h"
#include "process_libraries.h"
#include "qormexp/loader/checked_library.h"
#include "sealed_copy.h"
#include "search_list.h"

namespace qv {

// The libraries loaded through here: the state of the file each copy was read from, and what was
// loaded from it.
using LoadedCopies = std::vector<std::pair<Identity, CheckedLibrary>>;

class Closure {
 public:
  Closure();
  Closure(const Closure&) = delete;
  Closure& operator=(const Closure&) = delete;
  ~Closure();

  // Finds and checks the closure of the library at place, whose file FindLibrary found, and the
  // order it would be loaded in. Empty, else why not, as LoadCheckedLibrary words it, with
  // *exhausted set when the machine failed.
  std::string Find(const LibraryPlace& place, FoundFile& found, bool* exhausted);

  // Loads the closure found, in its order, adding each copy loaded to loaded; library is the
  // library asked for. Empty, else why not.
  std::string Load(LoadedCopies& loaded, CheckedLibrary& library, bool* exhausted);

 private:
  struct Library;

  std::string Read(Library& library, FoundFile& found, bool* exhausted);
  std::string Need(std::size_t index, const std::string& name, bool* exhausted);
  std::string Take(std::size_t index, const std::string& name, NeededFile& file, bool* exhausted);
  std::string Blamed(std::size_t index, const std::string& why) const;
  std::string Circle() const;
  std::string Order();

  std::vector<std::unique_ptr<Library>> libraries_;  // the library asked for first, then in the order found
  std::unique_ptr<ProcessLibraries> process_;        // as the process was when the search began
  std::vector<std::size_t> order_;                   // the libraries in the order they are loaded
};

// The file at place found, and in secure-execution mode looked at by that mode's rule: the first
// step of every reading of a library. Empty with found set, else why not.
std::string FindLibrary(const LibraryPlace& place, FoundFile& found, bool* exhausted);

}  // namespace qv
