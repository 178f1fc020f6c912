// The name under /proc by which a descriptor of the process is opened as a file: the name dlopen is
// given for a library's copy in memory, which the system loader keeps as the library's name in the
// list of libraries that a debugger reads from another process and opens there.
#pragma once
#include <string>

namespace qv {

// /proc/PID/fd/FD, PID being the number /proc/self leads to in the /proc that is mounted (the
// process's own there, which getpid() is not in a pid namespace of its own whose /proc is not
// mounted), where that name leads back to the file open at fd; else /proc/self/fd/FD, which only
// the process itself opens.
std::string DescriptorName(int fd);

// text with name, a descriptor's name under /proc, replaced by path where it stands whole (not
// followed by another digit).
std::string DescriptorRenamed(std::string text, const std::string& name, const std::string& path);

}  // namespace qv
