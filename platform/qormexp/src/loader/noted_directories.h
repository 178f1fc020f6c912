// The directories the system loader may have found absent as the process started. The loader
// (glibc 2.36, open_path) keeps, for each directory of a search list as it names it and each
// processor-feature subdirectory of it, whether it exists: at the first search that finds no
// library there it looks, and a directory that does not exist is passed over from then on by
// every search that names it so, whatever is made there later. As the process starts, it searches
// LD_LIBRARY_PATH and the run paths of the program and of each library it loads then, so that a
// directory made there afterwards is one it may pass over, where this loader, looking now, would
// take a file. Those directories are noted as the framework starts, a moment after the loader
// searched them, and a file found in one that did not exist then is refused.
#pragma once
#include <string>

namespace qv {

// Notes the directories, as the process starts (start_notes.cpp).
void NoteSearchedDirectories();

// Whether the directory the loader names key (search_list.h) was noted, and its subdirectory (""
// for itself) did not exist then; *unknown where they could not be noted (memory ran out).
bool NotedAbsent(const std::string& key, const std::string& subdirectory, bool* unknown);

}  // namespace qv
