#include "sealed_copy.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "descriptor_name.h"
#include "qormexp/loader/elf_file.h"
#include "qormexp/exhaustion.h"
#include "qormexp/loader/loadable_file.h"

namespace qv {

namespace {

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether two states of a file differ in their change time alone: its name, links, mode or owner
// changed (a rename changes the change time of the file renamed), or its bytes were written and
// its modification time set back after.
bool ChangeTimeAlone(const Identity& a, const Identity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.modified, b.modified) &&
         !SameTime(a.changed, b.changed);
}

// count bytes at offset from the file open at fd into out, as many as it holds there; false with
// errno set when a read fails.
bool ReadAt(int fd, char* out, std::size_t count, off_t offset, std::size_t& read) {
  for (read = 0; read < count;) {
    const ssize_t n = pread(fd, out + read, count - read, offset + static_cast<off_t>(read));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    read += static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the file open at source starts with the bytes of the file open at copy, as both read
// now; false where either cannot be read.
bool StartsWith(int source, int copy) {
  std::vector<char> mine(1 << 16), theirs(mine.size());
  for (off_t at = 0;;) {
    std::size_t n = 0, m = 0;
    if (!ReadAt(copy, mine.data(), mine.size(), at, n) || !ReadAt(source, theirs.data(), n, at, m) || m != n ||
        std::memcmp(mine.data(), theirs.data(), n) != 0)
      return false;
    if (n < mine.size()) return true;
    at += static_cast<off_t>(n);
  }
}

}  // namespace

bool Identity::operator==(const Identity& other) const {
  return device == other.device && inode == other.inode && size == other.size && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed);
}

namespace {

// How many times a copy is taken of a file that is being written, before it is refused; how many
// times the seal is asked for while the kernel refuses it for a page in use elsewhere; and the
// pause before each new attempt, in which a writer or the page's other user may be done.
constexpr int kCopyAttempts = 3;
constexpr int kSealAttempts = 4;
constexpr std::chrono::milliseconds kPause{10};

// The longest name the kernel gives a memory file: a file name's 255 bytes less its "memfd:".
constexpr std::size_t kMemoryFileNameMax = 249;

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

}  // namespace

SealedCopy::~SealedCopy() {
  if (fd_ >= 0 && !kept_) close(fd_);
}

const std::string& SealedCopy::Name() const {
  if (name_.empty()) name_ = DescriptorName(fd_);
  return name_;
}

std::string SealedCopy::Read(int source, const struct stat& opened, const std::string& fileName, bool* exhausted,
                             Use use) {
  struct stat st = opened;
  for (int attempt = 1;; ++attempt) {
    bool written = false;
    std::string why = ReadOnce(source, st, fileName, exhausted, use, written);
    if (!written) return why;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (attempt == kCopyAttempts)
      return "the file was being written each of the " + std::to_string(kCopyAttempts) +
             " times it was read (it changed while it was read, or another process held it open for writing)";
    std::this_thread::sleep_for(kPause);
    if (fstat(source, &st) != 0) {
      const int e = errno;
      *exhausted = *exhausted || MachineRanOut(e);
      return std::string("cannot read: ") + std::strerror(e);
    }
  }
}

// One reading of the file, whose status is st before it, as Read describes it; written is set when
// the file was being written, and what was read is then of no one state of it.
std::string SealedCopy::ReadOnce(int source, const struct stat& st, const std::string& fileName, bool* exhausted,
                                 Use use, bool& written) {
  identity_ = Identity::Of(st);
  written = OpenForWriting(source);
  if (written) return "";
  int error = 0;  // of a system call that failed
  ElfFile headers;
  const std::string why = HeaderRefusal(source, use, headers, error);
  if (!why.empty()) {
    *exhausted = *exhausted || MachineRanOut(error);
    if (error != 0) return why;
    const std::string failed = LookAgain(source, written, exhausted, [&] {
      ElfFile again;
      int ignored = 0;
      return HeaderRefusal(source, use, again, ignored) == why;
    });
    return failed.empty() ? why : failed;
  }
  fd_ = memfd_create(fileName.substr(0, kMemoryFileNameMax).c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd_ < 0 || !Copy(source, static_cast<off_t>(headers.Extent(use == Use::kSections)))) {
    const int e = errno;
    if (e == EFBIG) {
      // A limit on the size of the files the process writes (RLIMIT_FSIZE) holds for the copy
      // too. The file is then read and loaded through the descriptor it was opened by: a file put
      // in its place meanwhile is not the one read, but one rewritten in place is.
      close(fd_);
      fd_ = fcntl(source, F_DUPFD_CLOEXEC, 0);
      if (fd_ >= 0) return "";
      *exhausted = *exhausted || MachineRanOut(errno);
      return std::string("cannot hold the file open: ") + std::strerror(errno);
    }
    if (e == ENOSPC || MachineRanOut(e)) *exhausted = true;  // ENOSPC: memory files' room
    return std::string("cannot copy the file into memory: ") + std::strerror(e);
  }
  if (std::string failed = LookAgain(source, written, exhausted, [&] { return StartsWith(source, fd_); }); !failed.empty())
    return failed;
  return written ? "" : Seal(exhausted);
}

// Why the file open at source, read by headers, is refused before it is copied: for a load, a file
// system mounted noexec; for any use, a header that is no 64-bit ELF header of this machine (for a
// load, one the check refuses). Empty where it is not; error is set to the error of a system call
// that failed.
std::string SealedCopy::HeaderRefusal(int source, Use use, ElfFile& headers, int& error) {
  if (use == Use::kLoad) {
    struct statvfs system {};
    if (fstatvfs(source, &system) != 0) {
      error = errno;
      return std::string("cannot tell whether its file system allows code: ") + std::strerror(error);
    }
    if (system.f_flag & ST_NOEXEC) return "the file lies on a file system mounted noexec, from which the system loader maps no code";
  }
  if (!headers.Open(source)) {
    error = headers.systemError();
    return headers.error();
  }
  return use == Use::kLoad ? HeaderProblem(headers.header()) : "";
}

// Sets written when the file open at source is no longer the one opened, or cannot be looked at
// again. A state that differs from it in its change time alone is written only where what was read
// of it no longer reads the same (readsTheSame() is false): a rename, which changes the change
// time, is no write, and bytes written with the modification time set back after are still seen;
// the copy is then of the state the file is now in. Empty, else why not when the machine failed to
// look (memory that ran out, *exhausted then set), which tells nothing of the file.
std::string SealedCopy::LookAgain(int source, bool& written, bool* exhausted, const std::function<bool()>& readsTheSame) {
  struct stat now {};
  if (fstat(source, &now) == 0) {
    const Identity after = Identity::Of(now);
    written = !(after == identity_) && !(ChangeTimeAlone(after, identity_) && readsTheSame());
    if (!written) identity_ = after;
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
std::string SealedCopy::Seal(bool* exhausted) {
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

// Up to size bytes of source from its start, as they are read: a file cut meanwhile gives a shorter
// copy, which the check refuses. The reads name their offsets, so that the descriptor's own offset
// neither counts nor moves and a reading again starts at the start. False with errno set when a
// read or a write fails.
bool SealedCopy::Copy(int source, off_t size) {
  off_t done = 0;
  while (done < size) {
    const ssize_t n = sendfile(fd_, source, &done, static_cast<std::size_t>(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0) return CopyByReading(source, size);
    if (n < 0) return false;
    if (n == 0) break;
  }
  return true;
}

// The same through a buffer, for a file system that cannot send a file.
bool SealedCopy::CopyByReading(int source, off_t size) {
  std::vector<char> buffer(1 << 16);
  for (off_t done = 0; done < size;) {
    const ssize_t n = pread(source, buffer.data(), buffer.size(), done);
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

}  // namespace qv
