// The form of every assignment statement: one value record built from the value, the context, the
// level and the statement number, handed to the target's Assign. The status is not looked at: a
// refused value leaves the target as it was. A target reached through an element that does not
// exist (outside its array's index sets) receives nothing.
#pragma once
#include <type_traits>

#include "types/found.h"
#include "qormexp/value.h"
#include "qormexp/varparam.h"

namespace qvlib {

class Assigner {
 public:
  Assigner(int level, int context)
      : level_(static_cast<unsigned>(level)), context_(static_cast<unsigned>(context)) {}

  template <class V>
  void operator()(QV_VarParamProp* target, const V& value, int statement) const {
    if (!target) return;
    if constexpr (std::is_same_v<V, double>) {
      // A real is taken in the place of the record held when it can be, without a record of its own.
      target->AssignReal(value, context_, level_, statement);
    } else {
      // A value given again renews the record in force without a copy of the value.
      if constexpr (std::is_base_of_v<KXValue, V>)
        if (target->Renew(value, context_, level_, statement)) return;
      QV_Value record(value, context_, level_, statement);
      target->Assign(&record);
    }
  }
  template <class V>
  void operator()(QV_VarParamProp& target, const V& value, int statement) const {
    (*this)(&target, value, statement);
  }
  template <class V>
  void operator()(QV_VarParam& target, const V& value, int statement) const {
    (*this)(&target.VALUE(), value, statement);
  }

  unsigned level() const { return level_; }
  unsigned context() const { return context_; }

 private:
  unsigned level_;
  unsigned context_;
};

// Attributes of an array element that may not exist: null when it does not.
template <class T>
QV_VarParamProp* ValueOf(T* element) { return element ? &element->VALUE() : nullptr; }
template <class T>
QV_VarParamProp* SpecOf(T* element) { return element ? &element->SPEC() : nullptr; }
template <class T>
QV_VarParamProp* LowerOf(T* element) { return element ? &element->LOWER() : nullptr; }
template <class T>
QV_VarParamProp* UpperOf(T* element) { return element ? &element->UPPER() : nullptr; }
template <class T>
QV_VarParamProp* ValueOf(const Found<T>& element) { return ValueOf(element.get()); }
template <class T>
QV_VarParamProp* SpecOf(const Found<T>& element) { return SpecOf(element.get()); }
template <class T>
QV_VarParamProp* LowerOf(const Found<T>& element) { return LowerOf(element.get()); }
template <class T>
QV_VarParamProp* UpperOf(const Found<T>& element) { return UpperOf(element.get()); }

// Loops over the elements of a set value, in set order. The set is copied first, so statements
// inside the loop may change the member it came from.
template <class F>
void ForEachName(const KXValue& set, F f) {
  const QV_SetValue keys(set);
  for (const auto& key : keys.StringElements()) f(key.c_str());
}
template <class F>
void ForEachIndex(const KXValue& set, F f) {
  const QV_SetValue keys(set);
  for (long long key : keys.IntegerElements()) f(static_cast<int>(key));
}

}  // namespace qvlib
