#include "system_libraries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "qormexp/exhaustion.h"

namespace qv {
namespace {

constexpr char kCache[] = "/etc/ld.so.cache";
// No cache comes near this size (the system's own holds a few thousand names in some 100 kB).
constexpr off_t kMaxCache = off_t{64} << 20;

// The cache's layout (glibc's dl-cache.h): a header, its entries, then their strings, each string
// by its offset from the file's start.
constexpr char kMagic[] = "glibc-ld.so.cache1.1";
struct Header {
  char magic[sizeof kMagic - 1];
  std::uint32_t entries, stringBytes;
  std::uint8_t flags, padding[3];
  std::uint32_t extension, unused[3];
};
struct Entry {
  std::int32_t flags;
  std::uint32_t key, value;  // the name and the file's path
  std::uint32_t osVersion;
  std::uint64_t hwcap;  // 0 for the plain entry; else the processor level or features it is for
};
static_assert(sizeof(Header) == 48 && sizeof(Entry) == 24, "the cache's layout");
// An ELF library of the C library's ABI, for x86-64.
constexpr std::int32_t kThisMachine = 0x0303;

// The file's bytes; false with errno set when it cannot be read, 0 where it is too large to be one.
bool ReadWhole(int fd, std::string& bytes) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  if (st.st_size > kMaxCache) {
    errno = 0;
    return false;
  }
  bytes.resize(static_cast<std::size_t>(st.st_size));
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = read(fd, &bytes[done], bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      bytes.resize(done);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The string at offset, or null when it does not end within the bytes.
const char* StringAt(const std::string& bytes, std::uint32_t offset) {
  if (offset >= bytes.size() || bytes.find('\0', offset) == std::string::npos) return nullptr;
  return bytes.data() + offset;
}

}  // namespace

bool FindSystemLibrary(const std::string& name, std::string& file, std::string& why, bool* exhausted) {
  file.clear();
  const int fd = open(kCache, O_RDONLY | O_CLOEXEC);
  std::string bytes;
  int error = 0;
  if (fd < 0 || !ReadWhole(fd, bytes)) error = errno;
  if (fd >= 0) close(fd);
  // The system loader takes a cache it cannot read as none; not so one it cannot read for want of
  // memory or descriptors, where a file it finds is not known.
  if (MachineRanOut(error)) {
    *exhausted = true;
    why = std::string("cannot read the system's library cache ") + kCache + ": " + std::strerror(error);
    return false;
  }
  Header header{};
  if (error != 0 || bytes.size() < sizeof header) return true;
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.magic, kMagic, sizeof header.magic) != 0 ||
      header.entries > (bytes.size() - sizeof header) / sizeof(Entry))
    return true;
  for (std::uint32_t i = 0; i < header.entries; ++i) {
    Entry entry{};
    std::memcpy(&entry, bytes.data() + sizeof header + std::size_t{i} * sizeof entry, sizeof entry);
    if (entry.flags != kThisMachine || entry.hwcap != 0) continue;
    const char* key = StringAt(bytes, entry.key);
    const char* value = StringAt(bytes, entry.value);
    if (!key || !value || *value != '/' || name != key) continue;
    // An entry whose file is gone (the cache not made again since) is passed over, as the system
    // loader passes it over.
    struct stat st {};
    if (stat(value, &st) == 0) {
      file = value;
      return true;
    }
    if (const int e = errno; MachineRanOut(e)) {
      *exhausted = true;
      why = std::string("cannot look at the system's library ") + value + ": " + std::strerror(e);
      return false;
    }
  }
  return true;
}

}  // namespace qv
