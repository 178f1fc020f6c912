#include "qormexp/loader/tree_libraries.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "directory_of.h"
#include "qormexp/loader/executable_path.h"
#include "qormexp/exhaustion.h"
#include "qormexp/loader/mapped_files.h"

namespace qv {

namespace {

// The framework's directory: the tree's lib directory where it held the framework's file (by the
// name the system loader opened, file) when the libraries mapped were compared with its files
// (held: the names of those found to be its files), else where the framework's file lies now.
void FindFramework(TreeLibraries& tree, const std::vector<std::string>& held, const std::string& file) {
  const std::string name = FileNameOf(file);
  if (std::find(held.begin(), held.end(), name) != held.end()) {
    tree.framework = tree.directory;
    return;
  }
  const FoundDirectory found = FindMappedFile(reinterpret_cast<const void*>(&TheTreeLibraries), "the framework's file");
  if (!found.directory.empty()) {
    tree.framework = found.directory;
  } else if (found.error != ENOENT) {  // ENOENT: /proc is not mounted
    tree.frameworkWhy = "the framework's directory cannot be known: " + found.why;
    tree.frameworkExhausted = MachineRanOut(found.error);
  } else {
    tree.framework = HeldDirectory::Named(DirectoryOf(file));
  }
}

TreeLibraries Find() {
  TreeLibraries tree;
  std::vector<std::string> held;
  const RunningProgram& program = TheRunningProgram();
  if (!program.file.empty()) {
    tree.shown = DirectoryOf(DirectoryOf(program.file)) + "/lib";  // .../bin/qvhost: .../lib
    tree.directory = program.directory.Open("../lib", tree.shown, &tree.error);
    tree.elsewhere = LoadedFromElsewhere(tree.directory, &tree.elsewhereError, &held);
  }
  Dl_info info{};
  const bool named = dladdr(reinterpret_cast<const void*>(&TheTreeLibraries), &info) && info.dli_fname;
  FindFramework(tree, held, named ? info.dli_fname : "");
  return tree;
}

}  // namespace

const TreeLibraries& TheTreeLibraries() {
  static const TreeLibraries tree = Find();
  return tree;
}

}  // namespace qv
