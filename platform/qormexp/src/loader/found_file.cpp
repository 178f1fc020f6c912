#include "found_file.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "directory_of.h"

namespace qv {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) close(fd_);
}

namespace {

// The kernel's own limit on the links one name may lead through.
constexpr int kMaxLinks = 40;

// Why a file of this type is no library file, or null for a regular file.
const char* NotRegular(mode_t mode) {
  if (S_ISREG(mode)) return nullptr;
  if (S_ISDIR(mode)) return "a directory, not a library file";
  if (S_ISFIFO(mode)) return "a named pipe, not a library file";
  if (S_ISSOCK(mode)) return "a socket, not a library file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a library file";
  return "not a regular file";
}

// A part of a name still to be found. given: a part of the name as given, the how-manieth from its
// end (1 for the last), else 0 (a part of a link's target); the directory of the last is the one
// the name was found in.
struct Part {
  std::string name;
  std::size_t given = 0;
};

// The parts of path pushed onto pending, the first last (found next); "" and "." name no step.
void Push(const std::string& path, bool given, std::vector<Part>& pending) {
  std::vector<Part> parts;
  for (std::size_t from = 0; from <= path.size();) {
    const std::size_t slash = std::min(path.find('/', from), path.size());
    std::string part = path.substr(from, slash - from);
    if (!part.empty() && part != ".") parts.push_back({std::move(part), 0});
    from = slash + 1;
  }
  for (std::size_t k = 0; given && k < parts.size(); ++k) parts[k].given = parts.size() - k;
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// The directory shown leads to count parts up ("a/b/c", 2: "a").
std::string Up(std::string shown, std::size_t count) {
  while (count-- > 0) shown = DirectoryOf(shown);
  return shown;
}

// The directory at name from dir, held.
Descriptor OpenDirectory(int dir, const char* name) { return Descriptor(openat(dir, name, O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)); }

}  // namespace

std::string FindFile(int from, const std::string& name, const std::string& shown, FoundFile& found, int* error) {
  const auto failed = [&](const char* what) {
    *error = errno;
    return std::string(what) + std::strerror(*error);
  };
  found.shown = shown;
  found.namingShown = found.holdingShown = DirectoryOf(shown);
  if (name.empty()) {
    errno = ENOENT;
    return failed("cannot open: ");
  }
  std::vector<Part> pending;
  Push(name, true, pending);
  Descriptor dir = OpenDirectory(name[0] == '/' ? AT_FDCWD : from, name[0] == '/' ? "/" : ".");
  if (dir.get() < 0) return failed("cannot open: ");
  for (int links = 0; !pending.empty();) {
    const Part part = pending.back();
    pending.pop_back();
    const bool last = pending.empty();
    if (part.given == 1 && (found.naming = OpenDirectory(dir.get(), ".")).get() < 0) return failed("cannot open: ");
    if (part.given > 1) {
      FoundFile::Passed passed{{}, Up(shown, part.given)};
      if (fstat(dir.get(), &passed.status) != 0) return failed("cannot open: ");
      found.passed.push_back(std::move(passed));
    }
    struct stat st {};
    if (part.name != ".." && fstatat(dir.get(), part.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed("cannot open: ");
    if (part.name != ".." && S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = ++links > kMaxLinks ? (errno = ELOOP, -1) : readlinkat(dir.get(), part.name.c_str(), target, sizeof target);
      if (n < 0 || n == static_cast<ssize_t>(sizeof target)) {
        if (n >= 0) errno = ENAMETOOLONG;
        return failed("cannot open: ");
      }
      const std::string to(target, static_cast<std::size_t>(n));
      if (to.empty()) {
        errno = ENOENT;
        return failed("cannot open: ");
      }
      if (last && to.find('/') != std::string::npos)
        found.holdingShown = to[0] == '/' ? DirectoryOf(to) : PathIn(found.holdingShown, DirectoryOf(to));
      if (to[0] == '/' && (dir = OpenDirectory(AT_FDCWD, "/")).get() < 0) return failed("cannot open: ");
      Push(to, false, pending);
      continue;
    }
    if (!last || part.name == "..") {
      if (last) {
        *error = 0;
        return NotRegular(S_IFDIR);
      }
      if ((dir = OpenDirectory(dir.get(), part.name.c_str())).get() < 0) return failed("cannot open: ");
      continue;
    }
    // The file: a pipe, a socket or a device is refused before it is opened (opening a pipe waits
    // for a writer); the file opened is looked at again, without waiting, in case it was replaced.
    if (const char* notRegular = NotRegular(st.st_mode)) {
      *error = 0;
      return notRegular;
    }
    found.file = Descriptor(openat(dir.get(), part.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (found.file.get() < 0) return failed("the file exists but cannot be read: ");
    if (fstat(found.file.get(), &found.status) != 0) return failed("cannot read: ");
    if (const char* notRegular = NotRegular(found.status.st_mode)) {
      *error = 0;
      return notRegular;
    }
    found.holding = std::move(dir);
    found.fileName = part.name;
    return "";
  }
  *error = 0;
  return NotRegular(S_IFDIR);  // the name was "/" or led there
}

std::string PathNow(int fd, const std::string& fallback) {
  char path[PATH_MAX];
  const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof path) || path[0] != '/') return fallback;
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace qv
