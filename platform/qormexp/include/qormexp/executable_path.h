// The file of the program whose code runs, found as the system loader knows it rather than through
// /proc: /proc/self/exe names the system loader when the program was started through it
// (ld-linux-x86-64.so.2 PROGRAM), and is missing where /proc is not mounted.
#pragma once
#include <string>

namespace qv {

// The program's file, its path resolved (no symbolic link, no "." or ".."); empty with why set when
// it cannot be known: the name the program was started by no longer leads to a file, or names the
// system loader itself. The answer is found once, at the first call.
std::string ExecutablePath(std::string* why = nullptr);

}  // namespace qv
