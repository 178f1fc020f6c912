// What the framework notes of the process as it starts, as soon after the system loader as any of
// its code runs: the directories the loader searched then (noted_directories.h) and the files it
// loaded (process_libraries.h). Noting allocates, and an allocation that fails before main cannot
// even be thrown, for want of memory for the exception itself: the notes are taken only where
// memory can be had with room to spare. Else they stay untaken, and a load refuses, saying that
// memory ran out.
#include <cstdlib>
#include <new>

#include "noted_directories.h"
#include "process_libraries.h"

namespace qv {
namespace {

// Far more than the notes take.
constexpr std::size_t kRoom = std::size_t{1} << 20;

__attribute__((constructor)) void NoteAtStart() {
  // The block goes through a volatile, which the compiler must write as it is: a block that is
  // freed unused may otherwise be dropped with its allocation, and its test with them as if it
  // had been had (clang does).
  void* volatile room = std::malloc(kRoom);
  if (!room) return;
  std::free(room);
  try {
    NoteSearchedDirectories();
    NoteLoadedFiles();
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace
}  // namespace qv
