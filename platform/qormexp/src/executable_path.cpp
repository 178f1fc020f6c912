#include "qormexp/executable_path.h"

#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qv {

namespace {

struct Found {
  std::string path, why;
};

// The name the program was started by: the system loader names its first object, the program,
// by the path it was given when it was run as a program itself (a loader that leaves AT_EXECFN
// naming itself); a program the kernel started is named by AT_EXECFN, the path execve was given.
// Both are as given: relative to the working directory at the start.
std::string StartedName() {
  std::string name;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        *static_cast<std::string*>(data) = info->dlpi_name ? info->dlpi_name : "";
        return 1;  // the first object is the program
      },
      &name);
  if (name.empty()) {
    const auto* execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (execfn) name = execfn;
  }
  return name;
}

// The file of the system loader, the object loaded at AT_BASE; empty for a program linked
// statically.
std::string LoaderFile() {
  struct Search {
    ElfW(Addr) base;
    std::string name;
  } search{getauxval(AT_BASE), ""};
  if (search.base == 0) return "";
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& s = *static_cast<Search*>(data);
        if (info->dlpi_addr != s.base) return 0;
        s.name = info->dlpi_name ? info->dlpi_name : "";
        return 1;
      },
      &search);
  return search.name;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Found Find() {
  const std::string name = StartedName();
  if (name.empty()) return {"", "the system names no file the program was started from"};
  char resolved[PATH_MAX];
  if (!realpath(name.c_str(), resolved))
    return {"", "the program was started as " + name + ", which leads to no file now: " + std::strerror(errno)};
  const std::string loader = LoaderFile();
  if (!loader.empty() && SameFile(resolved, loader))
    return {"", "the program was started through the system loader " + loader + ", which names itself"};
  return {resolved, ""};
}

}  // namespace

std::string ExecutablePath(std::string* why) {
  static const Found found = Find();
  if (why) *why = found.why;
  return found.path;
}

}  // namespace qv
