// Routine libraries loaded by name. A library name resolves to a file lib<name>.so or <name>.so
// in the routine path (QV_ROUTINE_PATH) or else beside the framework itself: in the framework's
// directory as the program found it as it started (tree_libraries.h), held, so that a tree
// renamed, or exchanged with another, or the framework's file moved, since then changes nothing;
// an exact file name wins, otherwise the one file whose name matches ignoring case, so that
// "quillet" finds libQuillet.so on a case-sensitive file system. Two files that differ only in
// case, with neither exact, are ambiguous and load nothing. A library is loaded from the bytes
// checked (checked_library.h), and stays loaded for the process.
//
// Every directory of the routine path is searched or reported, never passed over in silence. One
// that does not exist is passed over, as the system loader passes over one of LD_LIBRARY_PATH, with
// a warning; one that may not be listed is searched as the system loader searches, by the exact
// names of the file (its case is not resolved there), and any failure to open them there but "no
// such file" stops the search naming the directory. Any other failure to list a directory, as it
// is opened or part-way through (an I/O error, memory or descriptors that ran out), stops the
// search naming the directory and the reason: the rest of a listing that ends early is unknown.
//
// A directory is held open as it is listed, and the file chosen is found from it: a directory
// renamed or exchanged with another meanwhile brings no other file. In secure-execution mode
// (secure_execution.h) the routine path of the environment is not read, as the system loader reads
// no LD_LIBRARY_PATH then: the libraries come from beside the framework, and, as every library the
// framework loads, only as that mode's rule allows (checked_library.h).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "directory_of.h"
#include "found_file.h"
#include "system_loader_open.h"
#include "qormexp/loader/checked_library.h"
#include "qormexp/loader/held_directory.h"
#include "qormexp/procedure.h"
#include "qormexp/loader/secure_execution.h"
#include "qormexp/loader/tree_libraries.h"

namespace {

struct RoutineLibraries {
  std::mutex mutex;
  std::string path = [] {
    const char* e = qv::UserMayChoose(qv::Choice::kRoutinePath) ? std::getenv("QV_ROUTINE_PATH") : nullptr;
    return std::string(e ? e : "");
  }();
  using Library = qv::CheckedLibrary;
  std::map<std::string, Library> libraries;  // by the name asked for
  std::string why;                         // the last failure's reason
  std::set<std::string> missing;           // the directories found missing, each reported once
  std::vector<std::string> unreported;     // those not yet taken by TakeMissingRoutineDirectories
};

RoutineLibraries& TheRoutineLibraries() {
  static RoutineLibraries libraries;
  return libraries;
}

// A directory of the routine path, or the framework's own: path from the directory open at base,
// shown as messages name it.
struct RoutineDirectory {
  int base = AT_FDCWD;
  std::string path, shown;  // shown empty: the framework's, which cannot be known
};

// The routine path's directories, then the framework's own.
std::vector<RoutineDirectory> Directories(const std::string& path) {
  std::vector<RoutineDirectory> dirs;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) dirs.push_back({AT_FDCWD, dir, dir});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const qv::HeldDirectory& framework = qv::TheTreeLibraries().framework;
  dirs.push_back({framework.at(), framework.From("."), framework.shown()});
  return dirs;
}

// How the search of one directory for a library ended.
struct Search {
  qv::Descriptor directory;  // held, the file's name found from it
  std::string file;          // the library's file name there; empty when the directory holds none
  std::string why;           // set when the search stops here, with status
  int status = QV_PROC_OK;
  bool missing = false;  // the directory does not exist

  static Search Found(qv::Descriptor directory, std::string file) {
    return Search{std::move(directory), std::move(file), "", QV_PROC_OK, false};
  }
  static Search Stop(int status, std::string why) { return Search{qv::Descriptor(), "", std::move(why), status, false}; }
  // A failure of a system call: memory or descriptors that ran out are the machine's.
  static Search Failed(int error, std::string what) {
    return Stop(qv::MachineRanOut(error) ? QV_PROC_NO_MEMORY : QV_PROC_NO_LIBRARY, what + ": " + std::strerror(error));
  }
};

// The library in a directory that may not be listed, found as the system loader finds it: by its
// exact file names.
Search ExactIn(qv::Descriptor directory, const std::string& shown, const std::string forms[2], int listError) {
  for (int k = 0; k < 2; ++k) {
    struct stat st {};
    if (fstatat(directory.get(), forms[k].c_str(), &st, 0) == 0) return Search::Found(std::move(directory), forms[k]);
    const int e = errno;
    if (e != ENOENT)
      return Search::Failed(e, "cannot list the directory " + shown + " (" + std::strerror(listError) + ") nor open " +
                                   forms[k] + " in it by its name");
  }
  return {};
}

// The file of the library name in one directory, its name matched exactly or else ignoring case.
Search FileIn(const RoutineDirectory& dir, const std::string& name) {
  const std::string forms[2] = {"lib" + name + ".so", name + ".so"};
  qv::Descriptor held(openat(dir.base, dir.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (held.get() < 0) {
    const int e = errno;
    if (e == ENOENT) return Search{qv::Descriptor(), "", "", QV_PROC_OK, true};
    return Search::Failed(e, "cannot list the directory " + dir.shown);
  }
  // Closed however the search ends, memory that runs out in it included.
  const int listing = openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::unique_ptr<DIR, int (*)(DIR*)> d(listing < 0 ? nullptr : fdopendir(listing), closedir);
  if (!d) {
    const int e = errno;
    if (listing >= 0) close(listing);
    if (e == EACCES) return ExactIn(std::move(held), dir.shown, forms, e);
    return Search::Failed(e, "cannot list the directory " + dir.shown);
  }
  std::vector<std::string> folded;  // the names that match ignoring case
  for (;;) {
    errno = 0;  // readdir's end and its failure differ only by it
    const dirent* entry = readdir(d.get());
    if (!entry && errno != 0) return Search::Failed(errno, "cannot list the directory " + dir.shown);
    if (!entry) break;
    const std::string file = entry->d_name;
    for (const std::string& form : forms) {
      if (file == form) return Search::Found(std::move(held), file);
      if (strcasecmp(file.c_str(), form.c_str()) == 0 && std::find(folded.begin(), folded.end(), file) == folded.end())
        folded.push_back(file);
    }
  }
  if (folded.size() > 1) {
    std::sort(folded.begin(), folded.end());
    std::string names;
    for (const std::string& file : folded) names += (names.empty() ? "" : ", ") + file;
    return Search::Stop(QV_PROC_NO_LIBRARY, "more than one file in " + dir.shown + " matches the name ignoring case (" +
                                                names + "), and none exactly");
  }
  return folded.empty() ? Search{} : Search::Found(std::move(held), folded[0]);
}

const RoutineLibraries::Library* OpenLibrary(RoutineLibraries& l, const std::string& name, int* status) {
  auto found = l.libraries.find(name);
  if (found != l.libraries.end()) return &found->second;
  if (name.empty() || name.find('/') != std::string::npos) {
    *status = QV_PROC_NO_LIBRARY;
    l.why = "not a library name";
    return nullptr;
  }
  const std::vector<RoutineDirectory> dirs = Directories(l.path);
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    const RoutineDirectory& dir = dirs[i];
    if (dir.shown.empty()) {  // the framework's, unknown
      *status = qv::TheTreeLibraries().frameworkExhausted ? QV_PROC_NO_MEMORY : QV_PROC_NO_LIBRARY;
      l.why = qv::TheTreeLibraries().frameworkWhy;
      return nullptr;
    }
    Search search = FileIn(dir, name);
    // The last is the framework's own, no directory of the routine path.
    if (search.missing && i + 1 < dirs.size() && l.missing.insert(dir.shown).second) l.unreported.push_back(dir.shown);
    if (!search.why.empty()) {
      *status = search.status;
      l.why = search.why;
      return nullptr;
    }
    if (search.file.empty()) continue;
    // Found by a search, as the system loader takes a path: $ORIGIN is the directory it lies in.
    const std::string file = qv::PathIn(dir.shown, search.file);
    RoutineLibraries::Library library;
    bool exhausted = false;
    if (const std::string problem =
            qv::LoadCheckedLibrary({search.directory.get(), search.file, file, false}, library, &exhausted);
        !problem.empty()) {
      *status = exhausted ? QV_PROC_NO_MEMORY : QV_PROC_NO_LIBRARY;
      l.why = "cannot load " + file + ": " + problem;
      return nullptr;
    }
    return &(l.libraries[name] = std::move(library));
  }
  *status = QV_PROC_NO_LIBRARY;
  l.why = "no library file of that name in the routine path or beside the framework";
  return nullptr;
}

}  // namespace

namespace qv {

void SetRoutinePath(const char* path) {
  RoutineLibraries& l = TheRoutineLibraries();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.path = path ? path : "";
}

std::vector<std::string> TakeMissingRoutineDirectories() {
  RoutineLibraries& l = TheRoutineLibraries();
  std::lock_guard<std::mutex> lock(l.mutex);
  return std::exchange(l.unreported, {});
}

QV_RoutineFunction FindRoutine(const char* library, const char* entry, int* status, const char** why) {
  RoutineLibraries& l = TheRoutineLibraries();
  std::lock_guard<std::mutex> lock(l.mutex);
  int s = QV_PROC_OK;
  QV_RoutineFunction routine = nullptr;
  if (const RoutineLibraries::Library* opened = OpenLibrary(l, library ? library : "", &s)) {
    // An entry is called: it must be a function of the library's code, not data of that name.
    l.why = entry ? opened->exports->FunctionProblem(entry) : "no entry named";
    void* symbol = l.why.empty() ? dlsym(opened->handle, entry) : nullptr;
    if (symbol) {
      routine = reinterpret_cast<QV_RoutineFunction>(symbol);
    } else {
      s = QV_PROC_NO_ROUTINE;
      if (l.why.empty()) l.why = std::string("the loader finds no entry ") + entry;
    }
  }
  if (status) *status = s;
  if (why) *why = routine ? "" : l.why.c_str();
  return routine;
}

}  // namespace qv
