// The one way the process loads a library: the host's model library, a routine library, each
// library any of them needs at any depth. Every rule of where a library may come from and what may
// be loaded is applied here, once, for all of them (the framework's src/loader/ holds what stands
// behind it):
//
// - The file is found from the place its finder names, its links followed through directories held
//   open (src/loader/found_file.h); in secure-execution mode each directory that names a part of
//   its name, the one that holds it and the file itself must be root's or the program's owner's
//   and written by no one else (src/loader/secure_execution_rule.h). The file looked at is the file
//   read.
// - It is read once, from the descriptor it was found by, into an anonymous memory file sealed so
//   that nothing can change it (src/loader/sealed_copy.h): a file on a file system mounted noexec is
//   refused, and one being written is read again, a few times at most before it is refused. The
//   check (loadable_file.h) reads that copy, and dlopen maps the same copy by its descriptor. A
//   file that the process has loaded already (the framework, a system library) is refused: the
//   system loader would hand back the library loaded, and a second copy of it is not loaded here.
// - Its closure, every library it needs at any depth that the process has not loaded, is found as
//   the system loader finds it for dlopen (src/loader/closure.h), $ORIGIN being the directory held
//   that each library was found through, and each is read and checked the same way; each must carry
//   the name it is needed by as its soname, so that the system loader takes it for that name and
//   opens no file of it. One that only the system loader's cache leads to is the system's: read for
//   what it needs alone, and loaded by its path, unchecked, as the system loader loads it for any
//   program. Only once the whole closure has passed is any of it loaded: each library after those it
//   needs, so that dlopen finds every library a library needs loaded.
//
// Nothing loaded here is unloaded before the process exits, so no code runs after its library is
// unmapped, whatever the library registered to run at exit.
#pragma once
#include <fcntl.h>

#include <memory>
#include <string>

#include "qormexp/loader/loadable_file.h"

namespace qv {

struct CheckedLibrary {
  void* handle = nullptr;                         // dlopen's; never closed
  std::shared_ptr<const LibraryExports> exports;  // as the copy checked defines them
};

// Where a library's file lies, as its finder names it.
struct LibraryPlace {
  int directory = AT_FDCWD;  // the directory the name is found from: a descriptor held open, or AT_FDCWD
  std::string name;          // the file's name there, or a path from there (or from the root)
  std::string shown;         // the file as messages name it, and as the system loader names the library
  // Where $ORIGIN of its run paths leads: the directory the name was found in, as the system loader
  // takes a path it is given, or, for the host's default library, the directory that holds the file
  // once its links are followed.
  bool originHoldsTheFile = false;

  // The file at path, from the working directory.
  static LibraryPlace OfPath(const std::string& path) { return {AT_FDCWD, path, path, false}; }
};

// Loads the library at place. Empty with library set, else why not, naming files as place and the
// searches show them: the file cannot be found or read, secure-execution mode's rule refuses it, it
// lies on a file system mounted noexec, the process has loaded it already, the check's reason, a
// dependency's ("its dependency NAME (FILE): ...", or one found nowhere, or where the system
// loader's choice cannot be known), a directory of a dependency's search that cannot be looked in,
// libraries that need each other in a circle, a library linked -z nodlopen, or -z initfirst where it
// needs others of the closure, the file was being written each time it was read,
// /proc is not mounted (the system loader opens a copy in memory through it), or the system
// loader's reason; *exhausted is set when the failure is the machine's rather than the file's:
// memory or descriptors that ran out for the copy or the search, its seal refused while a page of
// it stayed in use elsewhere, or the system loader's want (src/loader/system_loader_open.h). Where
// it fails before dlopen, nothing of the closure is loaded. A file loaded before as the library
// asked for, still as it was read then (the same device, inode, size and times of change), gives
// the library loaded then.
std::string LoadCheckedLibrary(const LibraryPlace& place, CheckedLibrary& library, bool* exhausted = nullptr);

// The file at place found and read once into a sealed anonymous memory file as a load finds and
// reads it, for a reader of its sections that must see the file as it was when read (its headers
// and the bytes of every section: ElfFile::Extent): its descriptor, the caller's to close, or -1
// with why set (the file cannot be found or read, secure-execution mode's rule refuses it, it is no
// 64-bit ELF file of this machine's byte order, it was being written each time it was read, or the
// machine failed: *exhausted, if given, is then set as LoadCheckedLibrary sets it).
int ReadSealedCopy(const LibraryPlace& place, std::string& why, bool* exhausted = nullptr);

// What a load of the file at path would refuse, its whole closure found and checked as a load finds
// and checks it (a system library looked for, not loaded), and nothing loaded: empty when the load
// would go on to dlopen.
std::string CheckedLibraryProblem(const std::string& path);

}  // namespace qv
