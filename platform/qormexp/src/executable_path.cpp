#include "qormexp/executable_path.h"

#include <fcntl.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The system loader the program names (its PT_INTERP), as it names it; empty for none.
std::string Interpreter() {
  std::string name;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_INTERP)
            *static_cast<std::string*>(data) = reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        return 1;  // the first object is the program
      },
      &name);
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

// How many times the running program's file is looked for where the kernel names it, while it is
// being moved.
constexpr int kLookups = 3;

// The program the kernel started, as /proc/self/exe names it: the path of its file as it is now,
// wherever it has been moved since it started. Empty where /proc is not mounted or names the
// system loader (the program was started through it); empty with why set where the file is no
// longer there (removed, or moved again each time it was looked for). The running file is known
// by a descriptor of /proc/self/exe, which a tool that runs the program in its own process
// (valgrind) keeps naming the program, as it keeps its name.
std::string RunningFile(std::string& why) {
  const int exe = open("/proc/self/exe", O_PATH | O_CLOEXEC);
  struct stat running {}, interpreter {};
  const bool known = exe >= 0 && fstat(exe, &running) == 0;
  if (exe >= 0) close(exe);
  if (!known) return "";
  const std::string loader = Interpreter();
  if (!loader.empty() && stat(loader.c_str(), &interpreter) == 0 && interpreter.st_dev == running.st_dev &&
      interpreter.st_ino == running.st_ino)
    return "";
  char link[PATH_MAX];
  for (int lookup = 0; lookup < kLookups; ++lookup) {
    struct stat named {};
    const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    if (n <= 0) return "";
    link[n] = '\0';
    // The file at that path is the one that runs, unless it was moved or removed meanwhile.
    if (stat(link, &named) == 0 && named.st_dev == running.st_dev && named.st_ino == running.st_ino) return link;
  }
  why = std::string("the file of the running program is no longer where the system names it, ") + link;
  return "";
}

Found Find() {
  std::string why;
  const std::string running = RunningFile(why);
  if (!running.empty() || !why.empty()) return {running, why};
  // Without /proc, or started through the system loader: the name it was started by.
  const std::string loader = LoaderFile();
  const std::string name = StartedName();
  if (name.empty()) return {"", "the system names no file the program was started from"};
  char resolved[PATH_MAX];
  if (!realpath(name.c_str(), resolved))
    return {"", "the program was started as " + name + ", which leads to no file now: " + std::strerror(errno)};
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
