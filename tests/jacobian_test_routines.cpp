// A routine for the Jacobian tests: smooth in each of its real inputs, failing below a = 0, and
// counting its calls in the word the framework keeps for it, so that a test can see what a
// Jacobian request cost.
#include <cmath>

#include "routine_call.h"

using qvr::Dual;

// (a, b, xs[], k) -> (a^2 + b * sum(xs) + k, a * exp(b)); out of range when a < 0.
QV_DEFINE_ROUTINE(KX77QB_tpoly) {
  if (long long* calls = call.RoutineWord()) ++*calls;
  if (!call.Begin("4 4 4[] 2", "4 4", true)) return;
  const Dual a = call.Var(0), b = call.Var(1);
  if (a.value() < 0.0) {
    call.Fail(QV_IFAIL_OUT_OF_RANGE, 0, 0, "a below 0");
    return;
  }
  Dual sum(0.0);
  for (long long e = 0; e < call.Extent(2); ++e) sum = sum + call.VarElement(2, static_cast<int>(e));
  call.Set(0, a * a + b * sum + Dual(static_cast<double>(call.Integer(3))));
  call.Set(1, a * exp(b));
  call.Succeed();
}
