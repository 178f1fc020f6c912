// The search for a library that a library needs, made as the system loader (glibc 2.36, x86-64,
// _dl_map_object) makes it where no library loaded answers to the name: along the needing
// library's search list (search_list.h), in each directory its subdirectories for processor
// features first (hwcap_subdirectories.h), and last in the system loader's cache
// (system_libraries.h). The options a system loader run as a command was given count as it counts
// them (loader_options.h).
//
// Where the loader's choice cannot be known, the search refuses: the processor decides between
// variants of the library, a directory may be one the loader noted absent as the process started
// (noted_directories.h), or it would go on to its default directories, which this search does not
// look in.
//
// A library is of one tree with the library that needs it: a file found in another directory than
// that library's own, while its own holds a file of the name (a search path that names the tree by
// its path after the tree was exchanged with another), is refused.
#pragma once
#include <string>

#include "found_file.h"
#include "search_list.h"

namespace qv {

// Where the search found a needed library.
struct NeededFile {
  bool system = false;   // the system's, from the loader's cache: file
  std::string file;      // the system's file
  Descriptor directory;  // else the directory of the search list it lies in, held
  std::string name;      // its name from there (in a subdirectory, for a variant of it)
  std::string path;      // the file as the loader names it: the directory, the subdirectory, the name
};

// Where the search for the library object needs by name ends, along list, the object's search
// list. Empty with found set, else why not: the search cannot be followed, a directory cannot be
// looked in for another reason than that it holds no such file, the loader's choice cannot be
// known, another tree's directory, or none found; *exhausted is set when the machine failed (a file
// not looked at is not one that is missing).
std::string FindNeeded(const std::string& name, const SearchObject& object, const SearchList& list, NeededFile& found,
                       bool* exhausted);

}  // namespace qv
