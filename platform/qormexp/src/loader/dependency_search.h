// A look for a needed library in one directory of the needing library's search list, as the system
// loader looks there (glibc 2.36, x86-64: open_path): its processor-feature subdirectories first
// (hwcap_subdirectories.h), each file taken or passed over as the loader takes or passes it over
// (passed_over.h). The order of the places looked in is Closure::Need's (closure.cpp).
//
// Where the loader's choice there cannot be known, the look refuses: the processor decides between
// variants of the library, or the directory may be one the loader noted absent as the process
// started (noted_directories.h).
//
// A library is of one tree with the library that needs it: a file found in a directory that a
// search path names by its path, not through $ORIGIN, while the needing library's own directory
// holds a file of the name (a tree copied, or exchanged with another, after its run paths were
// written), is refused. A directory reached through $ORIGIN is of the install of the library whose
// directory that is, and a library of the system's is of no tree.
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

// How a look in one directory ended.
enum class Look { kNone, kFound, kStop };

// The look for the library that object needs by name in dir: kFound with found set, kNone where the
// loader takes no file there, kStop with why set where the search stops: the directory cannot be
// looked in for another reason than one the loader passes over (*exhausted set where the machine
// failed), the loader's choice cannot be known, or the file is another tree's.
Look LookIn(const SearchDirectory& dir, const std::string& name, const SearchObject& object, NeededFile& found,
            std::string& why, bool* exhausted);

}  // namespace qv
