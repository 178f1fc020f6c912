// The files mapped into the process, as the kernel lists them in /proc/self/maps: for each mapping,
// the device and inode of its file and the file's path as it is now. The kernel follows a mapped
// file wherever it is renamed (a directory above it renamed, or exchanged with another, included)
// and marks one that was removed " (deleted)"; the device and inode are those of the file the
// process runs, whatever is now at any path. It writes a newline in a name as \012 and a backslash
// as itself, so that the four characters \012 may be either: a path is read from the list as the
// reading that names the file mapped, compared with it by the mapping (IsMappedFile).
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "qormexp/loader/held_directory.h"

namespace qv {

struct Mapping {
  dev_t device = 0;
  ino_t inode = 0;     // 0 for a mapping of no file
  std::string listed;  // the file's path now as the list writes it; empty for a mapping of no file
};

// The mappings that hold the addresses, one for each in order (an address that none holds has an
// empty one), as they are now: 0, or the error of the failure to read them (ENOENT where /proc is
// not mounted, EMFILE or ENOMEM where the machine ran out).
int MappingsAt(const std::vector<const void*>& addresses, std::vector<Mapping>& mappings);

// Whether the file open at fd (for reading) is the file mapped at address: mapped once more, it is
// listed with the same device and inode. (stat may give a file another device than the list gives
// its mapping, as btrfs does for the files of a subvolume: the list is compared with itself.) 0 with
// same set, or the error of the mapping or of reading the list.
int IsMappedFile(int fd, const void* address, bool& same);

// The file mapped at address, and the directory that holds it, held (HoldDirectoryOf): found by the
// path the kernel gives the file now, and checked, once the directory is open, to hold that very
// file (IsMappedFile); *owner, if given, is set to the file's owner. Without /proc the error is
// ENOENT. what names the file in why ("the file of the running program").
FoundDirectory FindMappedFile(const void* address, const std::string& what, uid_t* owner = nullptr);

// The objects loaded in the process, as the system loader lists them, the program first: each by the
// name it was loaded by (the program's is empty where the kernel started it) and an address of its
// first loaded segment.
struct LoadedObject {
  std::string name;
  const void* address = nullptr;
};
std::vector<LoadedObject> LoadedObjects();

// The first library loaded into the process, other than the program, whose file name the directory
// also holds where the file there is not the library's and is one the system loader's search would
// take (src/loader/passed_over.h): the library's path as the kernel gives it; empty where there is
// none. *error is set to the error of a system call that failed (the library is then not known).
// *held, if given, gets the file names of the libraries found to be the directory's files before
// that one.
std::string LoadedFromElsewhere(const HeldDirectory& directory, int* error, std::vector<std::string>* held = nullptr);

}  // namespace qv
