// Secure-execution mode: the process was started set-user-ID or set-group-ID, or with capabilities
// its file raised (the kernel's AT_SECURE). The system loader then ignores LD_LIBRARY_PATH and the
// other variables by which the user who starts a program would choose the code it loads; the
// framework ignores its routine path likewise, and the host takes no library the user names.
//
// Where the libraries then come from is this file's rule, the one rule of every place a library is
// taken from in this mode (the host's default library, every library a library needs): root or the
// owner of the running program's file chose it. The directory that names the file, the directory
// that holds the file that name leads to (its links followed) and the file itself are each owned by
// root or by that owner and may be written by neither their group nor others. Else the user who
// starts the program could have chosen what lies there: a directory of their own, or one that all
// may write, named through $ORIGIN from a directory they chose (a hard link to the program in it).
// The system loader allows $ORIGIN in a library's run path in this mode; this rule does not allow
// the directory it leads to, unless that directory is so owned.
//
// A directory's parents are not looked at: one the user may write lets them rename and move
// directories, but each directory taken must still be so owned and hold files so owned (the file
// read is the file looked at), whereas a tree in /tmp, which all may write, would fail. Nor are the
// directories that hold a link between the name and the file: whoever made the name in a directory
// so owned chose where it leads. A directory searched that holds no file of the name is passed
// over, whoever owns it: what is loaded is then what a search without it would take.
#pragma once
#include <sys/auxv.h>
#include <sys/stat.h>

#include <string>

namespace qv {

inline bool SecureExecution() { return getauxval(AT_SECURE) != 0; }

// Empty when the file that name leads to in dir passes this mode's rule; else why not, as "refused,
// as the program runs in secure-execution mode (...), where ...: " and which one fails, or why it
// cannot be looked at, with *exhausted set when the machine failed to look (memory or descriptors
// ran out). file receives the file's status, links followed. Asked whatever the mode.
std::string SecureExecutionProblem(const std::string& dir, const std::string& name, struct stat& file, bool* exhausted);

}  // namespace qv
