// Preloaded into qvhost (LD_PRELOAD), changes files under it at the moments a test chooses, which a
// writer or a mover running beside it would hit only by chance:
//
//   QV_REWRITE_FILE=PATH   while the file at PATH is copied (its sendfile from the start), once half
//   QV_REWRITE_WITH=OTHER  of what was asked is copied, the file is rewritten in place (the same
//   QV_REWRITE_TIMES=N     inode) with the bytes of OTHER, the next time with its own bytes again,
//                          and so on: the first N copies (0 or unset: every copy) read half of one
//                          version and the rest of the other. Its modification time moves on by a
//                          second at each rewrite, so that a reader that compares it sees a change
//                          however coarse the file system's clock; or, with
//   QV_REWRITE_KEEPS_TIME=1   it is set back to what it was, and the change time alone moves on (it is
//                          set again until it has).
//   QV_RENAME_FILE=PATH    each time the file at PATH is read from its start (its sendfile from the
//                          start, once half of what was asked is copied; a pread of its start, once
//                          read), it is renamed PATH.moved and back: its bytes stay, and its change
//                          time moves on (it is renamed again until it has, however coarse the file
//                          system's clock).
//   QV_AT_START=exchange:A:B   as the program starts, before main, the directories (or files) A
//   QV_AT_START=rename:A:B     and B are exchanged (renameat2 RENAME_EXCHANGE); A is renamed B,
//   QV_AT_START=remove         where nothing is; or the program's file (the path execve was given)
//                              is removed. That is after the system loader has loaded the program's
//                              libraries, searching their directories, and after their constructors
//                              have run: the preloaded library's run last before the program's.
//   QV_AT_OPEN=NAME:A:B        the first time the program opens a file whose path ends in /NAME
//                              (open's path, or openat's name NAME or ending in /NAME), the
//                              directories (or files) A and B are exchanged just before it is
//                              opened.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/auxv.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The whole of a file's bytes.
std::string Contents(const char* path) {
  std::string bytes;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  char buffer[65536];
  for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  if (fd >= 0) close(fd);
  return bytes;
}

// Whether fd is open on the file at path.
bool Names(int fd, const char* path) {
  struct stat open {}, named {};
  return path && fstat(fd, &open) == 0 && stat(path, &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// The file at path rewritten in place with bytes, its modification time a second later than it was,
// or, where keepsTime, as it was, once its change time has moved on.
void Rewrite(const char* path, const std::string& bytes, bool keepsTime) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  struct stat st {}, now {};
  if (fd < 0 || fstat(fd, &st) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
      ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    abort();
  timespec times[2] = {{0, UTIME_OMIT}, st.st_mtim};
  if (!keepsTime) times[1].tv_sec += 1;
  do {
    if (futimens(fd, times) != 0 || fstat(fd, &now) != 0) abort();
  } while (now.st_ctim.tv_sec == st.st_ctim.tv_sec && now.st_ctim.tv_nsec == st.st_ctim.tv_nsec);
  close(fd);
}

// The directories (or files) A and B of "A:B" exchanged (RENAME_EXCHANGE), or A renamed B where
// nothing is (RENAME_NOREPLACE).
void Rename(const std::string& directories, unsigned flags) {
  const std::size_t colon = directories.find(':');
  const std::string a = directories.substr(0, colon), b = directories.substr(colon + 1);
  if (colon == std::string::npos || renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), flags) != 0) abort();
}

// The file at path renamed path.moved and back until its change time has moved on.
void RenameAndBack(const char* path) {
  const std::string moved = std::string(path) + ".moved";
  struct stat before {}, after {};
  if (stat(path, &before) != 0) abort();
  do {
    if (rename(path, moved.c_str()) != 0 || rename(moved.c_str(), path) != 0 || stat(path, &after) != 0) abort();
  } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
}

__attribute__((constructor)) void AtStart() {
  const char* what = getenv("QV_AT_START");
  if (!what) return;
  const std::string action = what;
  if (action == "remove") {
    if (unlink(reinterpret_cast<const char*>(getauxval(AT_EXECFN))) != 0) abort();
  } else if (action.rfind("exchange:", 0) == 0) {
    Rename(action.substr(9), RENAME_EXCHANGE);
  } else if (action.rfind("rename:", 0) == 0) {
    Rename(action.substr(7), RENAME_NOREPLACE);
  } else {
    abort();
  }
}

}  // namespace

extern "C" ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  static const auto next = reinterpret_cast<ssize_t (*)(int, int, off_t*, size_t)>(dlsym(RTLD_NEXT, "sendfile"));
  static const char* const renamed = getenv("QV_RENAME_FILE");
  static const char* const path = getenv("QV_REWRITE_FILE");
  static const long times = getenv("QV_REWRITE_TIMES") ? std::strtol(getenv("QV_REWRITE_TIMES"), nullptr, 10) : 0;
  static long rewrites = 0;
  static std::string versions[2];  // the file's own bytes, and the other's
  const off_t at = offset ? *offset : lseek(in, 0, SEEK_CUR);
  if (at == 0 && count >= 2 && Names(in, renamed)) {
    const ssize_t half = next(out, in, offset, count / 2);
    RenameAndBack(renamed);
    return half;
  }
  if (at != 0 || count < 2 || (times > 0 && rewrites >= times) || !Names(in, path)) return next(out, in, offset, count);
  if (versions[1].empty()) {
    versions[0] = Contents(path);
    versions[1] = Contents(getenv("QV_REWRITE_WITH"));
  }
  const ssize_t half = next(out, in, offset, count / 2);
  Rewrite(path, versions[++rewrites % 2], getenv("QV_REWRITE_KEEPS_TIME") != nullptr);
  return half;
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto next = reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(dlsym(RTLD_NEXT, "pread"));
  static const char* const renamed = getenv("QV_RENAME_FILE");
  const ssize_t n = next(fd, buffer, count, offset);
  if (offset == 0 && Names(fd, renamed)) RenameAndBack(renamed);
  return n;
}

// Exchanges the directories of QV_AT_OPEN the first time a file of its name is opened by path (a
// name with no slash names it too, as openat is given it).
void AtOpen(const char* path) {
  static const char* const what = getenv("QV_AT_OPEN");
  static bool exchanged = false;
  if (!what || exchanged) return;
  const std::string action = what, name = action.substr(0, action.find(':')), end = "/" + name;
  const std::size_t n = strlen(path);
  if (name == path || (n >= end.size() && end == path + n - end.size())) {
    exchanged = true;
    Rename(action.substr(action.find(':') + 1), RENAME_EXCHANGE);
  }
}

// open's and openat's last argument, the mode, comes only with O_CREAT or O_TMPFILE; read as a word.
extern "C" int open(const char* path, int flags, ...) {
  static const auto next = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  AtOpen(path);
  return next(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
  static const auto next = reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat"));
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  AtOpen(path);
  return next(dir, path, flags, mode);
}
