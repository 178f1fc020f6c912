// How the library makes a new element of an array or the object of a global link: from the
// library's allocator, constructed with the construct flag set (ports and submodels also with no
// parent container), holding no reference. Null when the allocation fails; then no constructor
// runs (a nothrow new-expression). Null too, reported, when memory runs out in the constructor.
#pragma once
#include <new>
#include <type_traits>

#include "qormexp/exhaustion.h"

class QV_Container;

namespace qvlib {

template <class T>
T* NewElement() {
  return qv::Guarded<T*>(nullptr, [] {
    if constexpr (std::is_constructible_v<T, bool, QV_Container*>)
      return new (std::nothrow) T(true, nullptr);
    else
      return new (std::nothrow) T(true);
  });
}

}  // namespace qvlib
