/*
 * Builds the /proc name of an open descriptor, checked by device and inode before it is given out,
 * and swaps such a name for a path in a text.
 */
#include "descriptor_name.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace qv {

std::string DescriptorName(int fd) {
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  char number[24];
  const ssize_t n = readlink("/proc/self", number, sizeof number);
  // A result that fills the buffer may have been cut short.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof number)) return own;
  const std::string pid(number, static_cast<std::size_t>(n));
  if (pid.find_first_not_of("0123456789") != std::string::npos) return own;
  std::string name = "/proc/" + pid + "/fd/" + std::to_string(fd);
  struct stat there {}, here {};
  if (stat(name.c_str(), &there) != 0 || fstat(fd, &here) != 0 || there.st_dev != here.st_dev || there.st_ino != here.st_ino)
    return own;
  return name;
}

std::string DescriptorRenamed(std::string text, const std::string& name, const std::string& path) {
  for (std::size_t at = 0; (at = text.find(name, at)) != std::string::npos;) {
    const std::size_t end = at + name.size();
    // With the name /proc/7/fd/1, the text /proc/7/fd/12 is another descriptor's and stays.
    if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
      at = end;
      continue;
    }
    text.replace(at, name.size(), path);
    // Going on past the inserted path keeps a path that contains name from being replaced again.
    at += path.size();
  }
  return text;
}

}  // namespace qv
