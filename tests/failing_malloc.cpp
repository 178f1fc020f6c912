// Preloaded into a program (LD_PRELOAD), fails one of its allocations as an exhausted machine
// would: the Nth call of malloc, calloc, realloc, an aligned allocation or operator new, counted
// from the start of main, answers null with errno ENOMEM (operator new throws std::bad_alloc);
// every other call, and every call before main (the loader's and the libraries' start-up), goes
// to the allocator that follows in the program's libraries: the C library's, or the sanitizer
// runtime's. operator new and delete are made over malloc and free here, so that each allocation
// counts once whichever allocator the runtime would have used. Nothing here allocates.
//
// QV_FAIL_MALLOC=N fails the Nth allocation of the run; when it happens and QV_FAIL_MALLOC_MARK
// names a file, the file is made. QV_FAIL_MALLOC_SERVE=DIR makes the program a server of such
// runs, which saves each run the program's start: it reads point numbers N from standard input,
// one a line, and for each forks at the start of main a run of the program that fails its Nth
// allocation, with standard output to DIR/N.out and standard error to DIR/N.err, DIR/N.mark made
// when the failure happens; then it writes the run's wait status on standard output, one a line.
// A point 0 fails nothing.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
long g_failAt = 0;             // 0: none fails
const char* g_mark = nullptr;  // the file made when the failure happens
std::atomic<bool> g_counting{false};
std::atomic<long> g_calls{0};

// Whether this call is the one to fail.
bool Fails() {
  if (g_failAt <= 0 || !g_counting.load(std::memory_order_relaxed)) return false;
  if (g_calls.fetch_add(1, std::memory_order_relaxed) + 1 != g_failAt) return false;
  if (g_mark) {
    const int fd = open(g_mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
  }
  errno = ENOMEM;
  return true;
}

// The definition of name that follows this library's, looked up at its first use, or before main
// for every function: dlsym must not run inside the system loader's dlopen, whose record of its
// failure dlsym would free.
template <class Function>
Function Next(std::atomic<Function>& next, const char* name) {
  Function f = next.load(std::memory_order_acquire);
  if (!f) {
    f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (!f) abort();
    next.store(f, std::memory_order_release);
  }
  return f;
}

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Memalign = void* (*)(std::size_t, std::size_t);
std::atomic<Malloc> g_malloc{nullptr};
std::atomic<Calloc> g_calloc{nullptr};
std::atomic<Realloc> g_realloc{nullptr};
std::atomic<Memalign> g_memalign{nullptr};

using Main = int (*)(int, char**, char**);
Main g_main = nullptr;

int CountingMain(int argc, char** argv, char** envp) {
  g_counting = true;
  return g_main(argc, argv, envp);
}

// The next point number on standard input; false at its end.
bool ReadPoint(long& n) {
  n = 0;
  bool digits = false;
  for (char c; read(STDIN_FILENO, &c, 1) == 1; digits = true) {
    if (c == '\n') return digits;
    n = n * 10 + (c - '0');
  }
  return false;
}

const char* g_serveDirectory = nullptr;

int Serve(int argc, char** argv, char** envp) {
  static char mark[4096];
  for (long n; ReadPoint(n);) {
    char out[4096], err[4096];
    std::snprintf(out, sizeof out, "%s/%ld.out", g_serveDirectory, n);
    std::snprintf(err, sizeof err, "%s/%ld.err", g_serveDirectory, n);
    std::snprintf(mark, sizeof mark, "%s/%ld.mark", g_serveDirectory, n);
    const pid_t pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
      const int o = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const int e = open(err, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (in < 0 || o < 0 || e < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(o, STDOUT_FILENO) < 0 ||
          dup2(e, STDERR_FILENO) < 0)
        _exit(125);
      g_failAt = n;
      g_mark = mark;
      return CountingMain(argc, argv, envp);
    }
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    char line[32];
    const int length = std::snprintf(line, sizeof line, "%d\n", status);
    if (write(STDOUT_FILENO, line, static_cast<std::size_t>(length)) != length) break;
  }
  _exit(0);
}

void* New(std::size_t size) {
  if (void* block = malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void* AlignedNew(std::size_t size, std::align_val_t alignment) {
  void* block = nullptr;
  const auto a = static_cast<std::size_t>(alignment);
  if (posix_memalign(&block, a < sizeof(void*) ? sizeof(void*) : a, size ? size : 1) != 0) throw std::bad_alloc();
  return block;
}
}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept { return Fails() ? nullptr : Next(g_malloc, "malloc")(size); }
void* calloc(std::size_t count, std::size_t size) noexcept {
  return Fails() ? nullptr : Next(g_calloc, "calloc")(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
  // A block given back (size 0) is freed, and nothing asked for.
  if (!(block && size == 0) && Fails()) return nullptr;
  return Next(g_realloc, "realloc")(block, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return Fails() ? nullptr : Next(g_memalign, "memalign")(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept { return memalign(alignment, size); }
int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *block = p;
  return 0;
}

// Counting starts with main: the C library calls main through here.
int __libc_start_main(Main main, int argc, char** argv, void (*init)(), void (*fini)(), void (*rtldFini)(),
                      void* stackEnd) {
  if (const char* n = getenv("QV_FAIL_MALLOC")) g_failAt = std::strtol(n, nullptr, 10);
  g_mark = getenv("QV_FAIL_MALLOC_MARK");
  g_main = main;
  Next(g_malloc, "malloc");
  Next(g_calloc, "calloc");
  Next(g_realloc, "realloc");
  Next(g_memalign, "memalign");
  using Start = int (*)(Main, int, char**, void (*)(), void (*)(), void (*)(), void*);
  const auto start = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "__libc_start_main"));
  g_serveDirectory = getenv("QV_FAIL_MALLOC_SERVE");
  return start(g_serveDirectory ? Serve : CountingMain, argc, argv, init, fini, rtldFini, stackEnd);
}
}

void* operator new(std::size_t size) { return New(size); }
void* operator new[](std::size_t size) { return New(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return malloc(size ? size : 1); }
void* operator new(std::size_t size, std::align_val_t alignment) { return AlignedNew(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return AlignedNew(size, alignment); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, std::size_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { free(block); }
