// The system's own libraries: the file the system loader takes for a needed name that no search
// path of the library that needs it leads to, from its cache (/etc/ld.so.cache), which ldconfig
// makes, as root, from the system's directories and those /etc/ld.so.conf names. A library the
// loader would find there is the system's, loaded by that file's path, unchecked, as the loader
// loads it for any program: by its path, so that the loader looks along no search path for it.
#pragma once
#include <string>

namespace qv {

// The system's directories, as the system loader names them: its default directories, in the
// order it searches them. It takes no cache entry whose path begins so for a library with
// DF_1_NODEFLIB, and in secure-execution mode no $ORIGIN of the program's outside them.
constexpr const char* kSystemDirectories[] = {"/lib/x86_64-linux-gnu/", "/usr/lib/x86_64-linux-gnu/", "/lib/", "/usr/lib/"};

// The file the system loader takes from its cache for name, read as it reads it: the cache in any
// of its three formats (the current one, the old one, or the old one with the current one after
// it), the name's entries found by its binary search over the keys in their order, and of them the
// first that fits this machine's kind of library and processor. Empty when the cache has none for
// the name, or there is no cache, or none of a format the system loader reads (which it takes as
// none), why then empty, or saying so where the cache's file does not exist. False with why set
// where this loader cannot take the file the system loader would take: the cache cannot be read,
// the system loader's choice among an entry's variants depends on this processor's features, the
// cache is damaged where the system loader would read past its end, or the entry's file cannot be
// opened, where the system loader goes on to its default directories, which this loader does not
// search; *exhausted set too where the machine failed (memory or descriptors that ran out).
// noDefaultLibraries: the library that needs name has DF_1_NODEFLIB, by which the system loader
// takes no entry in the system's directories and searches none after.
bool FindSystemLibrary(const std::string& name, bool noDefaultLibraries, std::string& file, std::string& why,
                       bool* exhausted);

}  // namespace qv
