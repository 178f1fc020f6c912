// The file of the program whose code runs. Where /proc is mounted it is the file /proc/self/exe
// names, the kernel's own record of the program it started, which follows the file wherever it is
// moved since the start: a folder renamed meanwhile, or another tree put in its place, changes
// nothing. /proc/self/exe names the system loader when the program was started through it
// (ld-linux-x86-64.so.2 PROGRAM): the program is then found as the system loader knows it, by
// the name of its first loaded object, as it is where /proc is not mounted (else by the path
// execve was given, AT_EXECFN).
#pragma once
#include <string>

namespace qv {

// The program's file, its path resolved (no symbolic link, no "." or ".."); empty with why set when
// it cannot be known: the running program's file is no longer where /proc/self/exe names it
// (removed), the name the program was started by no longer leads to a file, or names the system
// loader itself. The answer is found once, at the first call.
std::string ExecutablePath(std::string* why = nullptr);

}  // namespace qv
