// The builder's operator codes (EOp) and what each one is: arity, printed form and value, all read
// from the one table operators.def.
#pragma once

enum EOp : int {
#define QV_OPERATOR(code, name, arity, form, symbol, emptyZero, value) QV_OP_##name = code,
#include "qormexp/operators.def"
#undef QV_OPERATOR
};

namespace qv {

enum OpArity { kClose, kUnary, kBinary, kStringBinary, kList };
enum OpForm { kNoText, kPrefixCall, kInfix, kCall };

struct OperatorInfo {
  int code;
  const char* name;
  OpArity arity;
  OpForm form;
  const char* symbol;
  bool emptyZero;
};

// The row of a code, or null when the code is not an operator.
const OperatorInfo* FindOperator(int code);

// The value of a unary or binary operator at its operands (b unused for unary ones), of a string
// comparison from whether its operands are equal, or a reduction's next running value.
double ApplyOperator(int code, double a, double b, bool same);


}  // namespace qv
