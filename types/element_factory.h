// How the library makes a new element of an array or the object of a global link: from the
// library's allocator, constructed with the construct flag set (ports and submodels also with no
// parent container), holding no reference. Null when the allocation fails; then no constructor
// runs (the library is built with -fcheck-new).
#pragma once
#include <type_traits>

class QV_Container;

namespace qvlib {

template <class T>
T* NewElement() {
  if constexpr (std::is_constructible_v<T, bool, QV_Container*>)
    return new T(true, nullptr);
  else
    return new T(true);
}

}  // namespace qvlib
