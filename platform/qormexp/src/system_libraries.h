// The system's own libraries: the file the system loader takes for a needed name that no search
// path of the library that needs it leads to, from its cache (/etc/ld.so.cache), which ldconfig
// makes, as root, from the system's directories and those /etc/ld.so.conf names. A library the
// loader would find there is the system's, loaded by that file's path, unchecked, as the loader
// loads it for any program: by its path, so that the loader looks along no search path for it.
#pragma once
#include <string>

namespace qv {

// The file of the cache's entry for name, for this machine's kind of library (the plain one where
// the cache also holds variants for processor levels), or empty when the cache has none, its file
// is gone, or there is no cache of the format this reads (glibc's since 2.32: the system loader
// takes a cache it cannot read as none too). False with why set when the machine failed in
// reading the cache or looking at the file (memory or descriptors that ran out: *exhausted set).
bool FindSystemLibrary(const std::string& name, std::string& file, std::string& why, bool* exhausted);

}  // namespace qv
