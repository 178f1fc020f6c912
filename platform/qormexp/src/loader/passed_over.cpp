#include "passed_over.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qv {

namespace {

// The largest ABI version this C library takes for a file of the GNU ABI (LIBC_ABI_MAX less one).
constexpr unsigned char kLastGnuAbiVersion = 3;

// Whether open_verify passes over a file whose first bytes (count of them) are header: one of
// another class, or of another machine. Its order of looks decides which: a header of the ELF
// magic and this class whose identification is otherwise not this machine's (byte order, version,
// OS ABI, padding) is passed over for another machine before it is failed for those; one whose
// identification is this machine's is failed for another ELF version before it is passed over for
// another machine. A file too short for a header, or without the magic, fails.
bool PassedOver(const unsigned char* header, std::size_t count) {
  if (count < sizeof(Elf64_Ehdr) || std::memcmp(header, ELFMAG, SELFMAG) != 0) return false;
  if (header[EI_CLASS] != ELFCLASS64) return true;
  Elf64_Ehdr ehdr;
  std::memcpy(&ehdr, header, sizeof ehdr);
  const unsigned char osAbi = header[EI_OSABI], abiVersion = header[EI_ABIVERSION];
  bool identified = header[EI_DATA] == ELFDATA2LSB && header[EI_VERSION] == EV_CURRENT &&
                    (osAbi == ELFOSABI_SYSV || osAbi == ELFOSABI_GNU) &&
                    (abiVersion == 0 || (osAbi == ELFOSABI_GNU && abiVersion <= kLastGnuAbiVersion));
  for (int k = EI_PAD; k < EI_NIDENT; ++k) identified = identified && header[k] == 0;
  if (identified && ehdr.e_version != EV_CURRENT) return false;
  return ehdr.e_machine != EM_X86_64;
}

}  // namespace

int SearchTakes(int directory, const std::string& name, bool& taken) {
  taken = false;
  struct stat st {};
  if (fstatat(directory, name.c_str(), &st, 0) != 0) return NotThere(errno) ? 0 : errno;
  if (!S_ISREG(st.st_mode)) {
    taken = true;
    return 0;
  }
  const int fd = openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return NotThere(errno) ? 0 : errno;
  unsigned char header[sizeof(Elf64_Ehdr)];
  ssize_t n;
  while ((n = pread(fd, header, sizeof header, 0)) < 0 && errno == EINTR) {
  }
  close(fd);
  // A file that cannot be read is taken: the loader fails on it, and so does the reader.
  taken = n < 0 || !PassedOver(header, static_cast<std::size_t>(n));
  return 0;
}

}  // namespace qv
