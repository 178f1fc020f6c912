// Preloaded into a program (LD_PRELOAD), fails calls of one function of the C library that the
// loading of a library makes, as a machine would that ran out of something or refused it for a
// moment: the call answers as the function answers a failure, with errno set, and does nothing.
//
//   QV_FAIL_CALL    the function: open (openat too), stat (fstatat too), readdir, fstat, fstatvfs,
//                   pread, memfd_create, or
//                   seal (fcntl's F_ADD_SEALS); or zero-fill: the system loader's mmap of the
//                   zero-filled pages at the end of a library's writable segment, which the loader
//                   makes itself, not through the C library: every one after the program's start
//                   fails, by a filter of the kernel's (seccomp) set as this library is loaded,
//                   whatever QV_FAIL_FILE and QV_FAIL_CALLS say
//   QV_FAIL_ERRNO   the error, by its name (ENOMEM, EMFILE, EIO, EBUSY, ENOENT, ...)
//   QV_FAIL_FILE    if set, only calls about a file whose path ends so fail (open's or stat's
//                   path, openat's or fstatat's name after its directory's path, the file fstat,
//                   fstatvfs or pread is given open, as /proc/self/fd names it: a memory file's
//                   "/memfd:NAME (deleted)"); calls that name no file then never fail
//   QV_FAIL_CALLS   which of the calls that may fail do, counted from the program's first: N,
//                   only the Nth; N-, the Nth and every later one (default 1-)
//
// Every other call, of that function or another, goes to the definition that follows in the
// program's libraries: the C library's, or a sanitizer's that stands before it. The functions are
// those the framework calls, by the names it calls them (not their 64-bit aliases).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
               {"EACCES", EACCES}, {"ENOSPC", ENOSPC}, {"ENOENT", ENOENT}};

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

// Whether calls of the function named call fail at all: only then is the path of the file a call
// is about worked out.
bool Failing(const char* call) { return TheFailure().call && strcmp(TheFailure().call, call) == 0; }

// The path /proc/self/fd names the file open at fd by.
std::string DescriptorPath(int fd) {
  char link[32], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  return std::string(path, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The same as Fails for a call about the file open at fd.
bool FailsAt(const char* call, int fd) { return Failing(call) && Fails(call, DescriptorPath(fd).c_str()); }

// The same for a call about the file name from the directory open at dir (AT_FDCWD: the working
// directory), named by its path after the directory's.
bool FailsIn(const char* call, int dir, const char* name) {
  if (!Failing(call)) return false;
  char cwd[4096];
  const std::string from = dir != AT_FDCWD ? DescriptorPath(dir) : getcwd(cwd, sizeof cwd) ? cwd : "";
  return Fails(call, name[0] == '/' ? name : (from + "/" + name).c_str());
}

// The definition of name that follows this library's.
template <class Function>
Function Next(const char* name) {
  if (void* f = dlsym(RTLD_NEXT, name)) return reinterpret_cast<Function>(f);
  abort();
}

// The span of the system loader's code: the executable segment of the object loaded at AT_BASE.
bool LoaderCode(std::uint64_t& start, std::uint64_t& end) {
  struct Span {
    std::uint64_t start = 0, end = 0;
  } span;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_addr != getauxval(AT_BASE)) return 0;
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD && (info->dlpi_phdr[i].p_flags & PF_X)) {
            auto& s = *static_cast<Span*>(data);
            s.start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            s.end = s.start + info->dlpi_phdr[i].p_memsz;
          }
        return 1;
      },
      &span);
  start = span.start;
  end = span.end;
  return end > start && start >> 32 == (end - 1) >> 32;
}

// Fails each mmap that the system loader's code makes of private anonymous pages at a fixed place
// (its zero-fill: the sanitizers' and the C library's own mappings come from their code).
__attribute__((constructor)) void FailZeroFill() {
  const Failure& f = TheFailure();
  if (!f.call || strcmp(f.call, "zero-fill") != 0) return;
  std::uint64_t start = 0, end = 0;
  if (!LoaderCode(start, end)) abort();
  constexpr std::uint32_t kIp = offsetof(seccomp_data, instruction_pointer);
  // A jump counts the statements after it: the last, which allows the call, is 10 on from the first.
  constexpr unsigned char kAllow = 10;
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, kAllow),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 0, kAllow - 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIp + 4),  // the high half of the address (little-endian)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(start >> 32), 0, kAllow - 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kIp),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, static_cast<std::uint32_t>(start), 0, kAllow - 6),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, static_cast<std::uint32_t>(end), kAllow - 7, 0),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 3 * sizeof(std::uint64_t)),  // the flags
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(f.error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) abort();
}

}  // namespace

extern "C" {

dirent* readdir(DIR* dir) {
  static const auto next = Next<dirent* (*)(DIR*)>("readdir");
  return Fails("readdir") ? nullptr : next(dir);
}

int fstatvfs(int fd, struct statvfs* buffer) {
  static const auto next = Next<int (*)(int, struct statvfs*)>("fstatvfs");
  return FailsAt("fstatvfs", fd) ? -1 : next(fd, buffer);
}

int stat(const char* path, struct stat* buffer) {
  static const auto next = Next<int (*)(const char*, struct stat*)>("stat");
  return Fails("stat", path) ? -1 : next(path, buffer);
}

int fstatat(int dir, const char* name, struct stat* buffer, int flags) {
  static const auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  return FailsIn("stat", dir, name) ? -1 : next(dir, name, buffer, flags);
}

int fstat(int fd, struct stat* buffer) {
  static const auto next = Next<int (*)(int, struct stat*)>("fstat");
  return FailsAt("fstat", fd) ? -1 : next(fd, buffer);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return FailsAt("pread", fd) ? -1 : next(fd, buffer, count, offset);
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

int openat(int dir, const char* path, int flags, ...) {
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  return FailsIn("open", dir, path) ? -1 : next(dir, path, flags, mode);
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
