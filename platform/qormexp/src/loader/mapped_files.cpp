#include "qormexp/loader/mapped_files.h"

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "directory_of.h"
#include "each_loaded_object.h"
#include "passed_over.h"
#include "proc_text.h"

namespace qv {

namespace {

// A number in base at *at, which is moved past it.
std::uintmax_t Number(const char*& at, int base) {
  char* end = nullptr;
  const std::uintmax_t n = std::strtoumax(at, &end, base);
  at = end;
  return n;
}

// The fields of a line after its address range: " perms offset major:minor inode [path]".
Mapping Fields(const char* at, const char* end) {
  Mapping m;
  while (at < end && *at == ' ') ++at;
  while (at < end && *at != ' ') ++at;  // past the permissions
  Number(at, 16);                       // the offset
  const auto major = static_cast<unsigned>(Number(at, 16));
  if (at < end && *at == ':') ++at;
  const auto minor = static_cast<unsigned>(Number(at, 16));
  m.device = makedev(major, minor);
  m.inode = static_cast<ino_t>(Number(at, 10));
  while (at < end && *at == ' ') ++at;
  if (m.inode != 0) m.listed.assign(at, end);
  return m;
}

}  // namespace

int MappingsAt(const std::vector<const void*>& addresses, std::vector<Mapping>& mappings) {
  std::string text;
  if (const int error = ReadProcText("/proc/self/maps", text); error != 0) return error;
  mappings.assign(addresses.size(), Mapping{});
  // Each line: start-end perms offset major:minor inode [path]; only the lines that hold an
  // address are read past their range.
  for (const char* line = text.c_str(); *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    const char* at = line;
    const std::uintmax_t start = Number(at, 16);
    const std::uintmax_t stop = *at == '-' ? Number(++at, 16) : 0;
    for (std::size_t k = 0; k < addresses.size(); ++k) {
      const auto address = reinterpret_cast<std::uintptr_t>(addresses[k]);
      if (start <= address && address < stop) mappings[k] = Fields(at, end);
    }
    line = *end ? end + 1 : end;
  }
  return 0;
}

int IsMappedFile(int fd, const void* address, bool& same) {
  same = false;
  void* again = mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd, 0);
  if (again == MAP_FAILED) return errno;
  std::vector<Mapping> mappings;
  const int error = MappingsAt({address, again}, mappings);
  munmap(again, 1);
  same = error == 0 && mappings[0].inode != 0 && mappings[0].device == mappings[1].device &&
         mappings[0].inode == mappings[1].inode;
  return error;
}

namespace {

// The kernel writes a newline in a name as \012 and leaves a backslash as it is: each \012 there
// is a newline or those four characters. Of a name with more than this many, only the readings of
// all of them alike are tried.
constexpr std::size_t kMaxAmbiguous = 10;

// The readings of one name as the list writes it (listed, with no slash), each \012 in it a newline
// or itself: first the one with every \012 a newline, last the one with none.
std::vector<std::string> NameReadings(const std::string& listed) {
  static const std::string kNewline = "\\012";
  std::vector<std::size_t> at;
  for (std::size_t k = listed.find(kNewline); k != std::string::npos; k = listed.find(kNewline, k + kNewline.size()))
    at.push_back(k);
  const std::size_t all = (std::size_t{1} << std::min(at.size(), kMaxAmbiguous)) - 1;
  std::vector<std::string> readings;
  for (std::size_t mask = all;; --mask) {  // a bit set: that \012 is a newline
    std::string reading;
    std::size_t from = 0;
    for (std::size_t k = 0; k < at.size(); ++k) {
      const bool newline = at.size() > kMaxAmbiguous ? mask != 0 : (mask >> k & 1) != 0;
      reading.append(listed, from, at[k] - from) += newline ? "\n" : kNewline;
      from = at[k] + kNewline.size();
    }
    readings.push_back(reading.append(listed, from, std::string::npos));
    if (mask == 0) break;
    if (at.size() > kMaxAmbiguous) mask = 1;  // the next is the reading with none
  }
  return readings;
}

// Below dir, a reading of parts[k..] (the names of a path as the list writes it) that names the
// file mapped at address: a directory's readings where one exists, the file's the one that is that
// file (IsMappedFile). 0 with path set to it, or left empty where there is none; else the error of
// reading the list.
int ReadingBelow(const std::string& dir, const std::vector<std::string>& parts, std::size_t k, const void* address,
                 std::string& path) {
  for (const std::string& name : NameReadings(parts[k])) {
    const std::string reading = dir + "/" + name;
    if (k + 1 < parts.size()) {
      struct stat status {};
      if (stat(reading.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
      if (const int error = ReadingBelow(reading, parts, k + 1, address, path); error != 0 || !path.empty()) return error;
      continue;
    }
    const int fd = open(reading.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    bool same = false;
    const int error = IsMappedFile(fd, address, same);
    close(fd);
    if (error != 0) return error;
    if (same) {
      path = reading;
      return 0;
    }
  }
  return 0;
}

// The path of the file mapped at address, of those the list's text (listed) may stand for: the one
// that is the file mapped; where none is (the file was moved or removed meanwhile), the reading with
// every \012 a newline. A text with no \012 stands for itself. 0, or the error of reading the list.
int MappedPath(const void* address, const std::string& listed, std::string& path) {
  path.clear();
  if (listed.find("\\012") == std::string::npos || listed[0] != '/') {
    path = listed;
    return 0;
  }
  std::vector<std::string> parts;
  for (std::size_t from = 1; from <= listed.size();) {
    const std::size_t slash = std::min(listed.find('/', from), listed.size());
    parts.push_back(listed.substr(from, slash - from));
    from = slash + 1;
  }
  if (const int error = ReadingBelow("", parts, 0, address, path); error != 0) return error;
  if (path.empty())
    for (const std::string& part : parts) path += "/" + NameReadings(part).front();
  return 0;
}

}  // namespace

FoundDirectory FindMappedFile(const void* address, const std::string& what, uid_t* owner) {
  return HoldDirectoryOf(
      what,
      [&](std::string& path) {
        std::vector<Mapping> mappings;
        path.clear();
        const int error = MappingsAt({address}, mappings);
        return error != 0 ? error : MappedPath(address, mappings[0].listed, path);
      },
      [&](int directory, const char* name, bool& same) {
        const int fd = openat(directory, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        struct stat status {};
        const int error = fd < 0 ? errno : fstat(fd, &status) != 0 ? errno : IsMappedFile(fd, address, same);
        if (fd >= 0) close(fd);
        if (owner) *owner = status.st_uid;
        return error;
      });
}

std::vector<LoadedObject> LoadedObjects() {
  std::vector<LoadedObject> objects;
  EachLoadedObject([&](const dl_phdr_info& info) {
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i)
      if (info.dlpi_phdr[i].p_type == PT_LOAD) {
        objects.push_back({info.dlpi_name ? info.dlpi_name : "",
                           reinterpret_cast<const void*>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr)});
        break;
      }
    return true;
  });
  return objects;
}

std::string LoadedFromElsewhere(const HeldDirectory& directory, int* error, std::vector<std::string>* held) {
  if (directory.fd() < 0) return "";  // without /proc nothing is mapped from a held directory
  const std::vector<LoadedObject> libraries = LoadedObjects();
  for (std::size_t k = 1; k < libraries.size(); ++k) {  // the first is the program
    const std::string& name = libraries[k].name;
    const std::string file = FileNameOf(name);
    if (file.empty()) continue;
    // A file the system loader passes over is none it could have taken from there.
    bool taken = false;
    if ((*error = SearchTakes(directory.fd(), file, taken)) != 0) return "";
    if (!taken) continue;
    const int fd = openat(directory.fd(), file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
    bool same = false;
    *error = fd < 0 ? errno : IsMappedFile(fd, libraries[k].address, same);
    if (fd >= 0) close(fd);
    if (*error != 0) return "";
    if (same) {
      if (held) held->push_back(file);
      continue;
    }
    std::vector<Mapping> mappings;
    std::string path;
    if ((*error = MappingsAt({libraries[k].address}, mappings)) != 0 ||
        (*error = MappedPath(libraries[k].address, mappings[0].listed, path)) != 0)
      return "";
    return path.empty() ? name : path;
  }
  return "";
}

}  // namespace qv
