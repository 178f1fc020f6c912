// The text of a file the kernel writes as it is read (/proc/self/maps, /proc/self/cmdline), which
// has no size until it is read: read to its end.
#pragma once
#include <string>

namespace qv {

// The whole text of the file at path appended to text: 0, or the error of open or read.
int ReadProcText(const char* path, std::string& text);

}  // namespace qv
