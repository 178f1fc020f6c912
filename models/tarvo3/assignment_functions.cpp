/*
 * Converts text, option values and doubles to int, checking the range before each narrowing cast
 * and substituting 0 or the nearest bound where the value does not fit.
 */
#include "models/tarvo3/assignment_functions.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {
int TextToInteger(const char* text) {
  if (!text) return 0;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // No digits leave end at text. ERANGE catches overflow of long long, the comparisons that of
  // int, so "3000000000" gives 0 while "12abc" gives 12.
  if (end == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

int ClampedInteger(long long v) { return v < INT_MIN || v > INT_MAX ? 0 : static_cast<int>(v); }
}  // namespace

int IsInSet(const char* element, const KXValue& set) { return set >= element; }

int ValueToInteger(const KXValue& value) {
  switch (value.kind()) {
    case KXValue::KStringSet:
      return value.SetSize() > 0 ? TextToInteger(value.StringElements().front().c_str()) : 0;
    case KXValue::KIntegerSet:
      return value.SetSize() > 0 ? ClampedInteger(value.IntegerElements().front()) : 0;
    case KXValue::KString: return TextToInteger(value.Str());
    case KXValue::KInteger: return ClampedInteger(value.Integer());
    default: return 0;
  }
}

int TruncateToInt(double x) {
  // NaN fails every ordered comparison and would reach the cast, whose result is then undefined.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

double Square(double x) { return x * x; }
