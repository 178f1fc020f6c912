/*
 * Steps through a set value by position; the accessors give an empty string or zero when no
 * element is current or the set is of another kind.
 */
#include "qormexp/setiter.h"

QV_SetIter::QV_SetIter(const KXValue& set) : set_(set) {}
QV_SetIter::~QV_SetIter() = default;

bool QV_SetIter::Next() {
  // The position stops at the element count, so calls past the end keep returning false.
  if (position_ < Elements()) ++position_;
  return Current();
}

int QV_SetIter::Elements() const { return set_.SetSize(); }

bool QV_SetIter::Current() const { return position_ >= 0 && position_ < Elements(); }

const char* QV_SetIter::String() const {
  if (!Current() || set_.kind() != KXValue::KStringSet) return "";
  return set_.StringElements()[static_cast<std::size_t>(position_)].c_str();
}

int QV_SetIter::Integer() const {
  if (!Current() || set_.kind() != KXValue::KIntegerSet) return 0;
  return static_cast<int>(set_.IntegerElements()[static_cast<std::size_t>(position_)]);
}
