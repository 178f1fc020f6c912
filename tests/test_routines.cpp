// A routine library for the tests of the call sequence: a routine that changes its inputs in the
// block, so that write-back has something to carry back, and that shows what it found in its
// output words.
#include <cctype>

#include "routine_call.h"

// (x, xs[], text, k) -> (sum, seen): clips x and each xs element into [0, 1] in the block and
// upper-cases the text there; sum is the sum of the clipped reals; seen is what the second output
// word held on entry, plus 1. A pre-call (type 1) gives sum -1, a post-call (type 2) sum -2.
extern "C" __attribute__((visibility("default"))) void KX77QB_tclip(QV_ROUTINE_PARAMETERS) {
  (void)word;
  (void)reals;
  (void)mode;
  (void)derivs;
  if (!ifail) return;
  const long long type = callType ? *callType : -1;
  if (type == 1 || type == 2) {
    block[outStarts[0] - 1] = type == 1 ? -1.0 : -2.0;
    *ifail = 0;
    return;
  }
  if (type != 0 || !nIn || *nIn != inDims[0] + 3 || !nOut || *nOut != 2) {
    *ifail = QV_IFAIL_BAD_COUNTS;
    return;
  }
  auto clip = [](double& v) { v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); };
  double sum = 0.0;
  double& x = block[inStarts[0] - 1];
  clip(x);
  sum += x;
  for (long long e = 0; e < inDims[0]; ++e) {
    double& v = block[inStarts[1] - 1 + e];
    clip(v);
    sum += v;
  }
  char* text = reinterpret_cast<char*>(block + inStarts[2] - 1);
  for (int c = 0; c < 40; ++c) text[c] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[c])));
  block[outStarts[1] - 1] += 1.0;
  block[outStarts[0] - 1] = sum;
  *ifail = 0;
}

// (xs[]) -> (first): scales xs to sum 1 in the block, where it is written back, and gives the
// first element after scaling; call type 2 counts in the framework's word only. A caller that
// changes one element sees every element written back.
extern "C" __attribute__((visibility("default"))) void KX77QB_tnormalise(QV_ROUTINE_PARAMETERS) {
  (void)reals;
  (void)mode;
  (void)derivs;
  if (!ifail) return;
  if (!callType || *callType != 0 || !nIn || !inDims || *nIn != inDims[0] || !nOut || *nOut != 1 || *nIn < 1) {
    *ifail = QV_IFAIL_BAD_COUNTS;
    return;
  }
  double* xs = block + inStarts[0] - 1;
  double sum = 0.0;
  for (long long e = 0; e < *nIn; ++e) sum += xs[e];
  if (!(sum > 0.0)) {
    *ifail = QV_IFAIL_OUT_OF_RANGE;
    return;
  }
  for (long long e = 0; e < *nIn; ++e) xs[e] /= sum;
  block[outStarts[0] - 1] = xs[0];
  if (word) ++*word;
  *ifail = 0;
}
