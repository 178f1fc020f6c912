// A directory held open from the moment it was found to hold a file that the process runs, so that
// the files found from it (openat) are the ones of that directory whatever is renamed or exchanged
// meanwhile: the kernel resolves a name from the directory itself, not from its path. Messages
// name the directory as the user reads it (shown). A directory is held to the end of the process.
// Where no file can be checked to be the one the process runs (no /proc), a directory is named by
// its path.
#pragma once
#include <fcntl.h>

#include <functional>
#include <string>

namespace qv {

class HeldDirectory {
 public:
  HeldDirectory() = default;

  // The directory open at fd (O_PATH), now held; shown is how the user reads it.
  static HeldDirectory Hold(int fd, const std::string& shown);
  // The directory at path, not held: for a process without /proc.
  static HeldDirectory Named(const std::string& path);
  // The directory at path from this one ("../lib"), held likewise (named, from one named); empty
  // with *error set when it cannot be opened.
  HeldDirectory Open(const std::string& path, const std::string& shown, int* error) const;

  bool empty() const { return shown_.empty(); }
  // The descriptor, or -1 for a directory named by its path.
  int fd() const { return fd_; }
  // The descriptor a file name in it is found from, and the name to find it by there: its own and
  // the name, or for a directory named by its path the working directory's and the path.
  int at() const { return fd_ >= 0 ? fd_ : AT_FDCWD; }
  std::string From(const std::string& name) const;
  // As the user reads it.
  const std::string& shown() const { return shown_; }

 private:
  int fd_ = -1;
  std::string shown_;
};

// The directory that holds a file the process runs, held once it is checked to hold that very file.
// path(p) sets p to the file's absolute path as the kernel names it now (empty: it names none), and
// same(directory, name, s) sets s to whether the file of that name in the directory opened is the
// file looked for; each answers 0 or the error of a system call that failed. The file is looked for
// a few times while it is being moved (its directory or the file not found there, or another file
// in its place). what names the file in why ("the file of the running program").
struct FoundDirectory {
  std::string file;         // the file's path as the kernel names it
  HeldDirectory directory;  // empty when the file is not found
  int error = 0;            // of the system call that failed, if one did
  std::string why;          // why the file is not found
};
FoundDirectory HoldDirectoryOf(const std::string& what, const std::function<int(std::string& path)>& path,
                               const std::function<int(int directory, const char* name, bool& same)>& same);

}  // namespace qv
