// Where the libraries come from in secure-execution mode (qormexp/loader/secure_execution.h): root or the
// owner of the running program's file chose them, for every library the framework loads (the
// host's default library, the routine libraries, every library a library needs). Each directory in
// which a part of the file's name was found (the directory the name is looked up in, and for a name
// of several parts, tls/x86_64/libX.so in a directory of a run path, each subdirectory down to the
// one that names the file), the directory that holds the file that name leads to (its links
// followed) and the file itself are each owned by root or by that owner and may be written by
// neither their group nor others. Else the user who starts the program could have chosen what lies
// there: a directory of their own, or one that all may write, named through $ORIGIN from a
// directory they chose (a hard link to the program in it), or a subdirectory put in one that all may
// write. The system loader allows $ORIGIN in a library's run path in this mode; this rule does not
// allow the directory it leads to, unless that directory is so owned.
//
// The rule looks at the directories and the file held open as the file was found (found_file.h),
// so the file read is the file looked at. The directories above the one the name is looked up in
// (a run path's directory, the framework's) are not looked at: one the user may write lets them
// rename and move directories, but each directory taken must still be so owned and hold files so
// owned, whereas a tree in /tmp, which all may write, would fail. Nor are the directories that hold
// a link between the name and the file: whoever made the name in a directory so owned chose where
// it leads. A directory searched that holds no file of the name, or only one the system loader
// passes over (passed_over.h: of another class or machine, or one that may not be read), is passed
// over, whoever owns it: what is loaded is then what a search without it would take.
#pragma once
#include <string>

#include "found_file.h"

namespace qv {

// Empty when the file found passes this mode's rule; else why not, as "refused, as the program runs
// in secure-execution mode (...), where ...: " and which one fails, or why it cannot be looked at,
// with *exhausted set when the machine failed to look (memory or descriptors ran out). Asked
// whatever the mode.
std::string SecureExecutionProblem(const FoundFile& found, bool* exhausted);

}  // namespace qv
