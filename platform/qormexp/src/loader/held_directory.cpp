/*
 * Keeps hold of a directory by an open descriptor where there is one, and by its path alone
 * otherwise. HoldDirectoryOf asks its caller for a file's current path, opens the directory part,
 * and has the caller confirm that the name in it is still the same file. A file that moves between
 * those steps is looked for again, a limited number of times.
 */
#include "qormexp/loader/held_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "directory_of.h"

namespace qv {

HeldDirectory HeldDirectory::Hold(int fd, const std::string& shown) {
  HeldDirectory directory;
  directory.fd_ = fd;  // never closed: the directory is held to the end of the process
  directory.shown_ = shown;
  return directory;
}

HeldDirectory HeldDirectory::Named(const std::string& path) {
  HeldDirectory directory;
  directory.shown_ = path;
  return directory;
}

HeldDirectory HeldDirectory::Open(const std::string& path, const std::string& shown, int* error) const {
  // With no descriptor nothing is opened or checked, and *error is left as it was.
  if (fd_ < 0) return Named(shown);
  const int fd = openat(fd_, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return {};
  }
  return Hold(fd, shown);
}

// A held directory gives the bare name, to be opened from its descriptor; one known as /opt only
// by path gives /opt/x for x.
std::string HeldDirectory::From(const std::string& name) const { return fd_ >= 0 ? name : PathIn(shown_, name); }

// How many times a file is looked for where the kernel names it, while it is being moved.
constexpr int kLookups = 3;

FoundDirectory HoldDirectoryOf(const std::string& what, const std::function<int(std::string& path)>& path,
                               const std::function<int(int directory, const char* name, bool& same)>& same) {
  FoundDirectory found;
  for (int lookup = 0; lookup < kLookups; ++lookup) {
    if ((found.error = path(found.file)) != 0) {
      found.why = "cannot tell where the system names " + what + ": " + std::strerror(found.error);
      return found;
    }
    if (found.file.find('/') == std::string::npos) {
      found.why = "the system names no path of " + what;
      return found;
    }
    const std::string dir = DirectoryOf(found.file);
    const int directory = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool is = false;
    found.error = directory < 0 ? errno : same(directory, FileNameOf(found.file).c_str(), is);
    if (found.error == ENOENT || found.error == ENOTDIR) {
      // Clearing the error and leaving why empty lets the next lookup ask for the path afresh.
      found.error = 0;  // moved or removed meanwhile
    } else if (found.error != 0) {
      found.why = "cannot open " + (directory < 0 ? dir : found.file) + ": " + std::strerror(found.error);
    } else if (is) {
      // The descriptor now belongs to the held directory, so this return comes before the close
      // below.
      found.directory = HeldDirectory::Hold(directory, dir);
      return found;
    }
    if (directory >= 0) close(directory);
    if (!found.why.empty()) return found;
  }
  found.why = what + " is no longer where the system names it, " + found.file;
  return found;
}

}  // namespace qv
