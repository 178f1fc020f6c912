// The operator table's dispatch, generated from operators.def.
#include "qormexp/operators.h"

#include <cmath>

namespace qv {

namespace {
// The same list is expanded here into table rows and in ApplyOperator into switch cases, so an
// operator added there reaches both.
constexpr OperatorInfo kOperators[] = {
#define QV_OPERATOR(code, name, arity, form, symbol, emptyZero, value) {code, #name, arity, form, symbol, emptyZero},
#include "qormexp/operators.def"
#undef QV_OPERATOR
};

constexpr bool CodesAscendAndAreUnique() {
  // Comparing neighbours is enough: strictly rising codes cannot repeat. kCodeLimit also relies on
  // this order, because it takes the last code as the largest.
  for (std::size_t i = 1; i < sizeof kOperators / sizeof kOperators[0]; ++i)
    if (kOperators[i - 1].code >= kOperators[i].code) return false;
  return true;
}
static_assert(CodesAscendAndAreUnique(), "operator codes must be unique and in ascending order");

constexpr std::size_t kOperatorCount = sizeof kOperators / sizeof kOperators[0];
constexpr int kCodeLimit = kOperators[kOperatorCount - 1].code + 1;
// The place of each code in the table (kOperatorCount: none), looked up at once.
struct Places {
  unsigned char of[kCodeLimit];
};
constexpr Places PlacesOfCodes() {
  Places p{};
  // With codes 3 and 5 the limit is 6: places 3 and 5 hold 0 and 1, and the others hold 2, the
  // count, as the mark for no operator.
  for (int c = 0; c < kCodeLimit; ++c) p.of[c] = static_cast<unsigned char>(kOperatorCount);
  for (std::size_t i = 0; i < kOperatorCount; ++i) p.of[kOperators[i].code] = static_cast<unsigned char>(i);
  return p;
}
static_assert(kOperatorCount < 255 && kOperators[0].code >= 0, "places fit a byte and codes index them");
constexpr Places kPlaces = PlacesOfCodes();
}  // namespace

const OperatorInfo* FindOperator(int code) {
  // The range test must come first, as it keeps the index within the place table.
  if (code < 0 || code >= kCodeLimit || kPlaces.of[code] == kOperatorCount) return nullptr;
  return &kOperators[kPlaces.of[code]];
}

double ApplyOperator(int code, double a, double b, bool same) {
  switch (code) {
#define QV_OPERATOR(code, name, arity, form, symbol, emptyZero, value) \
  case code:                                                           \
    return (value);
#include "qormexp/operators.def"
#undef QV_OPERATOR
  }
  // A code that is not in the table gives NaN instead of a usable number.
  return std::nan("");
}

}  // namespace qv
