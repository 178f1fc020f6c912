#include "qormexp/held_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace qv {

namespace {

std::string DescriptorName(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The directories held, by descriptor, with their paths as the user reads them.
struct Held {
  std::mutex mutex;
  std::vector<std::pair<int, std::string>> directories;
};

Held& TheHeld() {
  static Held* held = new Held;  // its directories stay held to the end of the process
  return *held;
}

}  // namespace

HeldDirectory HeldDirectory::Hold(int fd, const std::string& shown) {
  Held& held = TheHeld();
  std::lock_guard<std::mutex> lock(held.mutex);
  held.directories.emplace_back(fd, shown);
  HeldDirectory directory;
  directory.fd_ = fd;
  directory.shown_ = shown;
  return directory;
}

HeldDirectory HeldDirectory::Named(const std::string& path) {
  HeldDirectory directory;
  directory.shown_ = path;
  return directory;
}

HeldDirectory HeldDirectory::Open(const std::string& path, const std::string& shown, int* error) const {
  if (fd_ < 0) return Named(shown);
  const int fd = openat(fd_, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return {};
  }
  return Hold(fd, shown);
}

bool IsHeldDirectory(const std::string& path) {
  Held& held = TheHeld();
  std::lock_guard<std::mutex> lock(held.mutex);
  for (const auto& directory : held.directories)
    if (path == DescriptorName(directory.first)) return true;
  return false;
}

std::string HeldDirectory::Path() const { return fd_ < 0 ? shown_ : DescriptorName(fd_); }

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
    const std::size_t slash = found.file.rfind('/');
    if (slash == std::string::npos) {
      found.why = "the system names no path of " + what;
      return found;
    }
    const std::string dir = slash == 0 ? "/" : found.file.substr(0, slash);
    const int directory = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool is = false;
    found.error = directory < 0 ? errno : same(directory, found.file.c_str() + slash + 1, is);
    if (found.error == ENOENT || found.error == ENOTDIR) {
      found.error = 0;  // moved or removed meanwhile
    } else if (found.error != 0) {
      found.why = "cannot open " + (directory < 0 ? dir : found.file) + ": " + std::strerror(found.error);
    } else if (is) {
      found.directory = HeldDirectory::Hold(directory, dir);
      return found;
    }
    if (directory >= 0) close(directory);
    if (!found.why.empty()) return found;
  }
  found.why = what + " is no longer where the system names it, " + found.file;
  return found;
}

std::string DescriptorRenamed(std::string text, int fd, const std::string& path) {
  const std::string name = DescriptorName(fd);
  for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos;) {
    const std::size_t end = at + name.size();
    if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
      at = end;
      continue;
    }
    text.replace(at, name.size(), path);
    at += path.size();
  }
  return text;
}

std::string Shown(std::string text) {
  if (text.find("/proc/self/fd/") == std::string::npos) return text;
  Held& held = TheHeld();
  std::lock_guard<std::mutex> lock(held.mutex);
  for (const auto& [fd, shown] : held.directories) text = DescriptorRenamed(std::move(text), fd, shown);
  return text;
}

}  // namespace qv
