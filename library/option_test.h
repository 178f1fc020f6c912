// The test that models make of their option parameters, in their assignments and in their
// equation passes alike.
#pragma once
#include "qormexp/varparam.h"

namespace qvlib {

// The option's current text equals the literal, ignoring case.
inline bool Is(const QV_VarParam& option, const char* literal) {
  return option.CurrentValue().CompareCI(literal) == 0;
}

}  // namespace qvlib
