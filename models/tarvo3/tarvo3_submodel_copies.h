// Equation sites that tie a member of a vessel submodel to the vessel's own: the element of a
// submodel array that exists exactly while a condition of the vessel holds (the assignments give
// the array its element 1 by the same test). Each site is a loop over 1..[condition], tested
// afresh at the site, whose element indexes the array; its residual is the submodel's member
// minus the vessel's, and a member over components gives one site per component common to the
// element's component list and the vessel's, in the order of that intersection.
#pragma once
#include "library/equation_pass.h"
#include "qormexp/value.h"

namespace qvlib {

// The range 1..[condition]: the element 1 once while the condition holds, else nothing.
class OnePass {
 public:
  explicit OnePass(bool condition) : last_(condition ? 1 : 0) {}
  struct Iterator {
    int i;
    int operator*() const { return i; }
    Iterator& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return i != other.i; }
  };
  Iterator begin() const { return {1}; }
  Iterator end() const { return {last_ + 1}; }

 private:
  int last_;
};

// Sites over the elements of one submodel array; Condition answers whether the element exists.
template <class Pass, class Array, class Condition>
class SubmodelCopies {
 public:
  SubmodelCopies(Pass& p, const Array& array, Condition condition, const KXValue& components)
      : p_(p), array_(array), condition_(condition), components_(components) {}

  // "name": array(i).member - own
  template <class Sub, class M, class Own>
  void Copy(const char* name, int offset, M Sub::*member, Own& own) {
    using namespace eq;
    for (int i : OnePass(condition_())) p_.Equation(name, offset, Member(array_(i), member) - own);
  }

  // "name" for each common component x: array(i).member(x) - own(x)
  template <class Sub, class M, class Own>
  void CopyEach(const char* name, int offset, M Sub::*member, Own& own) {
    using namespace eq;
    for (int i : OnePass(condition_()))
      if (auto* sub = p_.Require(array_(i)))
        for (const char* x : Each(Common(sub->ComponentList().v(), components_)))
          p_.Equation(name, offset, Member(array_(i), member, x) - own(x));
  }

 private:
  Pass& p_;
  const Array& array_;
  Condition condition_;
  const KXValue& components_;
};

template <class Pass, class Array, class Condition>
SubmodelCopies<Pass, Array, Condition> CopiesTo(Pass& p, const Array& array, Condition condition,
                                                 const KXValue& components) {
  return {p, array, condition, components};
}

}  // namespace qvlib
