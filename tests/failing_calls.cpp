// Preloaded into a program (LD_PRELOAD), fails calls of one function of the C library that the
// loading of a library makes, as a machine would that ran out of something or refused it for a
// moment: the call answers as the function answers a failure, with errno set, and does nothing.
//
//   QV_FAIL_CALL    the function: open, readdir, fstatvfs, memfd_create, or seal (fcntl's
//                   F_ADD_SEALS)
//   QV_FAIL_ERRNO   the error, by its name (ENOMEM, EMFILE, EIO, EBUSY, ...)
//   QV_FAIL_FILE    if set, only calls about a file whose path ends so fail (open's path, the file
//                   fstatvfs is given open); calls that name no file then never fail
//   QV_FAIL_CALLS   which of the calls that may fail do, counted from the program's first: N,
//                   only the Nth; N-, the Nth and every later one (default 1-)
//
// Every other call, of that function or another, goes to the definition that follows in the
// program's libraries: the C library's, or a sanitizer's that stands before it. The functions are
// those the framework calls, by the names it calls them (not their 64-bit aliases).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Failure {
  const char* call = nullptr;  // null: none fails
  int error = 0;
  const char* file = nullptr;  // the end of the path of the file the calls are about, or null
  long first = 1, last = -1;   // the calls that fail, counted from 1; last -1: every later one
};

const struct {
  const char* name;
  int error;
} kErrors[] = {{"ENOMEM", ENOMEM}, {"EMFILE", EMFILE}, {"ENFILE", ENFILE}, {"EIO", EIO}, {"EBUSY", EBUSY},
               {"EACCES", EACCES}, {"ENOSPC", ENOSPC}};

Failure Read() {
  Failure f;
  f.call = getenv("QV_FAIL_CALL");
  const char* error = getenv("QV_FAIL_ERRNO");
  for (const auto& e : kErrors)
    if (error && strcmp(error, e.name) == 0) f.error = e.error;
  if (f.error == 0) abort();  // an error this does not know would fail nothing
  f.file = getenv("QV_FAIL_FILE");
  if (const char* calls = getenv("QV_FAIL_CALLS")) {
    char* end = nullptr;
    f.first = strtol(calls, &end, 10);
    f.last = *end == '-' ? -1 : f.first;
  }
  return f;
}

const Failure& TheFailure() {
  static const Failure failure = getenv("QV_FAIL_CALL") ? Read() : Failure{};
  return failure;
}

// Whether a path ends with the end given.
bool Ends(const char* path, const char* end) {
  const std::size_t n = strlen(path), e = strlen(end);
  return n >= e && strcmp(path + n - e, end) == 0;
}

// Whether this call of the function named call, about the file at path (null: none), fails; errno
// is then set.
bool Fails(const char* call, const char* path = nullptr) {
  static std::atomic<long> calls{0};
  const Failure& f = TheFailure();
  if (!f.call || strcmp(f.call, call) != 0 || (f.file && !(path && Ends(path, f.file)))) return false;
  const long n = calls.fetch_add(1) + 1;
  if (n < f.first || (f.last >= 0 && n > f.last)) return false;
  errno = f.error;
  return true;
}

// The definition of name that follows this library's.
template <class Function>
Function Next(const char* name) {
  if (void* f = dlsym(RTLD_NEXT, name)) return reinterpret_cast<Function>(f);
  abort();
}

}  // namespace

extern "C" {

dirent* readdir(DIR* dir) {
  static const auto next = Next<dirent* (*)(DIR*)>("readdir");
  return Fails("readdir") ? nullptr : next(dir);
}

int fstatvfs(int fd, struct statvfs* buffer) {
  static const auto next = Next<int (*)(int, struct statvfs*)>("fstatvfs");
  char link[32], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 0] = '\0';
  return Fails("fstatvfs", path) ? -1 : next(fd, buffer);
}

// open's third argument, the mode, comes only with O_CREAT or O_TMPFILE; read as a word.
int open(const char* path, int flags, ...) {
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  return Fails("open", path) ? -1 : next(path, flags, mode);
}

int memfd_create(const char* name, unsigned flags) {
  static const auto next = Next<int (*)(const char*, unsigned)>("memfd_create");
  return Fails("memfd_create") ? -1 : next(name, flags);
}

// fcntl's third argument, when it has one, is an integer or a pointer: passed on as a word.
int fcntl(int fd, int command, ...) {
  static const auto next = Next<int (*)(int, int, ...)>("fcntl");
  va_list arguments;
  va_start(arguments, command);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return command == F_ADD_SEALS && Fails("seal") ? -1 : next(fd, command, argument);
}
}
