// Small value functions that the vessel model's assignments use: set membership, conversion of
// option values and of computed reals to integers, and the square.
#pragma once
#include "qormexp/value.h"

// Nonzero when the set holds the element (exact match).
int IsInSet(const char* element, const KXValue& set);

// The integer that a value stands for: the first element of a non-empty set (its text read as an
// integer for a string set), the text of a string read as an integer, or an integer itself;
// 0 for anything else. Text that does not start with an integer, or whose integer lies outside
// the 32-bit range, gives 0.
int ValueToInteger(const KXValue& value);

// x truncated toward zero; NaN gives 0, and values beyond the 32-bit range give its nearest end.
int TruncateToInt(double x);

double Square(double x);
