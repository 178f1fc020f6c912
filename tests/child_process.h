// qvhost run as a child process, for what a test cannot do to itself: limits on its address
// space or on the size of the files it writes, a working directory, an environment, a user, a
// standard output or a /etc/ld.so.preload or /etc/ld.so.cache of its own, a program that may end
// with a signal or hang. Nothing is allocated in the child between fork and exec, so that tests
// may run children from several threads at once.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

struct ChildRun {
  bool signalled = false;
  int code = -1;  // the exit status, or the signal
  bool hung = false;  // killed at the end of its time
  std::string out, err;
};

// Where the child's standard output goes.
enum class ChildOutput {
  kPipe,        // read into ChildRun::out
  kFile,        // ChildSetup::outputFile, truncated
  kClosed,      // no descriptor 1 at all
  kReaderGone,  // a pipe whose reading end is closed before the child starts
};

struct ChildSetup {
  rlim_t addressSpace = 0;               // bytes; 0: no limit
  std::string directory;                 // the working directory; empty: this one
  std::vector<std::string> environment;  // NAME=VALUE, set in the child over the test's own
  rlim_t fileSize = 0;                   // bytes a file may grow to (RLIMIT_FSIZE); 0: no limit
  ChildOutput output = ChildOutput::kPipe;
  std::string outputFile = "";           // for ChildOutput::kFile
  bool ignorePipeSignal = false;         // SIGPIPE ignored, as a parent may leave it
  // Its time, after which it is killed as hung, a failure of the case that says so; 0: no end. A
  // run takes seconds at most, also under the sanitizers on a loaded machine: the default is far
  // beyond that, no measure of speed, so that a hang ends its case with a message rather than
  // stalling it until ctest's timeout.
  int seconds = 300;
  bool unprivileged = false;             // run by nobody (user and group 65534) when the test runs as root
  // Run in secure-execution mode by a user who may neither give the program a file capability nor
  // make it set-group-ID: in a user namespace of the child's own (RaiseInUserNamespace). A child
  // that cannot have one ends with kNoUserNamespace.
  bool raisedInUserNamespace = false;
  // Where set, the text of /etc/ld.so.preload as the child sees it, which the system loader reads
  // as it starts the program: /etc overlaid with a directory that holds the file; and the file the
  // child sees as /etc/ld.so.cache, the system loader's cache, bound over it. Both are mounted in
  // one mount namespace of the child's own, before it takes another user (unprivileged), so that
  // no other process sees them; a child run by another user than root has it as the root of a user
  // namespace of its own, as `unshare -r` gives it, where the kernel may allow no overlay. A child
  // that cannot have them ends with kNoMountNamespace.
  std::string systemPreload = "";
  std::string systemCache = "";
  // No /etc/ld.so.cache at all as the child sees it: /etc overlaid, as for systemPreload, with a
  // directory that holds a whiteout of the file.
  bool withoutSystemCache = false;
};

constexpr int kNoUserNamespace = 122;
constexpr int kNoMountNamespace = 121;

namespace child_detail {
// Writes text to the file at path, as a child between fork and exec may: no allocation.
inline bool WriteFile(const char* path, const char* text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const std::size_t n = std::strlen(text);
  const bool written = write(fd, text, n) == static_cast<ssize_t>(n);
  close(fd);
  return written;
}

// A new user namespace in which the process's user and group are `inside`, as a process that may
// map only its own ids maps them.
inline bool EnterUserNamespace(unsigned inside) {
  const unsigned uid = getuid(), gid = getgid();
  if (unshare(CLONE_NEWUSER) != 0) return false;
  char map[64];
  std::snprintf(map, sizeof map, "%u %u 1", inside, uid);
  if (!WriteFile("/proc/self/uid_map", map) || !WriteFile("/proc/self/setgroups", "deny")) return false;
  std::snprintf(map, sizeof map, "%u %u 1", inside, gid);
  return WriteFile("/proc/self/gid_map", map);
}
}  // namespace child_detail

// In the child, for the program it then runs: a user namespace in which the child's user is root
// and gives the program a file capability (CAP_NET_BIND_SERVICE, permitted and effective), and in
// it another, in which the child is an ordinary user (1) who runs the program: the capability,
// which the first namespace's root gave, holds there, and the program starts with it in
// secure-execution mode (AT_SECURE), as a program with a file capability starts for an ordinary
// user. (Run as the root of a namespace, a program gains no capability the kernel counts.) False
// when the kernel gives no such namespaces or file capability.
inline bool RaiseInUserNamespace(const char* program) {
  if (!child_detail::EnterUserNamespace(0)) return false;
  vfs_cap_data capability{};
  capability.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
  capability.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
  return setxattr(program, "security.capability", &capability, sizeof capability, 0) == 0 &&
         child_detail::EnterUserNamespace(1);
}

namespace child_detail {
// A directory of the test's own under /tmp for an overlay of /etc holding ld.so.preload with text,
// where given, and hiding ld.so.cache, where asked: upper/ld.so.preload, upper/ld.so.cache a
// whiteout, and work, the overlay's own; removed with the object, once the child's mount namespace,
// and the overlay with it, has gone.
class EtcOverlay {
 public:
  EtcOverlay(const std::string& text, bool withoutCache) {
    if (text.empty() && !withoutCache) return;
    char directory[] = "/tmp/qv_etc_XXXXXX";
    if (!mkdtemp(directory)) {
      ADD_FAILURE() << "cannot make a directory for an overlay of /etc: " << std::strerror(errno);
      return;
    }
    directory_ = directory;
    std::filesystem::create_directories(directory_ / "upper");
    std::filesystem::create_directories(directory_ / "work");
    if (!text.empty()) std::ofstream(directory_ / "upper" / "ld.so.preload") << text;
    // A whiteout: a character device numbered 0, 0.
    if (withoutCache && mknod((directory_ / "upper" / "ld.so.cache").c_str(), S_IFCHR | 0600, 0) != 0) {
      ADD_FAILURE() << "cannot make a whiteout of /etc/ld.so.cache for an overlay of /etc: " << std::strerror(errno);
      return;
    }
    options_ = "lowerdir=/etc,upperdir=" + (directory_ / "upper").string() + ",workdir=" + (directory_ / "work").string();
  }
  EtcOverlay(const EtcOverlay&) = delete;
  EtcOverlay& operator=(const EtcOverlay&) = delete;
  ~EtcOverlay() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  // The overlay's mount options; empty for none.
  const std::string& options() const { return options_; }

 private:
  std::filesystem::path directory_;
  std::string options_;
};

// In the child, before it takes another user: a mount namespace of its own whose mounts reach no
// other (for a child that is not root, as the root of a user namespace of its own), in which /etc
// is overlaid as overlay says and cache is bound over /etc/ld.so.cache, each where not empty.
inline bool MountEtc(const char* overlay, const char* cache) {
  if (geteuid() != 0 && !EnterUserNamespace(0)) return false;
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (*overlay && mount("overlay", "/etc", "overlay", 0, overlay) != 0) return false;
  return !*cache || mount(cache, "/etc/ld.so.cache", nullptr, MS_BIND, nullptr) == 0;
}
}  // namespace child_detail

// The test's environment with the entries given (NAME=VALUE) set over it.
inline std::vector<std::string> EnvironmentWith(const std::vector<std::string>& given) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& g : given)
      replaced = replaced || g.compare(0, g.find('=') + 1, entry, 0, entry.find('=') + 1) == 0;
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), given.begin(), given.end());
  return environment;
}

namespace child_detail {
// Symbolic links to the files of preloaded libraries, for paths that the system loader would split:
// it reads LD_PRELOAD as a list separated by spaces and colons. The links lie in a directory of
// the test process's own under /tmp, made with the first link and removed, links and all, when
// the process ends (not when a child forked from it ends by exit). Each link is named after its
// library's file. Tests may ask for links from several threads at once.
class PreloadLinks {
 public:
  PreloadLinks() = default;
  PreloadLinks(const PreloadLinks&) = delete;
  PreloadLinks& operator=(const PreloadLinks&) = delete;
  ~PreloadLinks() {
    if (directory_.empty() || getpid() != owner_) return;
    for (const auto& [library, link] : links_) unlink(link.c_str());
    rmdir(directory_.c_str());
  }

  // A path to the library's file without spaces or colons; the library's own, with a failure
  // added, when no link can be made.
  std::string For(const std::string& library) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto made = links_.find(library);
    if (made != links_.end()) return made->second;
    if (directory_.empty()) {
      char directory[] = "/tmp/qv_preload_XXXXXX";
      // Reachable by a child run by another user (ChildSetup::unprivileged) too.
      if (!mkdtemp(directory) || chmod(directory, 0755) != 0) {
        ADD_FAILURE() << "cannot make a directory for a link to " << library << ": " << std::strerror(errno);
        return library;
      }
      directory_ = directory;
      owner_ = getpid();
    }
    const std::string link = directory_ + "/" + library.substr(library.rfind('/') + 1);
    if (symlink(library.c_str(), link.c_str()) != 0) {
      ADD_FAILURE() << "cannot link " << link << " to " << library << ": " << std::strerror(errno);
      return library;
    }
    return links_[library] = link;
  }

 private:
  std::mutex mutex_;
  std::string directory_;
  pid_t owner_ = -1;
  std::map<std::string, std::string> links_;  // library: link
};
}  // namespace child_detail

// The entries (NAME=VALUE) that let a library preloaded into the program a child runs, however it is
// preloaded, stand before the sanitizer's runtime, as it does: under AddressSanitizer the runtime
// must allow that. None without it.
inline std::vector<std::string> AllowingPreloads() {
#if defined(__SANITIZE_ADDRESS__)
  const char* options = std::getenv("ASAN_OPTIONS");
  return {std::string("ASAN_OPTIONS=") + (options ? options : "") + ":verify_asan_link_order=0"};
#else
  return {};
#endif
}

// The entries (NAME=VALUE) that preload a library into the program a child runs (AllowingPreloads
// among them), built without the sanitizers. A library whose path holds a space or a colon is
// preloaded through a link (child_detail::PreloadLinks), as the system loader would take the path
// for several.
inline std::vector<std::string> Preloading(const std::string& library) {
  static child_detail::PreloadLinks links;
  const bool split = library.find_first_of(" :") != std::string::npos;
  std::vector<std::string> entries = AllowingPreloads();
  entries.insert(entries.begin(), "LD_PRELOAD=" + (split ? links.For(library) : library));
  return entries;
}

// A job that calls routines of all three routine libraries: a dynamic vessel with fire calculations.
inline const std::vector<std::string> kRoutineJob = {"eval", "Tarvo3", "--set", "MODE=Dynamic", "--set", "DOFIRECALCS=true"};

// qvhost: the program to run (the build's by default).
inline ChildRun RunQvhost(const std::vector<std::string>& args, const ChildSetup& setup = {},
                          const std::string& qvhost = QVHOST) {
  const child_detail::EtcOverlay overlay(setup.systemPreload, setup.withoutSystemCache);
  if ((!setup.systemPreload.empty() || setup.withoutSystemCache) && overlay.options().empty()) return {};
  int outPipe[2] = {-1, -1}, errPipe[2];
  const bool outPiped = setup.output == ChildOutput::kPipe || setup.output == ChildOutput::kReaderGone;
  if ((outPiped && pipe2(outPipe, O_CLOEXEC) != 0) || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << errno;
    return {};
  }
  if (setup.output == ChildOutput::kReaderGone) {
    close(outPipe[0]);
    outPipe[0] = -1;
  }
  std::string program = qvhost;
  std::vector<std::string> copies = args;
  std::vector<char*> argv = {program.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = EnvironmentWith(setup.environment);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    switch (setup.output) {
      case ChildOutput::kPipe:
      case ChildOutput::kReaderGone: dup2(outPipe[1], STDOUT_FILENO); break;
      case ChildOutput::kFile: {
        const int fd = open(setup.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(124);
        break;
      }
      case ChildOutput::kClosed: close(STDOUT_FILENO); break;
    }
    dup2(errPipe[1], STDERR_FILENO);
    if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) _exit(125);
    if (setup.addressSpace) {
      const rlimit r{setup.addressSpace, setup.addressSpace};
      setrlimit(RLIMIT_AS, &r);
    }
    if (setup.fileSize) {
      const rlimit r{setup.fileSize, setup.fileSize};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    signal(SIGPIPE, setup.ignorePipeSignal ? SIG_IGN : SIG_DFL);
    if ((!overlay.options().empty() || !setup.systemCache.empty()) &&
        !child_detail::MountEtc(overlay.options().c_str(), setup.systemCache.c_str()))
      _exit(kNoMountNamespace);
    if (setup.unprivileged && geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(123);
    if (setup.raisedInUserNamespace && !RaiseInUserNamespace(argv[0])) _exit(kNoUserNamespace);
    execve(argv[0], argv.data(), envp.data());
    _exit(126);
  }
  if (outPiped) close(outPipe[1]);
  close(errPipe[1]);
  ChildRun run;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(setup.seconds);
  for (int open = outPipe[0] >= 0 ? 2 : 1; open > 0;) {
    int wait = -1;
    if (setup.seconds > 0 && !run.hung) {
      wait = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (wait <= 0) {
        run.hung = true;
        kill(pid, SIGKILL);
        wait = -1;
      }
    }
    const int ready = poll(fds, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  run.signalled = WIFSIGNALED(status);
  run.code = run.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  if (run.hung) {
    std::string command = program;
    for (const std::string& a : args) command += " " + a;
    ADD_FAILURE() << command << ": hung, killed after " << setup.seconds << " s\n" << run.err;
  }
  return run;
}
