// The type catalogue: every type class of the library in a fixed order (real variable types,
// option types, real and logical parameter types, each as its table lists them).
#include <iterator>
#include <new>

#include "library/catalogues.h"
#include "qormexp/memory.h"
#include "types/types.h"

namespace {
using TypeMaker = QV_VarParam* (*)(bool construct);

// The block comes from the framework's allocator whichever operator new the executable has.
template <class T>
QV_VarParam* Make(bool construct) {
  void* block = MyAllocate(sizeof(T));
  return block ? new (block) T(construct) : nullptr;
}

constexpr TypeMaker kMakers[] = {
#define QV_REAL_VARIABLE_TYPE(NAME, ...) &Make<NAME>,
#define QV_OPTION_TYPE(NAME, ...) &Make<NAME>,
#define QV_REAL_PARAMETER_TYPE(NAME, ...) &Make<NAME>,
#define QV_LOGICAL_PARAMETER_TYPE(NAME, ...) &Make<NAME>,
#include "types/real_variable_types.def"
#include "types/option_types.def"
#include "types/parameter_types.def"
#undef QV_LOGICAL_PARAMETER_TYPE
#undef QV_REAL_PARAMETER_TYPE
#undef QV_OPTION_TYPE
#undef QV_REAL_VARIABLE_TYPE
};
}  // namespace

namespace qvlib {
int TypeClassCount() { return static_cast<int>(std::size(kMakers)); }

QV_VarParam* TypeClassFactory(int index, bool construct) {
  if (index < 0 || index >= TypeClassCount()) return nullptr;
  return kMakers[index](construct);
}
}  // namespace qvlib
