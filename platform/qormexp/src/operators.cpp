// The operator table's dispatch, generated from operators.def.
#include "qormexp/operators.h"

#include <cmath>

namespace qv {

namespace {
constexpr OperatorInfo kOperators[] = {
#define QV_OPERATOR(code, name, arity, form, symbol, emptyZero, value) {code, #name, arity, form, symbol, emptyZero},
#include "qormexp/operators.def"
#undef QV_OPERATOR
};

constexpr bool CodesAscendAndAreUnique() {
  for (std::size_t i = 1; i < sizeof kOperators / sizeof kOperators[0]; ++i)
    if (kOperators[i - 1].code >= kOperators[i].code) return false;
  return true;
}
static_assert(CodesAscendAndAreUnique(), "operator codes must be unique and in ascending order");
}  // namespace

const OperatorInfo* FindOperator(int code) {
  for (const OperatorInfo& op : kOperators)
    if (op.code == code) return &op;
  return nullptr;
}

double ApplyOperator(int code, double a, double b, bool same) {
  switch (code) {
#define QV_OPERATOR(code, name, arity, form, symbol, emptyZero, value) \
  case code:                                                           \
    return (value);
#include "qormexp/operators.def"
#undef QV_OPERATOR
  }
  return std::nan("");
}

}  // namespace qv
