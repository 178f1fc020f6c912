// The libraries the process has loaded, as the system loader (glibc 2.36, _dl_map_object) matches a
// needed name or a file with them before it looks for anything: a loaded library answers to the
// name it was loaded by (every name it has been loaded by), to its path and to its soname; and a
// file found for a name is the library loaded from it, by the device and inode the loader noted as
// it opened the file, wherever it lies now.
//
// The names a library was loaded by are the system loader's own record; those that are not its
// soname or its path are the preloaded ones (LD_PRELOAD, --preload, /etc/ld.so.preload) and the
// names that a loaded library needs, which are read here, so that a name that may answer to a
// library this loader cannot tell is known to. A name that could not be preloaded is none of them:
// a preloaded name counts where a library loaded has a path that is, or ends in, that name. The
// files are noted likewise: those of the program and the libraries loaded with it as the framework
// starts, a moment after the loader opened them, and those of the system's libraries that this
// loader has the system loader load by their paths.
#pragma once
#include <sys/stat.h>

#include <set>
#include <string>

namespace qv {

class ProcessLibraries {
 public:
  // The libraries loaded now.
  ProcessLibraries();

  enum class Answer {
    kNone,    // no library loaded answers to the name: the system loader looks for a file
    kLoaded,  // the library whose soname or path it is
    kUnsure,  // a library was loaded by the name and its soname is another: the loader takes that one
  };
  Answer AnswersTo(const std::string& name) const;

  // The name of the library loaded from the file of status st ("the program's file" for the
  // program), or empty where none is; *unknown where the files loaded with the program could not be
  // noted (memory ran out as it started).
  std::string LoadedFrom(const struct stat& st, bool* unknown) const;

 private:
  std::set<std::string> answering_;  // their sonames and paths
  std::set<std::string> loadedBy_;   // the names they were loaded by, besides those
};

// Notes the files of the program and the libraries loaded with it, as the process starts
// (start_notes.cpp).
void NoteLoadedFiles();

// Notes the file at path, which the system loader has just loaded by its path as the library
// named so.
void NoteLoadedFile(const std::string& path, const std::string& library);

}  // namespace qv
