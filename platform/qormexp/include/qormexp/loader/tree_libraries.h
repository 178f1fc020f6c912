// The libraries of the running program's tree: its lib directory, beside the bin directory that
// holds the program's file (executable_path.h: .../bin/qvhost gives .../lib), opened from the
// program's directory held and held itself (held_directory.h), with the libraries the system
// loader mapped as the program started compared with the files of their names there; and the
// framework's own directory, where the routine libraries lie. Found once, at the first call, which
// qvhost makes as it starts, before it loads a model library: a tree renamed, or exchanged with
// another, or the framework's file alone exchanged with another tree's, after that changes nothing.
//
// The framework's directory is the tree's lib directory where it held the framework's file that
// the process runs when the libraries mapped were compared with its files; else the directory
// that held the framework's file then (FindMappedFile): a program copied without its
// framework, or a tree copied whose run paths name the original tree, runs with the framework it
// was linked with and takes the routine libraries beside it. Without /proc, where no file can be
// compared with the mapping, it is the directory of the path the system loader opened the
// framework by.
#pragma once
#include <string>

#include "qormexp/loader/held_directory.h"

namespace qv {

struct TreeLibraries {
  std::string shown;        // the lib directory as messages name it; empty when the program's directory cannot be known
  HeldDirectory directory;  // empty when it cannot be opened (error set) or shown is empty
  int error = 0;            // of the opening of the lib directory
  std::string elsewhere;    // the path of the first library mapped at the start whose name the lib directory holds
                            // as another file (LoadedFromElsewhere); empty when there is none
  int elsewhereError = 0;   // of the comparison, when it failed (elsewhere is then not known)

  HeldDirectory framework;  // the framework's own directory; empty when it cannot be known
  std::string frameworkWhy;         // why it cannot be known
  bool frameworkExhausted = false;  // memory or descriptors ran out as it was looked for
};

// Found once, at the first call.
const TreeLibraries& TheTreeLibraries();

}  // namespace qv
