// One call of a routine as the routine sees it: the 14 pointers checked against the routine's
// signature, then read and written by argument index.
//
// A signature lists the arguments as the procedure tables do: "4" a real, "2" an integer, "5" a
// string, "4[]" and "5[]" one-dimensional arrays, blank-separated, inputs and outputs apart.
// Begin checks the pointers, the call type, the extents and both value counts against it, and
// every real input for finiteness; on a failure it sets IFail and the routine returns at once.
#pragma once
#include "dual.h"
#include "qormexp/routine.h"

namespace qvr {

class RoutineCall {
 public:
  static constexpr int kMaxArgs = 32;
  static constexpr int kStringField = 40;

  RoutineCall(double* block, const long long* inDims, double* outBlock, const long long* outDims,
              const long long* inStarts, const long long* outStarts, long long* ifail, long long* word,
              long long* mode, double* derivs, const long long* nOut, const long long* nIn,
              const long long* callType);

  // False (IFail set) when the call does not fit the signature. derivatives: the routine fills
  // the derivative array on call type 4; otherwise it takes call type 0 only (prePost: also the
  // pre- and post-calls 1 and 2).
  bool Begin(const char* inputs, const char* outputs, bool derivatives, bool prePost = false);
  long long CallType() const { return *callType_; }
  // The word the framework keeps for the routine across calls of one object (null when none).
  long long* RoutineWord() const { return word_; }
  // An input's words, for routines that update their inputs in the block.
  double* InputWords(int k) const { return Word(inStarts_, k); }

  // Inputs.
  double Real(int k) const;
  long long Integer(int k) const;
  // The text of a string input without its trailing blanks and NULs, in a buffer of 41 bytes.
  const char* Text(int k, char* buffer) const;
  // Element e of a real array input, and the extent of an array argument.
  double Element(int k, int e) const;
  long long Extent(int k) const { return extent_[k]; }
  long long OutputExtent(int k) const { return extent_[nin_ + k]; }
  // Whether every array output has n elements.
  bool OutputArraysHave(long long n) const;
  // An input as a derivative variable (its gradient 1 in its own place when derivatives are asked).
  Dual Var(int k) const;
  Dual VarElement(int k, int e) const;

  // Marks input k as read scaled by 2^e as a variable of its own (ScaledVariable): the derivatives
  // the routine forms by its values are those by the values scaled, and each output's derivatives
  // by them are set 2^e times as large, those by the values as given. For an input the routine
  // reads only so.
  void ScaleDerivatives(int k, int e) { derivativeScale_[k] = e; }

  // Outputs: k is the output's position among the outputs (0 = first output).
  void Set(int k, double v);
  void Set(int k, const Dual& v);
  void SetElement(int k, int e, double v);
  void SetElement(int k, int e, const Dual& v);

  bool Derivatives() const { return derivatives_; }
  long long InputValues() const { return *nIn_; }
  long long OutputValues() const { return *nOut_; }
  long long ModeWord() const { return mode_ ? *mode_ : 0; }

  // Ends the call with a status; Succeed ends it with 0. Both return false, for `return Fail(...)`.
  bool Fail(long long status) {
    QV_RoutineSays(-1, 0, nullptr);
    *ifail_ = status;
    return false;
  }
  // The same, saying why (printf-style) of input k's element e, or of no single input (k = -1).
  bool Fail(long long status, int k, int e, const char* format, ...) __attribute__((format(printf, 5, 6)));
  // Success, where every real output value and, on call type 4, every derivative came out finite:
  // else the call fails (QV_IFAIL_SINGULAR) naming the first that did not, so that no routine
  // reports success with an output it could not compute.
  void Succeed();

 private:
  double* Word(const long long* starts, int k) const;
  void Row(long long outputValue, const Dual& v);

  double* block_;
  const long long* inDims_;
  const long long* outDims_;
  const long long* inStarts_;
  const long long* outStarts_;
  long long* ifail_;
  long long* word_;
  long long* mode_;
  double* derivs_;
  const long long* nOut_;
  const long long* nIn_;
  const long long* callType_;
  bool derivatives_ = false;
  int nin_ = 0;
  int nout_ = 0;
  char type_[kMaxArgs] = {};
  bool array_[kMaxArgs] = {};
  long long extent_[kMaxArgs] = {};
  long long firstValue_[kMaxArgs] = {};  // value index of each argument's first value (inputs, then outputs apart)
  int derivativeScale_[kMaxArgs] = {};    // of each input, by ScaleDerivatives
};

}  // namespace qvr

// Defines an exported routine whose body sees the call as `call`.
#define QV_DEFINE_ROUTINE(NAME)                                                                       \
  static void NAME##_body(qvr::RoutineCall& call);                                                    \
  extern "C" __attribute__((visibility("default"))) void NAME(QV_ROUTINE_PARAMETERS) {                \
    (void)reals;                                                                                      \
    if (!ifail) return;                                                                               \
    qvr::RoutineCall call(block, inDims, outBlock, outDims, inStarts, outStarts, ifail, word, mode,   \
                          derivs, nOut, nIn, callType);                                               \
    NAME##_body(call);                                                                                \
  }                                                                                                   \
  static void NAME##_body(qvr::RoutineCall& call)
