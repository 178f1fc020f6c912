/*
 * Answers, from /proc/self/maps, which file is mapped at an address of this process, and whether a
 * file on disk is that one. MappingsAt reads the maps and serves the rest: IsMappedFile compares
 * two mappings by device and inode, FindMappedFile combines both to find a mapped file's
 * directory, and LoadedFromElsewhere checks the objects LoadedObjects lists against a held
 * directory. Failures travel as errno values, with 0 for success.
 */
#include "qormexp/mapped_files.h"

#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace qv {

namespace {

// The whole of /proc/self/maps; 0 or the error of open or read.
int ReadAll(std::string& text) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[16384];
  int error = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return error;
}

// A path as the kernel writes it there, from at to end: a newline in a name as \012.
std::string Unescaped(const char* at, const char* end) {
  std::string path;
  for (; at < end; ++at) {
    if (end - at >= 4 && std::memcmp(at, "\\012", 4) == 0) {
      path += '\n';
      // With the loop's own step this passes the four characters of the escape: "a\012b" gives
      // three characters, the middle one a newline.
      at += 3;
    } else {
      path += *at;
    }
  }
  return path;
}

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
  // Inode 0 marks memory with no file behind it, where the kernel may still write a label such as
  // [heap]; the path then stays empty.
  if (m.inode != 0) m.path = Unescaped(at, end);
  return m;
}

}  // namespace

// The results stand in the order of the addresses. An address that no line covers keeps an empty
// Mapping, and on failure mappings is left as it was.
int MappingsAt(const std::vector<const void*>& addresses, std::vector<Mapping>& mappings) {
  std::string text;
  if (const int error = ReadAll(text); error != 0) return error;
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
      // The end is exclusive: a range 1000-3000 holds 0x2fff but not 0x3000. A line without the
      // dash has stop 0 and so matches nothing.
      if (start <= address && address < stop) mappings[k] = Fields(at, end);
    }
    line = *end ? end + 1 : end;
  }
  return 0;
}

// Maps the file a second time and compares the two entries in the maps. Both device numbers thus
// come from the same source; fstat can report another one on some file systems, such as btrfs.
int IsMappedFile(int fd, const void* address, bool& same) {
  same = false;
  void* again = mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd, 0);
  if (again == MAP_FAILED) return errno;
  std::vector<Mapping> mappings;
  const int error = MappingsAt({address, again}, mappings);
  munmap(again, 1);
  // The error is tested first because mappings is empty after a failure. Without the inode test,
  // two mappings with no file would pass as the same file.
  same = error == 0 && mappings[0].inode != 0 && mappings[0].device == mappings[1].device &&
         mappings[0].inode == mappings[1].inode;
  return error;
}

FoundDirectory FindMappedFile(const void* address, const std::string& what, uid_t* owner) {
  return HoldDirectoryOf(
      what,
      [&](std::string& path) {
        std::vector<Mapping> mappings;
        const int error = MappingsAt({address}, mappings);
        path = error == 0 ? mappings[0].path : "";
        return error;
      },
      [&](int directory, const char* name, bool& same) {
        // O_NONBLOCK keeps the open from waiting should the name now belong to a FIFO.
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
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& found = *static_cast<std::vector<LoadedObject>*>(data);
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_LOAD) {
            // The address is the load base plus the first loadable segment's offset, so it lies
            // inside a mapping of the object's file.
            found.push_back({info->dlpi_name ? info->dlpi_name : "",
                             reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr)});
            break;
          }
        return 0;
      },
      &objects);
  return objects;
}

// An empty result means no such library or a failure, which only *error tells apart. Some paths
// never write *error, so the caller sets it to 0 beforehand.
std::string LoadedFromElsewhere(const HeldDirectory& directory, int* error) {
  if (directory.fd() < 0) return "";  // without /proc nothing is mapped from a held directory
  const std::vector<LoadedObject> libraries = LoadedObjects();
  for (std::size_t k = 1; k < libraries.size(); ++k) {  // the first is the program
    const std::string& name = libraries[k].name;
    // Without a slash rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
    const std::string file = name.substr(name.rfind('/') + 1);
    if (file.empty()) continue;
    const int fd = openat(directory.fd(), file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // A library whose name the directory lacks is not one of its files, so it does not count as
    // loaded from elsewhere.
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) continue;
    bool same = false;
    *error = fd < 0 ? errno : IsMappedFile(fd, libraries[k].address, same);
    if (fd >= 0) close(fd);
    if (*error != 0) return "";
    if (same) continue;
    std::vector<Mapping> mappings;
    if ((*error = MappingsAt({libraries[k].address}, mappings)) != 0) return "";
    return mappings[0].path.empty() ? name : mappings[0].path;
  }
  return "";
}

}  // namespace qv
