// The files the system loader's search for a needed library passes over, going on to the next
// place, where it takes no file (glibc 2.36, x86-64: open_path and open_verify): none of the name
// (ENOENT), a directory on the way that is none or may not be searched (ENOTDIR, EACCES), a file it
// may not open (EACCES), and an ELF file of another class or machine. Any other file it takes, and
// stops at, loading it or failing on it (a file too short, of no ELF header, of another byte order).
#pragma once
#include <cerrno>
#include <string>

namespace qv {

// Whether a look's error means only that the file is not there, as the system loader passes a
// place over: it holds no such file, is no directory, or may not be searched.
inline bool NotThere(int error) { return error == ENOENT || error == ENOTDIR || error == EACCES; }

// Whether the system loader's search takes the file at name from the directory open at directory
// (a link followed, as its open follows it): 0 with taken set, or the error of a look that failed
// for another reason than one it passes over. A file that is no regular one is taken, unopened,
// for the reader to refuse; a regular one is opened and its ELF header read.
int SearchTakes(int directory, const std::string& name, bool& taken);

}  // namespace qv
