// Assignment statements. Each statement gives one target (a value holder, or one attribute of
// it: VALUE, LOWER, UPPER, SPEC) a value record made of the value, the context and the level that
// the assignments run with, and the statement's fixed number. The target judges the record by
// the framework's precedence; its status is not the statement's concern.
#pragma once
#include "qormexp/setiter.h"
#include "qormexp/value.h"

namespace qvlib {

class Assigner {
 public:
  Assigner(int level, int context) : level_(level), context_(context) {}

  // A record of this cycle's context and level for statement `statement`.
  template <class Value>
  QV_Value Record(const Value& value, int statement) const {
    return QV_Value(value, static_cast<unsigned>(context_), static_cast<unsigned>(level_), statement);
  }

  template <class Target, class Value>
  void operator()(Target& target, const Value& value, int statement) const {
    const QV_Value record = Record(value, statement);
    target.Assign(&record);
  }

 private:
  int level_;
  int context_;
};

// Runs f on the element of an array over a string set for each element of `set`, in the set's
// order; a key without an element (the array not yet dimensioned over it) is skipped.
template <class Array, class F>
void ForEachElement(Array& array, const KXValue& set, F f) {
  for (QV_StringSetIter key(set); key.Next();) {
    if (auto* element = array(key.v())) f(*element);
  }
}

}  // namespace qvlib
