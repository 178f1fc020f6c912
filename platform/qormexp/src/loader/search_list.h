// The directories of the run paths and library paths that make up a library's search list, each
// as the system loader (glibc 2.36, x86-64: decompose_rpath, fillin_rpath) names it; which run
// paths make up the list, and in what order, is Closure::Need's (closure.cpp).
//
// Each entry of a list is a directory as the loader names it: $ORIGIN replaced by the directory of
// the object whose run path names it, its trailing slashes made one, an empty entry the working
// directory. The loader leaves out an entry with $ORIGIN where that is not known, and, in
// secure-execution mode (secure_execution.h), one where $ORIGIN is not the whole of its first part
// and one of the program's that, its . and .. parts undone, lies outside the system's directories.
#pragma once
#include <fcntl.h>

#include <string>
#include <vector>

#include "qormexp/loader/loadable_file.h"

namespace qv {

// Where $ORIGIN of an object's run paths leads: the directory the loader names (an absolute path,
// empty where it is not known), and the directory held open that it names (-1: known by its path).
struct Origin {
  std::string path;
  int at = -1;
};

struct SearchDirectory {
  std::string key;     // as the loader names it: empty (the working directory) or ending in one slash
  int base = AT_FDCWD; // the directory the search opens it from: $ORIGIN's, held, or the working directory
  std::string path;    // its path from there

  // As messages name it: without its trailing slash, "." for the working directory.
  std::string Shown() const;
};

// An object as the search sees it.
struct SearchObject {
  const SearchObject* loader = nullptr;  // the object whose need first brought it in; null for the library asked for
  std::string name;                      // as the loader names it: the path it opened it by
  LibraryLinks links;                    // what it needs and its run paths
  Origin origin;
};

// The directories of a run path (separators: ":", or ":;" for a library path) of an object of
// that origin, appended to dirs, as the loader works them out; program: the run path is the
// program's. False with why set (why empty before) where an entry names a token the loader
// replaces by what this search cannot know ($LIB, $PLATFORM), which is left out, the others kept.
bool RunPathDirectories(const std::string& list, const char* separators, const Origin& origin, bool program,
                        std::vector<SearchDirectory>& dirs, std::string& why);

// Where $ORIGIN of an object the loader opened by name leads, as it works it out (_dl_new_object):
// the part of the name before its last slash, from the working directory where the name is
// relative ("lib.so" and "./lib.so" in /w give /w and /w/.); empty where the working directory
// cannot be known.
std::string OriginOfName(const std::string& name);

// path from the root: from the working directory where it is relative; empty where that cannot be
// known.
std::string AbsolutePath(const std::string& path);

// The library path the system loader searches: the one it was told as a command, else
// LD_LIBRARY_PATH where the user may choose it; null for none.
const char* LibraryPath();

// Where $ORIGIN of the program's run paths and of LD_LIBRARY_PATH leads (executable_path.h).
Origin ProgramOrigin();

// The program's DT_RPATH, where it has no DT_RUNPATH; else empty.
const std::string& ProgramRunPath();

// The directories searched for the libraries an object needs, worked out once for it.
struct SearchList {
  std::vector<SearchDirectory> dirs;
  std::string why;  // why the search cannot be followed (a token, the loader's options unreadable)
  bool exhausted = false;
};

}  // namespace qv
