// Where a program a test runs lies on the PATH.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <string>

// The executable of that name in the first directory of the PATH that holds one (an empty entry
// is the working directory); empty where there is none. Found without running anything, so that a
// failed call cannot pass for an absent program.
inline std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t begin = 0; begin <= dirs.size();) {
    std::size_t end = dirs.find(':', begin);
    if (end == std::string::npos) end = dirs.size();
    const std::string file = (end > begin ? dirs.substr(begin, end - begin) : ".") + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return file;
    begin = end + 1;
  }
  return "";
}
