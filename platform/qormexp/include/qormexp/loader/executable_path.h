// The file of the program whose code runs, and the directory that holds it, held (held_directory.h)
// from the moment it was checked to hold that very file: a folder renamed since the start, or
// another tree put in its place, changes nothing.
//
// The kernel loads a program's interpreter, the system loader, for it (AT_BASE gives where) when it
// starts the program itself; the file is then the one /proc/self/exe names, the kernel's own record
// of the program it started, which follows the file wherever it is moved. A system loader run as a
// command (ld-linux-x86-64.so.2 PROGRAM, or any copy of it) is started with no interpreter
// (AT_BASE 0) and is the file /proc/self/exe names: the program is then the file the loader mapped
// as the program, as /proc/self/maps gives it. Where /proc is not mounted the program is found by
// the name it was started by: the name of the loader's first object, else the path execve was
// given (AT_EXECFN), resolved; its directory is then named by its path.
#pragma once
#include <sys/types.h>

#include <string>

#include "qormexp/loader/held_directory.h"

namespace qv {

struct RunningProgram {
  std::string file;         // its path (no symbolic link, no "." or ".."); empty when it cannot be known
  HeldDirectory directory;  // the directory that holds it
  HeldDirectory origin;     // where $ORIGIN of its run paths leads; empty where that is not known
  uid_t owner = 0;          // the owner of the file
  std::string why;          // why it cannot be known: its file is gone, or a look at it failed
  bool exhausted = false;   // memory or descriptors ran out as it was looked for
};

// The program's file, found once, at the first call.
const RunningProgram& TheRunningProgram();

}  // namespace qv
