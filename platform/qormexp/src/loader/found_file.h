// A library's file found by its name, one part of the name at a time, through directories held open
// (openat, never following a symbolic link but by reading it here): the directory the name was
// found in, the directory that holds the file once its links are followed, and the file itself,
// open for reading. What is looked at afterwards (secure-execution mode's rule), what is read (the
// copy) and where $ORIGIN leads (the directory held) are then of the same files, whatever is renamed
// or exchanged meanwhile; and a pipe, a socket or a device is refused before it is opened, so
// nothing waits on it.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace qv {

// A descriptor, closed with the object.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int get() const { return fd_; }
  // The descriptor, now the caller's.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct FoundFile {
  Descriptor naming;   // the directory the name's last part was found in (O_PATH)
  Descriptor holding;  // the directory that holds the file, its links followed (O_PATH)
  Descriptor file;     // the file, open for reading
  struct stat status {};  // the file's, as it was opened
  // Each directory that a part of the name as given (not of a link's target) was found in, before
  // the directory the last part was found in, with its status then and as messages name it.
  struct Passed {
    struct stat status;
    std::string shown;
  };
  std::vector<Passed> passed;
  // As messages name them: the file as it was named (the place's name for it), the directory it was
  // named in, and the directory that holds it: a link's relative target named from the link's
  // directory ("lib/../x"), an absolute one by itself.
  std::string shown, namingShown, holdingShown;
  // The file's own name in the directory that holds it.
  std::string fileName;
};

// The regular file name leads to from the directory open at from (a descriptor, or AT_FDCWD for
// the working directory; an absolute name starts at the root), shown as messages name it. Empty
// with found set, else why not, as "cannot open: REASON" (a part of the name missing, a directory
// that may not be searched, links that lead on in a circle), "the file exists but cannot be read:
// REASON", "cannot read: REASON" or what the file is instead ("a named pipe, not a library
// file"), with *error set to the error of the system call that failed (0 for a file that is no
// regular one).
std::string FindFile(int from, const std::string& name, const std::string& shown, FoundFile& found, int* error);

// The path the system gives the directory or file open at fd now (its links resolved), or
// fallback where it gives none (no /proc).
std::string PathNow(int fd, const std::string& fallback);

}  // namespace qv
