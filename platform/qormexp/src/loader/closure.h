// A library and every library it needs at any depth that the process has not loaded, found as the
// system loader (glibc 2.36, _dl_map_object_deps) finds them for dlopen: breadth first, the
// libraries the library asked for needs, in their order, then those the first of them needs, and
// so on; each needed name looked up first among the libraries the process has loaded
// (process_libraries.h) and those found before it, then searched for along the search list of the
// library that needs it (dependency_search.h). Each file is found through directories held open,
// looked at by secure-execution mode's rule, read once into a sealed copy and checked
// (checked_library.h). Nothing is loaded before the whole closure is found and checked; then the
// copies are loaded one at a time, each after every library of the closure it needs (deepest
// first), so that the system loader finds every library a copy needs loaded and opens no file of
// its own, and a refusal anywhere in the closure loads nothing and runs no code.
//
// The system's own libraries, which only the loader's cache leads to, are loaded by their paths,
// unchecked, as the system loader loads them for any program; what they need, the system loader
// finds itself as it loads them.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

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

  // Finds and checks the closure of the library at place, whose file FindLibrary found. Empty, else
  // why not, as LoadCheckedLibrary words it, with *exhausted set when the machine failed.
  std::string Find(const LibraryPlace& place, FoundFile& found, bool* exhausted);

  // Loads the closure found, deepest first, adding each copy loaded to loaded; library is the
  // library asked for. Empty, else why not.
  std::string Load(LoadedCopies& loaded, CheckedLibrary& library, bool* exhausted);

 private:
  struct Library;

  std::string Read(Library& library, FoundFile& found, bool* exhausted);
  std::string Need(std::size_t index, const std::string& name, bool* exhausted);
  std::string Blamed(std::size_t index, const std::string& why) const;
  std::string LoadOrder(std::vector<std::size_t>& order) const;

  std::vector<std::unique_ptr<Library>> libraries_;  // the library asked for first, then in the order found
  std::unique_ptr<ProcessLibraries> process_;        // as the process was when the search began
};

// The file at place found, and in secure-execution mode looked at by that mode's rule: the first
// step of every reading of a library. Empty with found set, else why not.
std::string FindLibrary(const LibraryPlace& place, FoundFile& found, bool* exhausted);

}  // namespace qv
