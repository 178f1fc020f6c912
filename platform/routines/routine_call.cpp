/*
 * Checks a routine's call against its signature, then turns argument indexes into addresses in the
 * block. Begin must return true first: it fills the tables of types, extents and value positions
 * that the accessors use, inputs first and outputs behind them. Var seeds an input as a derivative
 * variable at its value position, and setting a Dual output writes its value and its row of
 * derivatives. Succeed or Fail then ends the call through ifail_.
 */
#include "routine_call.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qvr {

namespace {
// Splits a signature into type codes and array marks; -1 when it does not parse or is too long.
int Parse(const char* s, char* types, bool* arrays, int room) {
  // "4 4[]" gives the types 4 and 4, the marks false and true, and returns 2. An empty signature
  // returns 0, which is valid.
  int n = 0;
  while (*s) {
    if (*s == ' ') {
      ++s;
      continue;
    }
    if (n >= room || (*s != '2' && *s != '4' && *s != '5')) return -1;
    types[n] = *s++;
    arrays[n] = false;
    if (s[0] == '[' && s[1] == ']') {
      arrays[n] = true;
      s += 2;
    }
    ++n;
  }
  return n;
}
}  // namespace

// Fail and Succeed write through ifail without a test, so the caller must rule out null first, as
// QV_DEFINE_ROUTINE does.
RoutineCall::RoutineCall(double* block, const long long* inDims, double* outBlock, const long long* outDims,
                         const long long* inStarts, const long long* outStarts, long long* ifail, long long* word,
                         long long* mode, double* derivs, const long long* nOut, const long long* nIn,
                         const long long* callType)
    : block_(block ? block : outBlock),
      inDims_(inDims),
      outDims_(outDims),
      inStarts_(inStarts),
      outStarts_(outStarts),
      ifail_(ifail),
      word_(word),
      mode_(mode),
      derivs_(derivs),
      nOut_(nOut),
      nIn_(nIn),
      callType_(callType) {}

bool RoutineCall::Begin(const char* inputs, const char* outputs, bool derivatives, bool prePost) {
  if (!block_ || !nOut_ || !nIn_ || !callType_ || !outStarts_) return Fail(QV_IFAIL_BAD_POINTER);
  const long long type = *callType_;
  if (type == QV_CALL_DERIVATIVES && derivatives) {
    derivatives_ = true;
  } else if (type != QV_CALL_VALUE && !(prePost && (type == QV_CALL_PRECALL || type == QV_CALL_POSTCALL))) {
    return Fail(QV_IFAIL_BAD_CALL_TYPE);
  }
  // Outputs share the tables from index nin_ on, so both lists together may hold at most kMaxArgs
  // arguments.
  nin_ = Parse(inputs, type_, array_, kMaxArgs);
  nout_ = nin_ < 0 ? -1 : Parse(outputs, type_ + nin_, array_ + nin_, kMaxArgs - nin_);
  if (nin_ < 0 || nout_ < 0) return Fail(QV_IFAIL_BAD_COUNTS);  // a fault of the routine's own table
  if ((nin_ > 0 && !inStarts_) || (nin_ > 0 && !inDims_ && std::strchr(inputs, '[')) ||
      (!outDims_ && std::strchr(outputs, '[')))
    return Fail(QV_IFAIL_BAD_POINTER);
  // Only arrays consume an entry of the dimension lists. For "4 4 4[]" with extent 3, the first
  // values are 0, 1 and 2 and the total is 5.
  long long values = 0;
  int dim = 0;
  for (int k = 0; k < nin_ + nout_; ++k) {
    // Value positions restart at the first output, because they number the rows of the derivative
    // array while input positions number its columns.
    if (k == nin_) {
      if (values != *nIn_) return Fail(QV_IFAIL_BAD_COUNTS);
      values = 0;
      dim = 0;
    }
    extent_[k] = 1;
    if (array_[k]) {
      extent_[k] = k < nin_ ? inDims_[dim++] : outDims_[dim++];
      if (extent_[k] < 0 || extent_[k] > (1 << 20)) return Fail(QV_IFAIL_BAD_EXTENTS);
    }
    firstValue_[k] = values;
    values += extent_[k];
  }
  if (nin_ == 0 && *nIn_ != 0) return Fail(QV_IFAIL_BAD_COUNTS);
  if (values != *nOut_) return Fail(QV_IFAIL_BAD_COUNTS);
  if (derivatives_) {
    if (!derivs_) return Fail(QV_IFAIL_BAD_POINTER);
    if (*nIn_ > Dual::kCapacity) return Fail(QV_IFAIL_BAD_COUNTS);
    // Outputs set as plain doubles write no row, so theirs must already be zero.
    for (long long i = 0; i < *nIn_ * *nOut_; ++i) derivs_[i] = 0.0;
  }
  for (int k = 0; k < nin_; ++k) {
    // Integers and strings lie in the block as raw bytes, for which a test as a double would mean
    // nothing.
    if (type_[k] != '4') continue;
    for (long long e = 0; e < extent_[k]; ++e)
      if (!std::isfinite(Word(inStarts_, k)[e])) return Fail(QV_IFAIL_NOT_FINITE);
  }
  return true;
}

bool RoutineCall::Fail(long long status, int k, int e, const char* format, ...) {
  char why[240];  // as many bytes as the framework keeps of a routine's words
  va_list args;
  va_start(args, format);
  std::vsnprintf(why, sizeof why, format, args);
  va_end(args);
  QV_RoutineSays(k, e, why);
  *ifail_ = status;
  return false;
}

void RoutineCall::Succeed() {
  if (*callType_ == QV_CALL_VALUE || *callType_ == QV_CALL_DERIVATIVES) {
    for (int k = 0; k < nout_; ++k) {
      if (type_[nin_ + k] != '4') continue;
      const double* values = Word(outStarts_, k);
      for (long long e = 0; e < extent_[nin_ + k]; ++e)
        if (!std::isfinite(values[e]))
          return (void)Fail(QV_IFAIL_SINGULAR, -1, 0, "output %d, element %lld, came out %s", k + 1, e + 1,
                            std::isnan(values[e]) ? "NaN" : "infinite");
    }
    // Rows are outputs and columns inputs: with 5 input values, i = 7 is output value 2 by input
    // value 3.
    for (long long i = 0; derivatives_ && i < *nIn_ * *nOut_; ++i)
      if (!std::isfinite(derivs_[i]))
        return (void)Fail(QV_IFAIL_SINGULAR, -1, 0, "the derivative of output value %lld by input value %lld came out %s",
                          i / *nIn_ + 1, i % *nIn_ + 1, std::isnan(derivs_[i]) ? "NaN" : "infinite");
  }
  *ifail_ = QV_IFAIL_OK;
}

bool RoutineCall::OutputArraysHave(long long n) const {
  for (int k = nin_; k < nin_ + nout_; ++k)
    if (array_[k] && extent_[k] != n) return false;
  return true;
}

double* RoutineCall::Word(const long long* starts, int k) const {
  // Start words are one-based: these routines follow the Fortran convention.
  return block_ + (starts[k] - 1);
}

double RoutineCall::Real(int k) const { return Word(inStarts_, k)[0]; }

long long RoutineCall::Integer(int k) const {
  long long v;
  // The word holds the integer's own bits, so they are copied rather than converted from a double.
  std::memcpy(&v, Word(inStarts_, k), sizeof v);
  return v;
}

const char* RoutineCall::Text(int k, char* buffer) const {
  std::memcpy(buffer, Word(inStarts_, k), kStringField);
  buffer[kStringField] = '\0';
  // Trimming runs from the end and stops at the first other character, so inner blanks stay; an
  // all-blank field becomes an empty string.
  for (int i = kStringField - 1; i >= 0 && (buffer[i] == ' ' || buffer[i] == '\0'); --i) buffer[i] = '\0';
  return buffer;
}

double RoutineCall::Element(int k, int e) const { return Word(inStarts_, k)[e]; }

Dual RoutineCall::Var(int k) const { return VarElement(k, 0); }

Dual RoutineCall::VarElement(int k, int e) const {
  const double v = Element(k, e);
  if (!derivatives_) return Dual(v);
  // In "4 4 4[]", element 1 of argument 2 becomes variable 3.
  return Dual::Variable(v, static_cast<int>(firstValue_[k] + e), static_cast<int>(*nIn_));
}

void RoutineCall::Set(int k, double v) { SetElement(k, 0, v); }
void RoutineCall::Set(int k, const Dual& v) { SetElement(k, 0, v); }

void RoutineCall::SetElement(int k, int e, double v) { Word(outStarts_, k)[e] = v; }

void RoutineCall::SetElement(int k, int e, const Dual& v) {
  Word(outStarts_, k)[e] = v.value();
  if (derivatives_) Row(firstValue_[nin_ + k] + e, v);
}

void RoutineCall::Row(long long outputValue, const Dual& v) {
  double* row = derivs_ + outputValue * *nIn_;
  for (int k = 0; k < nin_; ++k) {
    for (long long i = firstValue_[k]; i < firstValue_[k] + extent_[k]; ++i) {
      const double d = v.d(static_cast<int>(i));
      // By the chain rule, a derivative by x * 2^e times 2^e is the one by x: with e = -3, 4
      // becomes 0.5. ScaleDerivatives must therefore come before the outputs are set.
      row[i] = derivativeScale_[k] ? std::ldexp(d, derivativeScale_[k]) : d;
    }
  }
}

}  // namespace qvr
