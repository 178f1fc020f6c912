#include "noted_directories.h"

#include <sys/stat.h>

#include <map>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "dynamic_text.h"
#include "each_loaded_object.h"
#include "hwcap_subdirectories.h"
#include "search_list.h"

namespace qv {

namespace {

struct Noted {
  std::map<std::string, std::set<std::string>> present;  // by directory, its subdirectories that exist ("" itself)
  bool failed = false;                                   // nothing could be noted
};

// Whether the directory at path exists.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where the program's $ORIGIN leads, where a run path names it: the program is looked for only
// then, as it starts.
Origin ProgramOriginIn(const std::string& runPath) {
  const bool names = runPath.find("$ORIGIN") != std::string::npos || runPath.find("${ORIGIN}") != std::string::npos;
  return names ? ProgramOrigin() : Origin{};
}

// The directories of the run paths the loader searched as the process started: those of
// LD_LIBRARY_PATH (or the library path it was told), and of the program and each library loaded
// then, each of its own origin.
std::vector<SearchDirectory> SearchedAtStart() {
  std::vector<SearchDirectory> dirs;
  std::string why;
  if (const char* libraryPath = LibraryPath()) RunPathDirectories(libraryPath, ":;", ProgramOriginIn(libraryPath), true, dirs, why);
  bool first = true;
  EachLoadedObject([&](const dl_phdr_info& info) {
    const bool program = std::exchange(first, false);
    const ElfW(Dyn)* dynamic = DynamicSection(info);
    for (const ElfW(Sxword) tag : {DT_RPATH, DT_RUNPATH}) {
      const char* path = DynamicText(info.dlpi_addr, dynamic, tag);
      if (!path) continue;
      // A library's as the loader works it out from the path it opened the library by.
      const Origin origin = program ? ProgramOriginIn(path) : Origin{OriginOfName(info.dlpi_name ? info.dlpi_name : ""), -1};
      RunPathDirectories(path, ":", origin, program, dirs, why);
    }
    return true;
  });
  return dirs;
}

Noted Note() {
  Noted noted;
  try {
    for (const SearchDirectory& dir : SearchedAtStart()) {
      if (noted.present.count(dir.key)) continue;
      std::set<std::string>& present = noted.present[dir.key];
      const std::string at = dir.key.empty() ? "./" : dir.key;
      if (!IsDirectory(at)) continue;
      present.insert("");
      // The subdirectories under a first part that exists, which most directories hold none of.
      for (const std::string& part : SubdirectoryFirstParts()) {
        if (!IsDirectory(at + part)) continue;
        for (const std::string& subdirectory : SearchedSubdirectories())
          if (subdirectory.compare(0, part.size() + 1, part + "/") == 0 || subdirectory == part)
            if (IsDirectory(at + subdirectory)) present.insert(subdirectory);
      }
    }
  } catch (const std::bad_alloc&) {
    noted = Noted{};
    noted.failed = true;
  }
  return noted;
}

Noted& TheNoted() {
  static Noted noted{{}, true};  // not noted until NoteSearchedDirectories
  return noted;
}

}  // namespace

void NoteSearchedDirectories() { TheNoted() = Note(); }

bool NotedAbsent(const std::string& key, const std::string& subdirectory, bool* unknown) {
  const Noted& noted = TheNoted();
  *unknown = noted.failed;
  const auto at = noted.present.find(key);
  return at != noted.present.end() && at->second.count(subdirectory) == 0;
}

}  // namespace qv
