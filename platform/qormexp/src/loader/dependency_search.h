// The search for a library that a library needs, made as the system loader (glibc 2.36, x86-64)
// makes it where no library of that name is loaded yet: the DT_RPATH of the library and of each
// library that led to its loading, up to the program's, unless the library has a DT_RUNPATH; then
// LD_LIBRARY_PATH (or the system loader's --library-path); then the library's DT_RUNPATH; in each
// of their directories the subdirectories for processor features first (hwcap_subdirectories.h);
// and last the system loader's cache (system_libraries.h). $ORIGIN is the directory of the library
// whose search path names it, held open as it was read. The options a system loader run as a
// command was given count as it counts them (loader_options.h).
//
// A library is of one tree with the library that needs it: a file found in another directory than
// that library's own, while its own holds a file of the name (a search path that names the tree by
// its path after the tree was exchanged with another), is refused.
#pragma once
#include <string>

#include "found_file.h"
#include "qormexp/loadable_file.h"

namespace qv {

// A library whose needs are searched for, and the libraries that led to its loading.
struct SearchFrame {
  const SearchFrame* parent = nullptr;  // the library that needs this one; null for the library asked for
  std::string name;                     // as the system loader names the object: the path it was opened by
  const LibraryLinks* links = nullptr;
  int origin = -1;                      // the directory $ORIGIN stands for, held
  std::string originShown;
};

// Where the search found a needed library.
struct NeededFile {
  bool system = false;   // the system's, from the loader's cache: file
  std::string file;      // the system's file
  Descriptor directory;  // else the directory of the search path it lies in, held
  std::string name;      // its name from there (in a subdirectory, for a variant of it)
  std::string shown;     // the file as messages name it
};

// Where the search for the library frame's library needs by name ends. Empty with found set, else
// why not: the search cannot be followed ($LIB, $PLATFORM; the system loader's options cannot be
// read), a directory cannot be looked in for another reason than that it holds no such file, the
// processor decides between variants of it, another tree's directory, or none found (nor a file
// of the system's that this loader can take: system_libraries.h); *exhausted is set when the
// machine failed (a file not looked at is not one that is missing).
std::string FindNeeded(const std::string& name, const SearchFrame& frame, NeededFile& found, bool* exhausted);

}  // namespace qv
