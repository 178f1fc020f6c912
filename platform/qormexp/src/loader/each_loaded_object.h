// The objects loaded in the process, the program first, as the system loader lists them
// (dl_iterate_phdr), visited by a function that may throw: the C library holds its lock while it
// calls back, and an exception is carried past its frames and thrown again once it has returned.
#pragma once
#include <link.h>

#include <exception>

namespace qv {

// Calls visit(info) for each object in turn while it returns true.
template <class Visit>
void EachLoadedObject(Visit&& visit) {
  struct Walk {
    Visit& visit;
    std::exception_ptr thrown;
  } walk{visit, nullptr};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto& w = *static_cast<Walk*>(data);
        try {
          return w.visit(*info) ? 0 : 1;
        } catch (...) {
          w.thrown = std::current_exception();
          return 1;
        }
      },
      &walk);
  if (walk.thrown) std::rethrow_exception(walk.thrown);
}

}  // namespace qv
