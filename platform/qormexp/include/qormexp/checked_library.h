// Libraries loaded from the bytes that were checked. A library file is read once into an anonymous
// memory file, sealed so that nothing can change it; the check (loadable_file.h) reads that copy,
// and dlopen maps the same copy by its descriptor. A file replaced or rewritten meanwhile changes
// neither: a load takes the file as it was when read, or refuses it. A copy is of one state of
// the file: a file being written (held open for writing by another process, or changed while it
// was copied) is read again, a few times at most before it is refused. The copy holds what the
// system loader maps and the check reads, found from the ELF headers read first: a file padded
// beyond them is not copied whole. A file on a file system mounted noexec is refused, as the
// system loader maps no code from one.
//
// The libraries a copy needs are found as the system loader would find them, before it looks in
// the system's own directories: in the library's DT_RPATH (when it has no DT_RUNPATH), the
// directories of LD_LIBRARY_PATH, its DT_RUNPATH, $ORIGIN being the library's own directory. Each
// found there is read, checked and loaded the same way first, and must carry the name it is needed
// by as its soname: the system loader then takes it for the needed name and opens no file of it.
// A library already loaded in the process under the needed name is the one the system loader
// uses, whatever file now bears the name, and is not read again (libc, libstdc++, libm, ...). One
// found nowhere else is the system's when the system loader's cache has a file for it: that file is
// loaded first, by its path, unchecked as for any program (system_libraries.h); else the load
// fails. So dlopen finds every library a copy needs loaded, and looks for none along a search path:
// of the files a search path leads to, it maps only the copies checked. A library read through a
// held directory (held_directory.h) is of that directory's tree: a dependency found in that
// directory is read through it too, and one found elsewhere while that directory holds a file of
// its name is refused.
//
// Nothing loaded here is unloaded before the process exits, so no code runs after its library is
// unmapped, whatever the library registered to run at exit.
#pragma once
#include <memory>
#include <string>

#include "qormexp/loadable_file.h"

namespace qv {

struct CheckedLibrary {
  void* handle = nullptr;                         // dlopen's; never closed
  std::shared_ptr<const LibraryExports> exports;  // as the copy checked defines them
};

// Loads the library file at path (the path dlopen would be given: its directory is $ORIGIN).
// Empty with library set, else why not: the file lies on a file system mounted noexec, the check's
// reason, a dependency's ("its dependency NAME (FILE): ...", or one found nowhere), a directory of
// a dependency's search that cannot be looked in, the file was being written each time it was
// read, /proc is not mounted (the system loader opens a copy in memory through it), or the system
// loader's reason, naming files by their paths; *exhausted is set when the failure is the
// machine's rather than the file's: memory or descriptors that ran out for the copy or the search,
// its seal refused while a page of it stayed in use elsewhere, or the system loader's want
// (src/loader_words.h). A path loaded before whose file is still the one read then (the same
// device, inode, size and times of change) gives the library loaded then.
std::string LoadCheckedLibrary(const std::string& path, CheckedLibrary& library, bool* exhausted = nullptr);

// The file at path read once into a sealed anonymous memory file, for a reader of its sections that
// must see the file as it was when read (its headers and the bytes of every section: ElfFile::
// Extent): its descriptor, the caller's to close, or -1 with why set (the file cannot be opened, is
// not a regular file or no 64-bit ELF file of this machine's byte order, was being written each
// time it was read, or the machine failed: *exhausted, if given, is then set as LoadCheckedLibrary
// sets it).
int ReadSealedCopy(const std::string& path, std::string& why, bool* exhausted = nullptr);

// What a load of the file at path would refuse, found on a sealed copy as a load finds it, with the
// libraries it needs that are not loaded yet (the system's looked for, not loaded), and nothing
// loaded: empty when the load would go on to dlopen.
std::string CheckedLibraryProblem(const std::string& path);

}  // namespace qv
