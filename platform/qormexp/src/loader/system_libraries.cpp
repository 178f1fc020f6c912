#include "system_libraries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bytes.h"
#include "hwcap_subdirectories.h"
#include "qormexp/exhaustion.h"

namespace qv {
namespace {

constexpr char kCache[] = "/etc/ld.so.cache";
// No cache comes near this size (the system's own holds a few thousand names in some 100 kB).
constexpr off_t kMaxCache = off_t{64} << 20;

// The cache's formats (glibc's dl-cache.h). The old one: its magic, the number of entries, its
// entries and then their strings, each by its offset from the start of the strings. The current
// one: a header and entries with the processor features they are for, each string by its offset
// from the header. The compat format is the old one with the current one after it, at the next
// multiple of 8, where the system loader reads the current one alone.
constexpr char kOldMagic[] = "ld.so-1.7.0";
constexpr std::size_t kOldHeader = 16, kOldEntry = 12;
constexpr char kMagic[] = "glibc-ld.so.cache1.1";
constexpr std::size_t kHeader = 48, kEntry = 24;
// Where the fields lie: the current header's number of entries, its flags and its extension's
// offset; an entry's flags, key (the name), value (the file's path) and processor features.
constexpr std::size_t kCountAt = 20, kFlagsAt = 28, kExtensionAt = 32;
constexpr std::size_t kOldCountAt = 12;
constexpr std::size_t kEntryFlagsAt = 0, kKeyAt = 4, kValueAt = 8, kHwcapAt = 16;

// The header's flags: its byte order in the low two bits (0 when the writer did not say), of which
// the system loader reads a cache of its own order or of none said.
constexpr std::uint8_t kOrderMask = 3, kLittleEndian = 2;
// An ELF library of the C library's ABI, for x86-64: the one kind of entry the loader takes.
constexpr std::int32_t kThisMachine = 0x0303;

// An entry's processor features (the system loader's dl-cache.h and x86's dl-hwcap.h,
// dl-procinfo.h). The features it names by a bit for x86-64: the 64-bit instructions, which
// the loader always has but takes from an entry only where its feature mask (LD_HWCAP_MASK,
// GLIBC_TUNABLES) keeps the bit, as its default does, and AVX-512, which depends on the processor.
// The platforms (bits 48 to 51), of which a processor may be one of two (haswell, xeon_phi) or
// none, and bit 63, which no entry is refused for.
constexpr std::uint64_t kHwcapX86_64 = 1u << 1, kHwcapAvx512 = 1u << 2;
constexpr std::uint64_t kPlatforms = std::uint64_t{0xf} << 48;
constexpr std::uint64_t kHaswell = std::uint64_t{1} << 50, kXeonPhi = std::uint64_t{1} << 51;
constexpr std::uint64_t kAnyway = std::uint64_t{1} << 63;
// An entry of a glibc-hwcaps subdirectory: these bits alone in the upper half, besides the
// processor level's (the lower 10), and in the lower half the index of its name in the cache's
// extension; the loader chooses among them by the processor's level and features.
constexpr std::uint64_t kNamedHwcap = std::uint64_t{1} << 62;
constexpr std::uint64_t kLevelBits = std::uint64_t{0x3ff} << 32;
constexpr std::uint32_t kExtensionMagic = static_cast<std::uint32_t>(-358342284);
constexpr std::uint32_t kHwcapsTag = 1;
constexpr std::size_t kExtensionHeader = 8, kExtensionSection = 16;

constexpr char kPastTheEnd[] = ", where the system loader would read past the end of the file";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A table of entries of the cache: where they are, how large, how many, and the string table that
// their keys and values are offsets into, with the system loader's bound on those offsets (which
// in the compat format reaches past the end of the file).
struct Table {
  std::size_t entries = 0, entrySize = 0;
  std::uint32_t count = 0;
  std::size_t strings = 0;
  std::uint64_t stringBound = 0;
};

// What a look-up in the cache came to.
enum class Found { kNone, kFile, kRefused };
// What the comparison of the name with an entry's key came to: compared, its order set; the key
// no offset into the string table (the system loader then stops); refused, why set.
enum class Key { kCompared, kOutside, kRefused };

class Lookup {
 public:
  Lookup(const std::string& bytes, const std::string& name) : bytes_(bytes), name_(name) {}

  // The table the system loader searches, or false where it takes the cache as none.
  bool Format(Table& table) const {
    const std::size_t size = bytes_.size();
    if (size > kHeader && bytes_.compare(0, sizeof kMagic - 1, kMagic) == 0 &&
        (size - kHeader) / kEntry >= At<std::uint32_t>(bytes_, kCountAt)) {
      if (!OwnOrder(0)) return false;
      table = {kHeader, kEntry, At<std::uint32_t>(bytes_, kCountAt), 0, size};
      return true;
    }
    if (size <= kOldHeader || bytes_.compare(0, sizeof kOldMagic - 1, kOldMagic) != 0) return false;
    const std::uint32_t count = At<std::uint32_t>(bytes_, kOldCountAt);
    if ((size - kOldHeader) / kOldEntry < count) return false;
    const std::size_t strings = kOldHeader + std::size_t{count} * kOldEntry;
    const std::size_t current = (strings + 7) & ~std::size_t{7};
    if (size >= current + kHeader && bytes_.compare(current, sizeof kMagic - 1, kMagic) == 0) {
      if (!OwnOrder(current)) return false;
      table = {current + kHeader, kEntry, At<std::uint32_t>(bytes_, current + kCountAt), current, size};
      return true;
    }
    table = {kOldHeader, kOldEntry, count, strings, size - strings};
    return true;
  }

  // The system loader's search_cache: its binary search, then the name's first fitting entry.
  Found Search(const Table& table, std::string& file) {
    table_ = &table;
    long left = 0, right = static_cast<std::int32_t>(table.count - 1u);
    while (left <= right) {
      long middle = (left + right) / 2;
      int order = 0;
      const Key key = Compare(middle, order);
      if (key != Key::kCompared) return key == Key::kRefused ? Found::kRefused : Found::kNone;
      if (order == 0) {
        left = middle;
        while (middle > 0) {
          const Key before = Compare(middle - 1, order);
          if (before == Key::kRefused) return Found::kRefused;
          if (before == Key::kOutside || order != 0) break;
          --middle;
        }
        do {
          if (middle > left) {
            const Key same = Compare(middle, order);
            if (same == Key::kRefused) return Found::kRefused;
            if (same == Key::kOutside || order != 0) break;
          }
          const Found fits = Fits(middle, file);
          if (fits != Found::kNone) return fits;
        } while (++middle <= right);
        return Found::kNone;
      }
      if (order < 0)
        left = middle + 1;
      else
        right = middle - 1;
    }
    return Found::kNone;
  }

  const std::string& why() const { return why_; }

 private:
  bool OwnOrder(std::size_t header) const {
    const std::uint8_t flags = At<std::uint8_t>(bytes_, header + kFlagsAt);
    return flags == 0 || (flags & kOrderMask) == kLittleEndian;
  }

  bool Refuse(const std::string& why) {
    why_ = why;
    return false;
  }

  // The entry at index, false where it lies past the end of the file.
  bool EntryAt(long index, std::size_t& at) {
    at = table_->entries + static_cast<std::size_t>(index) * table_->entrySize;
    if (at + table_->entrySize <= bytes_.size()) return true;
    return Refuse("its entry " + std::to_string(index) + " lies past the end of the file" + kPastTheEnd);
  }

  // glibc's _dl_cache_libcmp of the name with the entry's key, a number in both compared as a
  // number; refused where the key runs past the end of the file.
  Key Compare(long index, int& order) {
    std::size_t at = 0;
    if (!EntryAt(index, at)) return Key::kRefused;
    const std::uint32_t key = At<std::uint32_t>(bytes_, at + kKeyAt);
    if (key >= table_->stringBound) return Key::kOutside;
    std::size_t p2 = table_->strings + key;
    char c2 = 0;
    const auto next = [&](char& c) {
      if (p2 >= bytes_.size()) return Refuse("the name of its entry " + std::to_string(index) + " does not end" + kPastTheEnd);
      c = bytes_[p2];
      return true;
    };
    const char* p1 = name_.c_str();
    while (*p1 != '\0') {
      if (!next(c2)) return Key::kRefused;
      if (IsDigit(*p1) && IsDigit(c2)) {
        // glibc's int arithmetic, which wraps on this machine.
        unsigned value1 = static_cast<unsigned>(*p1++ - '0'), value2 = static_cast<unsigned>(c2 - '0');
        ++p2;
        while (IsDigit(*p1)) value1 = value1 * 10 + static_cast<unsigned>(*p1++ - '0');
        for (;;) {
          if (!next(c2)) return Key::kRefused;
          if (!IsDigit(c2)) break;
          value2 = value2 * 10 + static_cast<unsigned>(c2 - '0');
          ++p2;
        }
        if (value1 != value2) {
          order = static_cast<int>(value1 - value2);
          return Key::kCompared;
        }
      } else if (IsDigit(*p1)) {
        order = 1;
        return Key::kCompared;
      } else if (IsDigit(c2)) {
        order = -1;
        return Key::kCompared;
      } else if (*p1 != c2) {
        order = *p1 - c2;
        return Key::kCompared;
      } else {
        ++p1;
        ++p2;
      }
    }
    if (!next(c2)) return Key::kRefused;
    order = -c2;
    return Key::kCompared;
  }

  // Whether the system loader takes the entry at index: kFile with file set, kNone where it goes
  // on to the next, kRefused where its choice cannot be known here.
  Found Fits(long index, std::string& file) {
    std::size_t at = 0;
    if (!EntryAt(index, at)) return Found::kRefused;
    const std::uint32_t value = At<std::uint32_t>(bytes_, at + kValueAt);
    if (At<std::int32_t>(bytes_, at + kEntryFlagsAt) != kThisMachine || value >= table_->stringBound) return Found::kNone;
    if (table_->entrySize >= kEntry) {
      const std::uint64_t hwcap = At<std::uint64_t>(bytes_, at + kHwcapAt);
      if ((hwcap >> 32 & ~(kLevelBits >> 32)) == kNamedHwcap >> 32) {
        if (!NamedVariantUsable(static_cast<std::uint32_t>(hwcap))) return why_.empty() ? Found::kNone : Found::kRefused;
        why_ = "the cache has a variant of it for a glibc-hwcaps subdirectory" + subdirectory_ +
               ", among which the system loader chooses by this processor's level and features, which this loader does not";
        return Found::kRefused;
      }
      const bool platformNever = (hwcap & kPlatforms) != 0 && (hwcap & kPlatforms) != kHaswell && (hwcap & kPlatforms) != kXeonPhi;
      if ((hwcap & ~(kHwcapX86_64 | kHwcapAvx512 | kPlatforms | kAnyway)) != 0 || platformNever) return Found::kNone;
      const bool maskGiven = HwcapMaskGiven();
      if ((hwcap & (kHwcapAvx512 | kPlatforms)) != 0 || ((hwcap & kHwcapX86_64) != 0 && maskGiven)) {
        why_ = "the entry the system loader would take first is for processor features (hwcap " + Hex(hwcap) +
               "), which it takes or passes over by this processor's features" +
               (maskGiven ? std::string(" and the mask LD_HWCAP_MASK or GLIBC_TUNABLES gives") : "") +
               ", which this loader does not follow";
        return Found::kRefused;
      }
    }
    const std::size_t path = table_->strings + value;
    const std::size_t end = path < bytes_.size() ? bytes_.find('\0', path) : std::string::npos;
    if (end == std::string::npos) {
      why_ = "the path of its entry " + std::to_string(index) + " does not end" + kPastTheEnd;
      return Found::kRefused;
    }
    file.assign(bytes_, path, end - path);
    return Found::kFile;
  }

  // Whether the named variant of the cache's extension at index may be one the system loader
  // takes: false with why_ empty where it never does (no extension the loader reads, no such
  // name), false with why_ set where the extension is damaged where the loader reads it.
  bool NamedVariantUsable(std::uint32_t index) {
    const std::size_t size = bytes_.size();
    const std::size_t header = table_->entries - kHeader;
    const std::uint32_t offset = At<std::uint32_t>(bytes_, header + kExtensionAt);
    if (offset == 0 || offset % 4 != 0 || offset + kExtensionHeader > size) return false;
    if (At<std::uint32_t>(bytes_, offset) != kExtensionMagic) return false;
    const std::uint32_t sections = At<std::uint32_t>(bytes_, offset + 4);
    if (offset + kExtensionHeader + std::size_t{sections} * kExtensionSection > size) return false;
    std::size_t names = 0, namesSize = 0;
    for (std::uint32_t i = 0; i < sections; ++i) {
      const std::size_t at = offset + kExtensionHeader + std::size_t{i} * kExtensionSection;
      const std::uint32_t tag = At<std::uint32_t>(bytes_, at), start = At<std::uint32_t>(bytes_, at + 8),
                          length = At<std::uint32_t>(bytes_, at + 12);
      if (std::size_t{start} + length > size) return false;
      if (tag == kHwcapsTag) {
        names = start;
        namesSize = length;
      }
    }
    if (namesSize == 0 || names % 4 != 0 || namesSize % 4 != 0 || index >= namesSize / 4) return false;
    const std::uint32_t nameAt = At<std::uint32_t>(bytes_, names + std::size_t{index} * 4);
    const std::size_t nameEnd = nameAt < size ? bytes_.find('\0', nameAt) : std::string::npos;
    if (nameEnd == std::string::npos) {
      why_ = std::string("the name of a glibc-hwcaps subdirectory does not end") + kPastTheEnd;
      return false;
    }
    subdirectory_ = " (" + bytes_.substr(nameAt, nameEnd - nameAt) + ")";
    return true;
  }

  const std::string& bytes_;
  const std::string& name_;
  const Table* table_ = nullptr;
  std::string why_, subdirectory_;
};

// The cache's bytes: false with errno set where it cannot be read, 0 where it is too large to be
// one; true and empty where there is none, with exists false where there is no such file.
bool ReadCache(std::string& bytes, bool& exists) {
  const int fd = open(kCache, O_RDONLY | O_CLOEXEC);
  exists = fd >= 0 || (errno != ENOENT && errno != ENOTDIR);
  if (fd < 0) return !exists;
  struct stat st {};
  bool read = fstat(fd, &st) == 0;
  if (read && st.st_size > kMaxCache) {
    read = false;
    errno = 0;
  }
  if (read) bytes.resize(static_cast<std::size_t>(st.st_size));
  for (std::size_t done = 0; read && done < bytes.size();) {
    const ssize_t n = pread(fd, &bytes[done], bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      read = n == 0;
      bytes.resize(done);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  const int error = errno;
  close(fd);
  errno = error;
  return read;
}

}  // namespace

bool FindSystemLibrary(const std::string& name, bool noDefaultLibraries, std::string& file, std::string& why,
                       bool* exhausted) {
  file.clear();
  why.clear();
  const std::string dependency = "its dependency " + name + ": ";
  const std::string beyond = noDefaultLibraries ? ", and would find none (it has DF_1_NODEFLIB)"
                                                : ", and would look for it in its default directories, which this loader does not search";
  std::string bytes;
  bool exists = true;
  if (!ReadCache(bytes, exists)) {
    const int error = errno;
    *exhausted = *exhausted || MachineRanOut(error);
    why = dependency + "cannot read the system loader's cache " + kCache + ": " +
          (error == 0 ? "it is larger than any cache of libraries" : std::strerror(error));
    return false;
  }
  if (!exists) {
    why = std::string("the system loader's cache ") + kCache + " does not exist";
    return true;
  }
  Lookup lookup(bytes, name);
  Table table;
  if (!lookup.Format(table)) return true;
  switch (lookup.Search(table, file)) {
    case Found::kNone: return true;
    case Found::kRefused:
      why = dependency + "cannot tell which file the system loader takes from its cache " + kCache + ": " + lookup.why();
      return false;
    case Found::kFile: break;
  }
  const std::string named = dependency + "the system loader's cache names " + file + " for it";
  if (noDefaultLibraries) {
    for (const char* dir : kSystemDirectories) {
      if (file.compare(0, std::strlen(dir), dir) != 0) continue;
      why = named + ", in the system's directories, which the system loader takes nothing from for a library with DF_1_NODEFLIB";
      file.clear();
      return false;
    }
  }
  if (!file.empty() && file[0] != '/') {
    why = named + ", a path the system loader would open from the working directory, which this loader does not";
    file.clear();
    return false;
  }
  // The system loader opens the entry's file and, where it cannot, looks no further in the cache.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  const int error = errno;
  *exhausted = *exhausted || MachineRanOut(error);
  why = named + ", which cannot be opened (" + std::strerror(error) + "): the system loader would pass over the cache" + beyond;
  file.clear();
  return false;
}

}  // namespace qv
