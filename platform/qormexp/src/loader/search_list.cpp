/*
 * Splits a search path's text into directories, each in two forms: a key, the expanded text with a
 * closing slash, and a base and path to open it from. An entry led by $ORIGIN is opened from the
 * descriptor its Origin holds, where there is one, so a directory renamed since still leads to the
 * same place. The other functions supply the program's origin and DT_RPATH, the library path in
 * force and the origin of a file given by name.
 */
#include "search_list.h"

#include <link.h>
#include <unistd.h>

#include <climits>

#include <cstdlib>
#include <cstring>

#include "directory_of.h"
#include "dynamic_text.h"
#include "each_loaded_object.h"
#include "loader_options.h"
#include "qormexp/loader/executable_path.h"
#include "qormexp/loader/secure_execution.h"
#include "system_libraries.h"

namespace qv {

namespace {

// Whether a directory the program's $ORIGIN led to lies in one of the system's, its "." and ".."
// parts and doubled slashes undone as the loader undoes them, by its text alone
// (is_trusted_path_normalize).
bool InSystemDirectory(const std::string& directory) {
  if (directory.empty()) return false;
  std::string normal;
  for (const char* path = directory.c_str(); *path != '\0';) {
    if (path[0] == '/') {
      if (path[1] == '.' && path[2] == '.' && (path[3] == '/' || path[3] == '\0')) {
        // Drops the last part with its slash: /usr/lib/../lib64 goes back to /usr, then grows to
        // /usr/lib64.
        while (!normal.empty()) {
          const char last = normal.back();
          normal.pop_back();
          if (last == '/') break;
        }
        path += 3;
        continue;
      }
      if (path[1] == '.' && (path[2] == '/' || path[2] == '\0')) {
        path += 2;
        continue;
      }
      if (!normal.empty() && normal.back() == '/') {
        ++path;
        continue;
      }
    }
    normal += *path++;
  }
  // The comparison is by prefix, so the closing slash keeps /usr/libfoo from passing for an entry
  // /usr/lib/.
  if (normal.empty() || normal.back() != '/') normal += '/';
  for (const char* system : kSystemDirectories)
    if (normal.compare(0, std::strlen(system), system) == 0) return true;
  return false;
}

// Whether c goes on naming a token in a run path, as the system loader reads one: an ASCII letter,
// digit or underscore, whatever the locale.
bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string SearchDirectory::Shown() const {
  if (key.empty()) return ".";
  return key.size() > 1 ? key.substr(0, key.size() - 1) : key;
}

// Appends to dirs and returns false once why is set, though the entries after the one at fault are
// still added. A why already set on entry is kept and also gives false. An empty list, or a
// separator at the end, yields the working directory.
bool RunPathDirectories(const std::string& list, const char* separators, const Origin& origin, bool program,
                        std::vector<SearchDirectory>& dirs, std::string& why) {
  for (std::size_t start = 0;;) {
    const std::size_t end = list.find_first_of(separators, start);
    const std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string expanded;
    bool leftOut = false, fromOrigin = false, withOrigin = false;
    for (std::size_t at = 0; at < entry.size();) {
      if (entry[at] != '$') {
        expanded += entry[at++];
        continue;
      }
      const bool braced = at + 1 < entry.size() && entry[at + 1] == '{';
      const std::size_t nameAt = at + (braced ? 2 : 1);
      std::size_t nameEnd = nameAt;
      while (nameEnd < entry.size() && IsNameCharacter(entry[nameEnd])) ++nameEnd;
      const std::string token = entry.substr(nameAt, nameEnd - nameAt);
      const bool closed = !braced || (nameEnd < entry.size() && entry[nameEnd] == '}');
      const std::size_t after = nameEnd + (braced ? 1 : 0);
      // True for $ORIGIN as the whole first part: in ${ORIGIN}/../lib the name ends at 8, after is
      // 9 and a slash stands there.
      const bool first = at == 0 && (after == entry.size() || entry[after] == '/');
      if (closed && token == "ORIGIN") {
        if (origin.path.empty() || (!first && !UserMayChoose(Choice::kOriginAnywhere))) {
          leftOut = true;
          break;
        }
        fromOrigin = fromOrigin || (first && origin.at >= 0);
        withOrigin = true;
        expanded += origin.path;
      } else if (closed && (token == "LIB" || token == "PLATFORM")) {
        if (why.empty()) why = "its search path " + list + " names $" + token + ", which this loader does not follow";
        leftOut = true;
        break;
      } else {
        // Only the dollar sign is taken here; the rest follows as plain text, so $ORIGINAL stays
        // whole.
        expanded += entry[at++];  // no token: the loader keeps the text
        continue;
      }
      at = after;
    }
    // Judged on the expanded text, since .. parts after $ORIGIN may lead out of a system
    // directory.
    if (withOrigin && program && !UserMayChoose(Choice::kProgramsOrigin) && !InSystemDirectory(expanded)) leftOut = true;
    // An entry that comes to nothing is none; an empty one is the working directory.
    if (!leftOut && (entry.empty() || !expanded.empty())) {
      SearchDirectory dir;
      // Stops at one character so that the root stays "/" and does not become the empty key, which
      // means the working directory.
      std::size_t length = expanded.size();
      while (length > 1 && expanded[length - 1] == '/') --length;
      dir.key = expanded.substr(0, length);
      if (!dir.key.empty() && dir.key.back() != '/') dir.key += '/';
      if (fromOrigin) {
        dir.base = origin.at;
        // The rest of the entry after $ORIGIN, from the directory held.
        std::string rest = dir.key.substr(std::min(origin.path.size(), dir.key.size()));
        if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
        // With origin /opt/app/bin, the key /opt/app/bin/../lib/ gives ./../lib/. The path must
        // stay relative, as openat ignores its base for an absolute one.
        dir.path = "./" + rest;
      } else {
        dir.path = dir.key.empty() ? "." : dir.key;
      }
      dirs.push_back(std::move(dir));
    }
    if (end == std::string::npos) return why.empty();
    start = end + 1;
  }
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  // Empty when the working directory cannot be told; OriginOfName passes that on, and
  // RunPathDirectories leaves out entries that need an empty origin.
  return getcwd(cwd, sizeof cwd) ? PathIn(cwd, path) : "";
}

std::string OriginOfName(const std::string& name) {
  const std::string file = AbsolutePath(name);
  return file.empty() ? "" : DirectoryOf(file);
}

const char* LibraryPath() {
  const LoaderOptions& options = TheLoaderOptions();
  // A path given as an option wins even when empty, and before the environment's permission is
  // asked. The pointer is borrowed; null means no library path.
  if (options.libraryPathGiven) return options.libraryPath.c_str();
  return UserMayChoose(Choice::kLibraryPath) ? std::getenv("LD_LIBRARY_PATH") : nullptr;
}

Origin ProgramOrigin() {
  const HeldDirectory& origin = TheRunningProgram().origin;
  return {origin.shown(), origin.fd()};
}

const std::string& ProgramRunPath() {
  static const std::string rPath = [] {
    std::string text;
    EachLoadedObject([&](const dl_phdr_info& program) {
      const ElfW(Dyn)* dynamic = DynamicSection(program);
      // DT_RPATH counts only where there is no DT_RUNPATH, as in the system loader.
      const char* rPath = DynamicText(program.dlpi_addr, dynamic, DT_RUNPATH) ? nullptr
                                                                            : DynamicText(program.dlpi_addr, dynamic, DT_RPATH);
      if (rPath) text = rPath;
      return false;  // the program comes first
    });
    return text;
  }();
  return rPath;
}

}  // namespace qv
