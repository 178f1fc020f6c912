// The one signature of every external routine, shared by the routine libraries, the framework's
// loader and the procedure base, and the status contract between a routine and the framework.
//
// A routine takes 14 pointers and returns nothing:
//   1 block      the packed argument block, where the inputs are read
//   2 inDims     extents of the input arrays, in argument order
//   3 outBlock   the same block, where the outputs go
//   4 outDims    extents of the output arrays
//   5 inStarts   start word of each input in the routine's index base (1: Fortran convention)
//   6 outStarts  start word of each output in the same base
//   7 ifail      the status, 1 on entry; the routine leaves it as it wants it reported
//   8 word       a word the framework keeps for the routine across calls
//   9 reals      a pointer the framework keeps for the routine, passed unchanged
//  10 mode       a copy of the framework's run value for the routine (the solution mode)
//  11 derivs     derivative array: on call type 4 one entry per pair (output value, input value),
//                output value by output value, input values in argument order (every scalar,
//                array element and string counts one; strings and integers have derivative 0)
//  12 nOut       number of output values
//  13 nIn        number of input values
//  14 callType   0 value, 1 pre-call, 2 post-call, 4 value and derivatives
//
// Word contents: an integer is a signed 64-bit word, a real a double, a string a 40-character
// field (five words) padded with blanks.
//
// Status contract of IFail:
//   0  success: every output value (and on call type 4 every derivative) was written;
//   <0 the call is malformed: the counts, extents or call type do not fit the routine's
//      signature, or an option text is not one the routine knows (QV_IFAIL_BAD_* below);
//   >0 the call is well formed but its inputs lie outside what the routine can compute: a
//      non-finite input, a negative length, a level above the vessel, a division by zero
//      (QV_IFAIL_* below).
// A routine that reports anything but 0 leaves its outputs undefined. Before it returns, it may
// say why (QV_RoutineSays below).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*QV_RoutineFunction)(double* block, const long long* inDims, double* outBlock, const long long* outDims,
                                   const long long* inStarts, const long long* outStarts, long long* ifail,
                                   long long* word, double* reals, long long* mode, double* derivs,
                                   const long long* nOut, const long long* nIn, const long long* callType);

// The parameter list of a routine definition, so that each routine states the signature once.
#define QV_ROUTINE_PARAMETERS                                                                        \
  double *block, const long long *inDims, double *outBlock, const long long *outDims,                \
      const long long *inStarts, const long long *outStarts, long long *ifail, long long *word,      \
      double *reals, long long *mode, double *derivs, const long long *nOut, const long long *nIn,   \
      const long long *callType

enum QV_RoutineStatus {
  QV_IFAIL_OK = 0,
  QV_IFAIL_BAD_COUNTS = -1,     // the value counts do not fit the signature
  QV_IFAIL_BAD_EXTENTS = -2,    // an array extent does not fit (negative, or arrays that must agree do not)
  QV_IFAIL_BAD_CALL_TYPE = -3,  // a call type the routine does not take
  QV_IFAIL_BAD_OPTION = -4,     // an option text the routine does not know
  QV_IFAIL_BAD_POINTER = -5,    // a null pointer where the routine needs data
  QV_IFAIL_NOT_FINITE = 1,      // an input is NaN or infinite
  QV_IFAIL_OUT_OF_RANGE = 2,    // an input lies outside the routine's domain
  QV_IFAIL_SINGULAR = 3,        // the result does not exist at these inputs (division by zero, log of <= 0)
  QV_IFAIL_UNKNOWN_COMPONENT = 4,  // a component the property routines have no data for
  QV_IFAIL_NO_COMPONENTS = 5,   // a property routine called outside a properties call
};

// What a failing routine says of its failure: the input at fault, by its argument index from 0 and
// its element from 0 (input -1 when no single input is), and why, in a few words about that input
// ("at or below -266.638 C, where the vapour-pressure equation of NITROGEN turns over"). The
// framework names the input's variable and its value in the message of the failed request. The
// words may name further scalar inputs as {k} (k from 1): the framework writes each as its
// variable and value ("T_MED_IN = 25.0"). What a routine says last before it returns counts;
// saying nothing (null why) takes back what it said.
void QV_RoutineSays(int input, int element, const char* why);

// The call types a routine receives.
enum QV_RoutineCallType { QV_CALL_VALUE = 0, QV_CALL_PRECALL = 1, QV_CALL_POSTCALL = 2, QV_CALL_DERIVATIVES = 4 };

// The component list of the properties call in progress (the innermost one): its number of
// components, and the name of component i (from 0), null outside the range or outside a call.
// The framework keeps it; the property routines read it.
int QV_PropertiesComponentCount(void);
const char* QV_PropertiesComponent(int i);

#ifdef __cplusplus
}
#endif
