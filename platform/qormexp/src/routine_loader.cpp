// Routine libraries loaded by name. A library name resolves to a file lib<name>.so or <name>.so
// in the routine path (QV_ROUTINE_PATH) or else beside the framework itself; an exact file name
// wins, otherwise the one file whose name matches ignoring case, so that "quillet" finds
// libQuillet.so on a case-sensitive file system. Two files that differ only in case, with
// neither exact, are ambiguous and load nothing. A library is loaded from the bytes checked
// (checked_library.h), and stays loaded for the process.
#include <dirent.h>
#include <dlfcn.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "loader_words.h"
#include "qormexp/checked_library.h"
#include "qormexp/procedure.h"

namespace {

struct Loader {
  std::mutex mutex;
  std::string path = [] {
    const char* e = std::getenv("QV_ROUTINE_PATH");
    return std::string(e ? e : "");
  }();
  using Library = qv::CheckedLibrary;
  std::map<std::string, Library> libraries;  // by the name asked for
  std::string why;                         // the last failure's reason
};

Loader& TheLoader() {
  static Loader loader;
  return loader;
}

std::string FrameworkDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&qv::FindRoutine), &info) && info.dli_fname) {
    std::string file = info.dli_fname;
    const std::size_t slash = file.rfind('/');
    if (slash != std::string::npos) return file.substr(0, slash);
  }
  return ".";
}

std::vector<std::string> Directories(const std::string& path) {
  std::vector<std::string> dirs;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find(':', start);
    const std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) dirs.push_back(dir);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  dirs.push_back(FrameworkDirectory());
  return dirs;
}

// The file of the library in one directory: "" when none, and *ambiguous when two match;
// *unread set to the reason when the directory cannot be read for want of memory or descriptors,
// so that no file of a later directory stands in for one there.
std::string FileIn(const std::string& dir, const std::string& name, bool* ambiguous, std::string* unread) {
  const std::string forms[] = {"lib" + name + ".so", name + ".so"};
  std::string folded;
  int foldedCount = 0;
  // Closed however the search ends, memory that runs out in it included.
  const std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) {
    if (qv::MachineRanOut(errno)) *unread = std::strerror(errno);
    return "";
  }
  while (dirent* entry = readdir(d.get())) {
    const std::string file = entry->d_name;
    for (const std::string& form : forms) {
      if (file == form) return dir + "/" + file;
      if (strcasecmp(file.c_str(), form.c_str()) == 0) {
        if (folded != file) ++foldedCount;
        folded = file;
      }
    }
  }
  if (foldedCount > 1) {
    *ambiguous = true;
    return "";
  }
  return foldedCount == 1 ? dir + "/" + folded : "";
}

const Loader::Library* OpenLibrary(Loader& l, const std::string& name, int* status) {
  auto found = l.libraries.find(name);
  if (found != l.libraries.end()) return &found->second;
  if (name.empty() || name.find('/') != std::string::npos) {
    *status = QV_PROC_NO_LIBRARY;
    l.why = "not a library name";
    return nullptr;
  }
  for (const std::string& dir : Directories(l.path)) {
    bool ambiguous = false;
    std::string unread;
    const std::string file = FileIn(dir, name, &ambiguous, &unread);
    if (!unread.empty()) {
      *status = QV_PROC_NO_MEMORY;
      l.why = "cannot read the directory " + dir + ": " + unread;
      return nullptr;
    }
    if (ambiguous) {
      *status = QV_PROC_NO_LIBRARY;
      l.why = "more than one file in " + dir + " matches the name ignoring case";
      return nullptr;
    }
    if (file.empty()) continue;
    Loader::Library library;
    bool exhausted = false;
    if (const std::string problem = qv::LoadCheckedLibrary(file, library, &exhausted); !problem.empty()) {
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
  Loader& l = TheLoader();
  std::lock_guard<std::mutex> lock(l.mutex);
  l.path = path ? path : "";
}

QV_RoutineFunction FindRoutine(const char* library, const char* entry, int* status, const char** why) {
  Loader& l = TheLoader();
  std::lock_guard<std::mutex> lock(l.mutex);
  int s = QV_PROC_OK;
  QV_RoutineFunction routine = nullptr;
  if (const Loader::Library* opened = OpenLibrary(l, library ? library : "", &s)) {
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
