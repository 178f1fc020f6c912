#include "qormexp/checked_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "directory_of.h"
#include "loader_words.h"
#include "qormexp/elf_file.h"
#include "qormexp/executable_path.h"
#include "qormexp/held_directory.h"
#include "qormexp/loadable_file.h"
#include "qormexp/secure_execution.h"
#include "system_libraries.h"

namespace qv {
namespace {

// Libraries needed by libraries needed by ...: deeper than this is a circle.
constexpr int kMaxDepth = 16;

// Which file a copy was read from.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  static Identity Of(const struct stat& st) { return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
  bool operator==(const Identity& other) const {
    const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return device == other.device && inode == other.inode && size == other.size && same(modified, other.modified) &&
           same(changed, other.changed);
  }
  // Whether the file at path is still this one, unchanged.
  bool Names(const std::string& path) const {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && Of(st) == *this;
  }
};

// A descriptor, closed with the object unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// How many times a copy is taken of a file that is being written, before it is refused; how many
// times the seal is asked for while the kernel refuses it for a page in use elsewhere; and the
// pause before each new attempt, in which a writer or the page's other user may be done.
constexpr int kCopyAttempts = 3;
constexpr int kSealAttempts = 4;
constexpr std::chrono::milliseconds kPause{10};

// Whether another open file holds the file open at fd for writing: a read lease cannot be had then
// (EAGAIN). A writer that rewrites a file in place holds it so throughout, also while it waits for
// the processor half-way, when the file holds part of each version and changes no more until it
// runs again. False where no lease can be taken at all (the process neither owns the file nor may
// take leases, or its file system takes none): only a change seen after the copy tells then. The
// lease is given back at once; a writer that opens the file in that moment has the lease broken,
// which the kernel tells by a signal, SIGIO unless set otherwise, whose default would end the
// process: SIGURG, ignored unless handled, is set instead.
bool OpenForWriting(int fd) {
  if (fcntl(fd, F_SETSIG, SIGURG) != 0) return false;
  if (fcntl(fd, F_SETLEASE, F_RDLCK) != 0) return errno == EAGAIN;
  fcntl(fd, F_SETLEASE, F_UNLCK);
  return false;
}

// A library file's bytes, read once into an anonymous memory file and sealed against any change.
class SealedCopy {
 public:
  SealedCopy() = default;
  SealedCopy(const SealedCopy&) = delete;
  SealedCopy& operator=(const SealedCopy&) = delete;
  ~SealedCopy() {
    if (fd_ >= 0 && !kept_) close(fd_);
  }

  // What the copy is for: a load (the system loader maps it) or a reader of its sections.
  enum class Use { kLoad, kSections };

  // Empty when the copy is made, else why not; *exhausted when the machine failed rather than the
  // file: memory or descriptors ran out, or the seal stayed refused. Nothing is copied before the
  // file's ELF header is read and checked (for a load, as the check's first step: HeaderProblem),
  // and no more is copied than the program and section headers name (ElfFile::Extent): a file of
  // a gigabyte of zeros, or a gigabyte's core dump, is refused at its first bytes, and a library
  // padded to a gigabyte copied as the library. A file to load on a file system mounted noexec is
  // refused, as the system loader maps no code from one.
  //
  // The copy is one state of the file. A file is being written, and what is read of it may hold
  // bytes of two versions, when another process holds it open for writing as it is opened
  // (OpenForWriting), or when it is not the same after the copy as when it was opened (device,
  // inode, size, modification and change times): it is read again after a pause, kCopyAttempts
  // times in all before it is refused as being written. A refusal of the header of a file that
  // changed meanwhile is taken again likewise.
  std::string Read(const std::string& path, bool* exhausted, Use use = Use::kLoad) {
    for (int attempt = 1;; ++attempt) {
      bool written = false;
      std::string why = ReadOnce(path, exhausted, use, written);
      if (!written) return why;
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      if (attempt == kCopyAttempts)
        return "the file was being written each of the " + std::to_string(kCopyAttempts) +
               " times it was read (it changed while it was read, or another process held it open for writing)";
      std::this_thread::sleep_for(kPause);
    }
  }

  int fd() const { return fd_; }
  const Identity& identity() const { return identity_; }
  // The name dlopen maps the copy by.
  std::string Name() const { return "/proc/self/fd/" + std::to_string(fd_); }
  // The copy is loaded: its descriptor stays open to the end of the process, since the system
  // loader knows the library by its name and would hand it back for another copy that came to
  // have the same descriptor.
  void Keep() { kept_ = true; }
  // The descriptor, now the caller's.
  int Release() {
    kept_ = true;
    return fd_;
  }

 private:
  // One reading of the file, as Read describes it; written is set when the file was being written,
  // and what was read is then of no one state of it.
  std::string ReadOnce(const std::string& path, bool* exhausted, Use use, bool& written) {
    struct stat st {};
    std::string why;
    Descriptor source(OpenRegularFile(path, st, why));
    if (source.get() < 0) {
      *exhausted = *exhausted || MachineRanOut(errno);
      return why;
    }
    identity_ = Identity::Of(st);
    written = OpenForWriting(source.get());
    if (written) return "";
    int error = 0;  // of a system call that failed
    if (use == Use::kLoad) {
      struct statvfs system {};
      if (fstatvfs(source.get(), &system) != 0) {
        error = errno;
        why = std::string("cannot tell whether its file system allows code: ") + std::strerror(error);
      } else if (system.f_flag & ST_NOEXEC) {
        why = "the file lies on a file system mounted noexec, from which the system loader maps no code";
      }
    }
    ElfFile headers;
    if (why.empty() && !headers.Open(source.get())) {
      error = headers.systemError();
      why = headers.error();
    }
    if (why.empty() && use == Use::kLoad) why = HeaderProblem(headers.header());
    if (!why.empty()) {
      *exhausted = *exhausted || MachineRanOut(error);
      if (error != 0) return why;
      const std::string failed = LookAgain(source.get(), written, exhausted);
      return failed.empty() ? why : failed;
    }
    fd_ = memfd_create("qv-library", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd_ < 0 || !Copy(source.get(), static_cast<off_t>(headers.Extent(use == Use::kSections)))) {
      const int e = errno;
      if (e == EFBIG) {
        // A limit on the size of the files the process writes (RLIMIT_FSIZE) holds for the copy
        // too. The file is then read and loaded through the descriptor opened here: a file put
        // in its place meanwhile is not the one read, but one rewritten in place is.
        close(fd_);
        fd_ = source.Release();
        return "";
      }
      if (e == ENOSPC || MachineRanOut(e)) *exhausted = true;  // ENOSPC: memory files' room
      return std::string("cannot copy the file into memory: ") + std::strerror(e);
    }
    if (std::string failed = LookAgain(source.get(), written, exhausted); !failed.empty()) return failed;
    return written ? "" : Seal(exhausted);
  }

  // Sets written when the file open at source is no longer the one opened, or cannot be looked at
  // again; empty, else why not when the machine failed to look (memory that ran out, *exhausted
  // then set), which tells nothing of the file.
  std::string LookAgain(int source, bool& written, bool* exhausted) const {
    struct stat now {};
    if (fstat(source, &now) == 0) {
      written = !(Identity::Of(now) == identity_);
      return "";
    }
    const int e = errno;
    written = !MachineRanOut(e);
    if (written) return "";
    *exhausted = true;
    return std::string("cannot look at the file again once it was read: ") + std::strerror(e);
  }

  // Seals the copy against any change. The kernel refuses a write seal while a page of the copy is
  // still referenced elsewhere (EBUSY, once it has waited a while), a reference that passes: the
  // seal is asked for again, kSealAttempts times in all, before the copy is given up as the
  // machine's failure.
  std::string Seal(bool* exhausted) {
    for (int attempt = 1;; ++attempt) {
      if (fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0) return "";
      const int e = errno;
      if (e == EBUSY && attempt < kSealAttempts) {
        std::this_thread::sleep_for(kPause);
        continue;
      }
      *exhausted = *exhausted || e == EBUSY || MachineRanOut(e);
      return std::string("cannot seal the copy of the file: ") + std::strerror(e) +
             (e == EBUSY ? ", " + std::to_string(kSealAttempts) + " times: a page of the copy stayed in use elsewhere" : "");
    }
  }

  // Up to size bytes of source, as they are read: a file cut meanwhile gives a shorter copy, which
  // the check refuses. False with errno set when a read or a write fails.
  bool Copy(int source, off_t size) {
    off_t done = 0;
    while (done < size) {
      const ssize_t n = sendfile(fd_, source, nullptr, static_cast<std::size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0) return CopyByReading(source, size);
      if (n < 0) return false;
      if (n == 0) break;
      done += n;
    }
    return true;
  }
  // The same through a buffer, for a file system that cannot send a file.
  bool CopyByReading(int source, off_t size) {
    std::vector<char> buffer(1 << 16);
    for (off_t done = 0; done < size;) {
      const ssize_t n = read(source, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      for (ssize_t written = 0; written < n;) {
        const ssize_t w = write(fd_, buffer.data() + written, static_cast<std::size_t>(n - written));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        written += w;
      }
      done += n;
    }
    return true;
  }

  int fd_ = -1;
  bool kept_ = false;
  Identity identity_;
};

// Whether a library of this soname is loaded in the process: the system loader takes a needed name
// that is a loaded library's soname for that library, and opens no file.
bool SonameLoaded(const std::string& name) {
  struct Search {
    const std::string& name;
    bool found;
  } search{name, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& search = *static_cast<Search*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
          ElfW(Addr) strings = 0;
          const char* soname = nullptr;
          const auto* first = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          for (const ElfW(Dyn)* d = first; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_STRTAB) strings = d->d_un.d_ptr;
          for (const ElfW(Dyn)* d = first; d->d_tag != DT_NULL && strings; ++d)
            if (d->d_tag == DT_SONAME) {
              // The loader moves a library's table addresses to where it is loaded, unless its
              // dynamic section is read-only (the kernel's vDSO): those stay relative to its base.
              const ElfW(Addr) table = strings < info->dlpi_addr ? strings + info->dlpi_addr : strings;
              soname = reinterpret_cast<const char*>(table + d->d_un.d_val);
            }
          if (soname && search.name == soname) {
            search.found = true;
            return 1;
          }
          break;
        }
        return 0;
      },
      &search);
  return search.found;
}

// The program's directory, $ORIGIN of LD_LIBRARY_PATH, as the directory held; empty when it cannot
// be known.
std::string ExecutableDirectory() {
  const HeldDirectory& directory = TheRunningProgram().directory;
  return directory.empty() ? "" : directory.Path();
}

// The directories of a search path, $ORIGIN replaced by origin (an entry with $ORIGIN is left out
// when origin is empty: unknown, and in secure-execution mode where $ORIGIN is not the whole of
// the entry's first part, as the system loader leaves it out); false with why set for a token the
// loader replaces by what this search cannot know ($LIB, $PLATFORM).
bool Directories(const std::string& list, const char* separators, const std::string& origin,
                 std::vector<std::string>& dirs, std::string& why) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find_first_of(separators, start);
    std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty()) dir = ".";  // as the loader takes an empty entry
    std::string expanded;
    for (std::size_t at = 0; at < dir.size();) {
      if (dir[at] != '$') {
        expanded += dir[at++];
        continue;
      }
      const bool braced = at + 1 < dir.size() && dir[at + 1] == '{';
      const std::size_t nameAt = at + (braced ? 2 : 1);
      std::size_t nameEnd = nameAt;
      while (nameEnd < dir.size() && (std::isalnum(static_cast<unsigned char>(dir[nameEnd])) || dir[nameEnd] == '_')) ++nameEnd;
      const std::string token = dir.substr(nameAt, nameEnd - nameAt);
      const bool closed = !braced || (nameEnd < dir.size() && dir[nameEnd] == '}');
      const std::size_t after = nameEnd + (braced ? 1 : 0);
      const bool unplaced = at != 0 || (after < dir.size() && dir[after] != '/');
      if (closed && token == "ORIGIN" && (origin.empty() || (unplaced && SecureExecution()))) {
        expanded.clear();
        break;
      } else if (closed && token == "ORIGIN") {
        expanded += origin;
      } else if (closed && (token == "LIB" || token == "PLATFORM")) {
        why = "its search path " + list + " names $" + token + ", which this loader does not follow";
        return false;
      } else {
        expanded += dir[at++];  // no token: the loader keeps the text
        continue;
      }
      at = after;
    }
    // The loader drops an entry's trailing slashes (but for "/" itself): "/a/lib//" is "/a/lib".
    while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
    if (!expanded.empty()) dirs.push_back(expanded);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

// The file the system loader would open for a needed name: the first it finds along the search
// paths, where it looks before the system's own libraries, else the system's (system set:
// system_libraries.h). False with why set when the search cannot be followed or finds no file,
// *exhausted too when the machine failed in it (a file not looked at is not one that is missing).
// A directory is passed over as the system loader passes it over: it holds no such file, does not
// exist, or the file cannot be reached (EACCES); any other failure to look stops the search.
// LD_LIBRARY_PATH counts as the system loader counts it: not in secure-execution mode, where a file
// found along the search paths is then taken only as that mode's rule allows (secure_execution.h;
// Loader::Open), $ORIGIN or not.
bool FindNeeded(const std::string& name, const LibraryLinks& links, const std::string& origin, std::string& file,
                bool& system, std::string& why, bool* exhausted) {
  std::vector<std::string> dirs;
  const char* libraryPath = SecureExecution() ? nullptr : std::getenv("LD_LIBRARY_PATH");
  if (!links.hasRunPath && !links.rPath.empty() && !Directories(links.rPath, ":", origin, dirs, why)) return false;
  if (libraryPath && *libraryPath && !Directories(libraryPath, ":;", ExecutableDirectory(), dirs, why)) return false;
  if (links.hasRunPath && !links.runPath.empty() && !Directories(links.runPath, ":", origin, dirs, why)) return false;
  system = false;
  std::string searched;
  for (const std::string& dir : dirs) {
    struct stat st {};
    if (stat((dir + "/" + name).c_str(), &st) == 0) {
      file = dir + "/" + name;
      return true;
    }
    const int e = errno;
    if (e != ENOENT && e != ENOTDIR && e != EACCES) {
      *exhausted = *exhausted || MachineRanOut(e);
      why = "cannot look for " + name + " in " + dir + ": " + std::strerror(e);
      return false;
    }
    searched += (searched.empty() ? "" : ", ") + dir;
  }
  if (!FindSystemLibrary(name, links.noDefaultLibraries, file, why, exhausted)) return false;
  system = !file.empty();
  if (!system)
    why = "its dependency " + name + ": cannot open shared object file: there is none " +
          (searched.empty() ? std::string("on its search path") : "in " + searched) +
          ", nor among the system's libraries (the system loader's cache)";
  return system;
}

// Loads the system's library file for a needed name by its path, as the system loader would load
// it, so that the loader takes it for that name when it loads the library that needs it, and looks
// along no search path where a file of that name may have come meanwhile; empty, else why not.
std::string LoadSystemLibrary(const std::string& name, const std::string& file, bool* exhausted) {
  std::string why;
  bool ranOut = false;
  if (!OpenCheckedFile(file, why, ranOut)) {
    *exhausted = *exhausted || ranOut;
    return "its dependency " + name + " (" + file + ", the system's): " + why;
  }
  if (!SonameLoaded(name))
    return "its dependency " + name + " is the system's " + file +
           ", whose soname is another: the system loader would look for the name again itself";
  return "";
}

// A dependency of a library read through a held directory (held_directory.h) is of the same tree:
// found in that very directory (the search path names it by a path, which may lead elsewhere by
// now), it is opened through the directory held, as found is then set; found elsewhere while the
// held directory holds a file of that name, it would be another tree's, and why not is answered.
// Empty for a library read otherwise.
std::string ThroughHeldDirectory(const std::string& dir, const std::string& name, std::string& found, bool* exhausted) {
  if (!IsHeldDirectory(dir)) return "";
  struct stat held {}, there {}, beside {};
  if (stat(dir.c_str(), &held) != 0 || stat(DirectoryOf(found).c_str(), &there) != 0) {
    const int error = errno;
    *exhausted = *exhausted || MachineRanOut(error);
    return "cannot look for " + name + " in " + DirectoryOf(found) + ": " + std::strerror(error);
  }
  if (held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
    found = dir + "/" + name;
    return "";
  }
  if (stat((dir + "/" + name).c_str(), &beside) != 0) return "";
  return "its dependency " + name + " is found in " + DirectoryOf(found) + ", another directory than its own, " + dir +
         ", which holds another " + name + ": the libraries of two trees would run together";
}

class Loader {
 public:
  std::mutex mutex;

  // Reads, checks and, when load is set, loads the library at path and first the libraries it
  // needs; needed is the name it is needed by (empty for the library asked for). Only a load reads
  // or writes the loader's records, under its mutex.
  std::string Open(const std::string& path, const std::string& needed, int depth, bool load, CheckedLibrary& library,
                   bool* exhausted) {
    // In secure-execution mode a dependency is taken only as that mode's rule allows, and the file
    // read must be the file looked at: a directory moved meanwhile would bring another.
    const bool secure = !needed.empty() && SecureExecution();
    struct stat checked {};
    if (std::string why = secure ? SecureExecutionProblem(DirectoryOf(path), needed, checked, exhausted) : "";
        !why.empty())
      return why;
    if (load) {
      const auto found = loaded_.find(path);
      if (found != loaded_.end() && found->second.identity.Names(path)) {
        library = found->second.library;
        return "";
      }
    }
    SealedCopy copy;
    if (std::string why = copy.Read(path, exhausted); !why.empty()) return why;
    if (secure && !(copy.identity().device == checked.st_dev && copy.identity().inode == checked.st_ino))
      return "another file came in its place as it was checked for secure-execution mode, which takes only the file checked";
    ElfFile file;
    // Only the library asked for is looked up in.
    auto exports = needed.empty() ? std::make_shared<LibraryExports>() : nullptr;
    LibraryLinks links;
    std::string problem = file.Open(copy.fd()) ? LoadableFileProblem(file, exports.get(), &links, !needed.empty()) : file.error();
    if (!problem.empty()) {
      *exhausted = *exhausted || file.machineFailed();  // the copy could not be read
      return problem;
    }
    if (!needed.empty() && links.soname != needed)
      return (links.soname.empty() ? std::string("it has no soname") : "its soname is " + links.soname) +
             ", not the name it is needed by, for which the system loader would then open a file itself";
    if (links.filters) return "it names libraries to load in its place (DT_FILTER, DT_AUXILIARY), unchecked";
    // The system loader opens a copy in memory by its name under /proc, and only so.
    if (load && access(copy.Name().c_str(), F_OK) != 0) {
      const int e = errno;
      *exhausted = *exhausted || MachineRanOut(e);
      return std::string("the copy read and checked cannot be loaded") +
             (e == ENOENT ? " without /proc, through which the system loader opens a copy in memory" : "") + " (" +
             copy.Name() + ": " + std::strerror(e) + ")";
    }
    for (const std::string& name : links.needed) {
      // The system loader opens a name with a slash as it stands, and in the copy's own directory
      // (/proc/self/fd) a number is an open file of the process.
      if (name.find('/') != std::string::npos || name.find_first_not_of("0123456789") == std::string::npos)
        return "it needs " + name + ", a name the system loader would open unchecked";
      if (SonameLoaded(name)) continue;
      std::string found, why;
      bool system = false;
      if (!FindNeeded(name, links, DirectoryOf(path), found, system, why, exhausted)) return why;
      if (system) {
        if (load && !(why = LoadSystemLibrary(name, found, exhausted)).empty()) return why;
        continue;
      }
      if (!(why = ThroughHeldDirectory(DirectoryOf(path), name, found, exhausted)).empty()) return why;
      if (depth >= kMaxDepth) return "its dependencies need each other in a circle, or nest more than " + std::to_string(kMaxDepth) + " deep";
      CheckedLibrary dependency;
      if (std::string why = Open(found, name, depth + 1, load, dependency, exhausted); !why.empty())
        return "its dependency " + name + " (" + found + "): " + why;
    }
    if (!load) return "";
    std::string why;
    bool ranOut = false;
    void* handle = OpenCheckedFile(copy.Name(), why, ranOut);
    if (!handle) {
      *exhausted = *exhausted || ranOut;
      return DescriptorRenamed(why, copy.fd(), path);
    }
    copy.Keep();
    library = CheckedLibrary{handle, std::move(exports)};
    loaded_[path] = Loaded{library, copy.identity()};
    return "";
  }

 private:
  struct Loaded {
    CheckedLibrary library;
    Identity identity;
  };
  std::unordered_map<std::string, Loaded> loaded_;  // by path
};

Loader& TheLoader() {
  static Loader* loader = new Loader;  // its libraries stay loaded to the end, as its records do
  return *loader;
}

}  // namespace

std::string LoadCheckedLibrary(const std::string& path, CheckedLibrary& library, bool* exhausted) {
  bool ignored = false;
  Loader& loader = TheLoader();
  std::lock_guard<std::mutex> lock(loader.mutex);
  return Shown(loader.Open(path, "", 0, true, library, exhausted ? exhausted : &ignored));
}

int ReadSealedCopy(const std::string& path, std::string& why, bool* exhausted) {
  SealedCopy copy;
  bool ignored = false;
  why = Shown(copy.Read(path, exhausted ? exhausted : &ignored, SealedCopy::Use::kSections));
  return why.empty() ? copy.Release() : -1;
}

std::string CheckedLibraryProblem(const std::string& path) {
  bool ignored = false;
  CheckedLibrary none;
  return Shown(TheLoader().Open(path, "", 0, false, none, &ignored));  // touches no record of the loader's
}

}  // namespace qv
