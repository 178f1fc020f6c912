#include "qormexp/loader/executable_path.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "directory_of.h"
#include "loader_options.h"
#include "qormexp/exhaustion.h"
#include "qormexp/loader/mapped_files.h"

namespace qv {

namespace {

// The name the program was started by, as given: relative to the working directory at the start.
// A program the kernel started is named by AT_EXECFN, the path execve was given; a system loader
// run as a command (which the kernel started itself) names the program by the argument it was
// given, which the process's command line keeps.
std::string StartedName() {
  if (getauxval(AT_BASE) == 0) return TheLoaderOptions().program;
  const auto* execfn = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  return execfn ? execfn : "";
}

// The program not found: why, and whether the machine ran out.
RunningProgram NotFound(const std::string& why, int error) {
  RunningProgram program;
  program.why = why;
  program.exhausted = MachineRanOut(error);
  return program;
}

RunningProgram Found(const FoundDirectory& found, uid_t owner) {
  RunningProgram program;
  program.file = found.file;
  program.directory = found.directory;
  program.owner = owner;
  return program;
}

// The program the kernel started, as /proc/self/exe names it: its file as it is now, wherever it
// has been moved since it started, checked by its device and inode. A tool that runs the program
// in its own process (valgrind) keeps /proc/self/exe naming the program. *absent where /proc is not
// mounted.
RunningProgram StartedByTheKernel(bool* absent) {
  const int exe = open("/proc/self/exe", O_PATH | O_CLOEXEC);
  int error = exe < 0 ? errno : 0;
  *absent = error == ENOENT;
  if (error != 0) return NotFound(std::string("cannot open /proc/self/exe: ") + std::strerror(error), error);
  struct stat running {};
  error = fstat(exe, &running) == 0 ? 0 : errno;
  close(exe);
  if (error != 0) return NotFound(std::string("cannot look at /proc/self/exe: ") + std::strerror(error), error);
  const FoundDirectory found = HoldDirectoryOf(
      "the file of the running program",
      [](std::string& path) {
        char link[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
        path.assign(link, n > 0 ? static_cast<std::size_t>(n) : 0);
        return n < 0 ? errno : 0;
      },
      [&](int directory, const char* name, bool& same) {
        struct stat named {};
        if (fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        same = named.st_dev == running.st_dev && named.st_ino == running.st_ino;
        return 0;
      });
  return found.directory.empty() ? NotFound(found.why, found.error) : Found(found, running.st_uid);
}

// The program that a system loader run as a command mapped, as /proc/self/maps names its file now.
// *absent where /proc is not mounted.
RunningProgram StartedThroughALoader(bool* absent) {
  uid_t owner = 0;
  const FoundDirectory found = FindMappedFile(LoadedObjects().front().address, "the file of the running program", &owner);
  *absent = found.error == ENOENT && found.directory.empty();
  return found.directory.empty() ? NotFound(found.why, found.error) : Found(found, owner);
}

// Without /proc: the name it was started by, resolved.
RunningProgram ByTheStartedName() {
  RunningProgram program;
  const std::string name = StartedName();
  if (name.empty()) {
    program.why = "the system names no file the program was started from";
    return program;
  }
  char resolved[PATH_MAX];
  struct stat st {};
  if (!realpath(name.c_str(), resolved) || stat(resolved, &st) != 0) {
    const int error = errno;
    return NotFound("the program was started as " + name + ", which leads to no file now: " + std::strerror(error), error);
  }
  program.file = resolved;
  program.directory = HeldDirectory::Named(DirectoryOf(program.file));
  program.owner = st.st_uid;
  return program;
}

// Where $ORIGIN of the program's run paths leads, as the system loader works it out as it starts:
// for a program the kernel started, the directory of its file as the kernel names it (the loader
// reads /proc/self/exe); for one a system loader run as a command started, the directory of the
// path it was given, from the working directory, its last part not followed. Unknown for a name
// without a slash, which the loader looked for along its library path.
HeldDirectory OriginOf(const RunningProgram& program) {
  if (getauxval(AT_BASE) != 0) return program.directory;
  const std::string& name = TheLoaderOptions().program;
  if (name.find('/') == std::string::npos) return {};
  std::string dir = DirectoryOf(name);
  if (dir[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return {};
    dir = PathIn(cwd, dir);
  }
  const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  return fd >= 0 ? HeldDirectory::Hold(fd, dir) : HeldDirectory::Named(dir);
}

RunningProgram Find() {
  bool absent = false;
  // The kernel loads no interpreter for a system loader, which it starts as a program of its own.
  RunningProgram program = getauxval(AT_BASE) != 0 ? StartedByTheKernel(&absent) : StartedThroughALoader(&absent);
  if (absent) program = ByTheStartedName();
  program.origin = OriginOf(program);
  return program;
}

}  // namespace

const RunningProgram& TheRunningProgram() {
  static const RunningProgram program = Find();
  return program;
}

}  // namespace qv
