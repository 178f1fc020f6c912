// The Jacobian rows of a procedure object's output equations, the same for every procedure class.
//
// Residual k is output variable k minus the value f_k the routine computes, so row k holds 1.0
// for the output variable and -df_k/dx for each free input x (an input element bound to a
// variable the solver varies), in binding order: (free inputs + 1) entries a row, one row per
// output value, rows back to back from the caller's position.
//
// The derivatives come from the derivative cache, (input values) x (output values) doubles, row k
// at k x (input values), one entry per input value in binding order (constants included, whose
// entries are never read). A class with analytic derivatives has its routine's derivatives there
// after every successful values-and-derivatives call. A class without fills it by finite
// differences the first time it is asked after each routine call (the re-evaluated flag): each
// free input in turn is moved by a small step inside its bounds, the routine is called once more,
// and the input is put back; afterwards the argument block again holds the inputs and the outputs
// of the unperturbed call, so the next request at the same point calls nothing.
//
// A class whose routine writes inputs back (PostsetInputs) does so after every perturbed call too,
// and its routine may keep what it computed (a fitted data set). For such a class every free input
// is put back after each perturbed call, so that each column is taken at the unperturbed point
// moved along one input only, and the pass ends with one more call at the unperturbed point: the
// request leaves the variables, the block and the routine as the unperturbed evaluation left them.
//
// Rows are never filled from derivatives that do not belong to the current inputs: a failed call,
// a cache that cannot be made, or free inputs that no longer match the binding give a negative
// status with every derivative entry 0.0, and a finite-difference pass in which a perturbed call
// failed is not kept, so the next request takes the differences again.
#pragma once
#include <cstring>
#include <new>

#include "procedures/difference_step.h"
#include "qormexp/memory.h"
#include "qormexp/procedure.h"
#include "qormexp/update_controller.h"
#include "qormexp/value.h"
#include "qormexp/varparam.h"

// Flags of the temporary value record through which a perturbed value reaches a variable that
// holds its default.
constexpr unsigned kQvPerturbedValueFlags = 0x3e000000u;

// T is the procedure class, P its QV_ProcedureTemplate base (a friend of this one).
template <class T, class P>
class QV_ProcedureJacobian {
 public:
  [[gnu::always_inline]] static int Evaluate(P& p, double* dst, int* pos) {
    if (!dst) return QV_PROC_BAD_BINDING;
    if (!pos) return QV_PROC_BAD_BINDING;
    if (!p.m_bBound) return QV_PROC_NOT_BOUND;
    if (!p.FreeInputsHold()) {
      // The rows would not fit the pattern registered for them.
      WriteEmptyRows(p, dst, pos);
      return QV_PROC_BAD_BINDING;
    }
    if (!p.m_pDerivativeCache && !p.EnsureDerivativeCache()) {
      WriteEmptyRows(p, dst, pos);
      return QV_PROC_NO_MEMORY;
    }
    const int rc = p.CallProcedure(3, true);
    if (rc < 0) {
      WriteEmptyRows(p, dst, pos);
      return rc;
    }
    if (T::ReturnsDerivatives()) {
      // The cache may have missed the last call's derivatives for want of memory; the derivative
      // array still holds them, since no call was made after it.
      if (!p.m_bDerivativesCurrent) p.HandleDerivatives(true);
      if (!p.m_bDerivativesCurrent) {
        WriteEmptyRows(p, dst, pos);
        return QV_PROC_NO_MEMORY;
      }
      CopyRows(p, dst, pos);
      return rc;
    }
    if (!p.m_bReEvaluated) {
      CopyRows(p, dst, pos);
      return rc;
    }
    return Differences(p, dst, pos, rc);
  }

 private:
  // Calls f(j, m, v) for every free input as the binding decided them: j its input value, m its
  // entry in a row (from 1).
  template <class F>
  static void ForEachFreeInput(const P& p, F f) {
    for (int k = 0; k < p.FreeInputCount(); ++k) {
      const typename P::FreeInput& free = p.FreeInputAt(k);
      f(free.value, k + 1, *p.m_pVariables[free.variable]);
    }
  }

  static int Stride(const P& p) { return p.m_nFreeInputs + 1; }

  static void Advance(const P& p, int* pos) { *pos += static_cast<int>(p.m_nOutputValues) * Stride(p); }

  // Rows of 1.0 and zero derivatives, for a request that has no derivatives to give.
  static void WriteEmptyRows(const P& p, double* dst, int* pos) {
    double* row = dst + *pos;
    for (long long k = 0; k < p.m_nOutputValues; ++k, row += Stride(p)) {
      row[0] = 1.0;
      for (int m = 1; m < Stride(p); ++m) row[m] = 0.0;
    }
    Advance(p, pos);
  }

  static void CopyRows(const P& p, double* dst, int* pos) {
    double* row = dst + *pos;
    const double* cache = p.m_pDerivativeCache;
    for (long long k = 0; k < p.m_nOutputValues; ++k, row += Stride(p), cache += p.m_nInputValues) {
      row[0] = 1.0;
      ForEachFreeInput(p, [&](long long j, int m, QV_VarParam&) { row[m] = cache[j]; });
    }
    Advance(p, pos);
  }

  // Where a pass writes its columns, found once for all its steps: the rows from the caller's
  // position, the derivative cache, and the outputs of the block against the saved ones.
  struct Columns {
    double* rows;
    double* cache;
    const double* outputs;
    const double* saved;
    const P& object;  // its count of output values, constant for a class of scalars
    long long cacheStride;
    int stride;

    Columns(const P& p, double* dst, int* pos)
        : rows(dst + *pos),
          cache(p.m_pDerivativeCache),
          outputs(Outputs(p)),
          saved(p.m_pSavedOutputs),
          object(p),
          cacheStride(p.m_nInputValues),
          stride(Stride(p)) {}

    // Column m of every row, free input j's entry in the cache: the residuals' quotients over the
    // step h.
    void Write(long long j, int m, double h) const {
      double* row = rows + m;
      double* entry = cache + j;
      for (long long k = 0; k < object.OutputValueCount(); ++k, row += stride, entry += cacheStride)
        *entry = *row = qvproc::ResidualQuotient(outputs[k] - saved[k], h);
    }
    void WriteZero(long long j, int m) const {
      double* row = rows + m;
      double* entry = cache + j;
      for (long long k = 0; k < object.OutputValueCount(); ++k, row += stride, entry += cacheStride) *entry = *row = 0.0;
    }
  };

  // The routine of a pass's calls and the solution mode they give it.
  struct Routine {
    QV_RoutineFunction function;
    long long mode;
  };

  static double* Outputs(const P& p) {
    return reinterpret_cast<double*>(p.m_pArgBlock + p.ArgOffset(T::NumInputs()));
  }

  // The free inputs of a class that writes inputs back, as the unperturbed evaluation left them.
  static bool SaveInputs(P& p) {
    if (!p.m_pSavedInputs) {
      p.m_pSavedInputs = static_cast<typename P::SavedInput*>(
          MyAllocate(sizeof(typename P::SavedInput) * static_cast<std::size_t>(p.FreeInputCount() > 0 ? p.FreeInputCount() : 1)));
      if (!p.m_pSavedInputs) return false;
    }
    ForEachFreeInput(p, [&](long long, int m, QV_VarParam& v) {
      p.m_pSavedInputs[m - 1] = {v.Real(), v.IsDefaultAssignment()};
    });
    return true;
  }

  // Puts back every free input that a call wrote back.
  static void RestoreInputs(P& p) {
    ForEachFreeInput(p, [&](long long, int m, QV_VarParam& v) {
      const typename P::SavedInput& saved = p.m_pSavedInputs[m - 1];
      const double x = v.Real();
      if (std::memcmp(&x, &saved.x, sizeof x) != 0 || v.IsDefaultAssignment() != saved.wasDefault)
        v.VALUE().PutBackReal(saved.x, saved.wasDefault);
    });
  }

  [[gnu::always_inline]] static int Differences(P& p, double* dst, int* pos, int rc) {
    const long long nOut = p.OutputValueCount();
    if (!p.m_pSavedOutputs) {
      p.m_pSavedOutputs = new (std::nothrow) double[nOut > 0 ? nOut : 1];
      if (!p.m_pSavedOutputs) {
        WriteEmptyRows(p, dst, pos);
        return QV_PROC_NO_MEMORY;
      }
    }
    constexpr bool kWritesBack = T::PostsetInputs();
    if (kWritesBack && !SaveInputs(p)) {
      WriteEmptyRows(p, dst, pos);
      return QV_PROC_NO_MEMORY;
    }
    CopyOutputs(p, Outputs(p), p.m_pSavedOutputs);
    const Columns columns(p, dst, pos);
    QV_Value& record = p.m_PerturbedValue;
    int result = rc;
    bool failed = false;
    // Whether the last step left a change in the block that packing every input would find.
    bool putBack = false;
    QV_IncrementalUpdate* const controller = p.UpdateController();
    if (p.m_nBoundsSeen != qv::BoundChanges()) p.NoteBounds();
    // A value call has succeeded at this point, so the routine is resolved: the steps' calls share
    // it and the solution mode read here.
    if (const int ready = p.EnsureCompatibleDLLLoaded(P::kVersion); ready < 0) {
      WriteEmptyRows(p, dst, pos);
      return ready;
    }
    const Routine routine{p.m_RoutineHandle.routine, p.m_nRoutineInt};
    for (int k = 0; k < p.FreeInputCount(); ++k) {
      typename P::FreeInput& free = p.m_pFreeInputs[k];
      QV_VarParam& v = *p.m_pVariables[free.variable];
      const int m = k + 1;
      if (controller && !controller->IsVariableActive(v)) {
        columns.WriteZero(free.value, m);
        continue;
      }
      const double x = v.Real();
      const qvproc::DifferenceStep step = qvproc::StepWithin(x, free.lower, free.upper);
      if (step.pinned) {
        // Bounds that pin the variable: it cannot move, and there is no quotient to take.
        columns.WriteZero(free.value, m);
        continue;
      }
      int r;
      if constexpr (kWritesBack) {
        const QV_VarParamProp::RealMove move = v.VALUE().MoveReal(record, step.xp);
        r = p.CallProcedure(0, true);
        v.VALUE().PutBackReal(x, move.wasDefault);
        RestoreInputs(p);
      } else {
        r = CallMoved(p, free, v, x, step.xp, record, putBack, routine);
      }
      if (r < 0) {
        columns.WriteZero(free.value, m);
        if (!failed) result = r;
        failed = true;
        continue;
      }
      columns.Write(free.value, m, step.h);
    }
    for (long long k = 0; k < nOut; ++k) columns.rows[k * columns.stride] = 1.0;
    Advance(p, pos);
    if constexpr (kWritesBack) {
      if (p.FreeInputCount() > 0) {
        // The routine's own state back at the unperturbed point; what it writes back there is what
        // the unperturbed evaluation wrote.
        const int r = p.CallProcedure(0, true);
        RestoreInputs(p);
        if (r < 0 && !failed) {
          result = r;
          failed = true;
        }
      }
      p.PackInputs();
    }
    // Every other class has had each input put back into the block after its step.
    CopyOutputs(p, p.m_pSavedOutputs, Outputs(p));
    // Differences with a failed call are not kept: the next request takes them again.
    if (!failed) p.m_bReEvaluated = false;
    return result;
  }

  // The call of one step of a class that does not write its inputs back, with v moved from x to
  // xp for it and put back at x after it. Only v moved since the block was last packed, apart from
  // the input of the step before, which is back in the block already (putBack says whether that
  // changed it): a real input is moved in its word alone and its word put back afterwards, with
  // its packed version noted, while any other input packs every input for the call and again after
  // it. Either way the routine runs exactly when packing every input would have found a change, as
  // a value request decides it: the pass runs on a bound object with its block, after the
  // unperturbed call.
  //
  // A real input whose value attribute can take the move in place (MovesInPlace) is moved in its
  // word alone: the routine sees xp there, a failure of the call names the input at xp, and the
  // variable is then left as the move through it and its put-back leave it (PutBackMoved). That
  // call needs none of a request's preparations: the pass found the routine, no output is preset,
  // and the object is marked re-evaluated until the pass ends.
  [[gnu::always_inline]] static int CallMoved(P& p, typename P::FreeInput& free, QV_VarParam& v, double x, double xp,
                                              QV_Value& record, bool& putBack, const Routine& routine) {
    constexpr int kValue = QV_ProcedureType::kValueCall;
    QV_VarParamProp& value = v.VALUE();
    if (free.word >= 0 && !static_cast<T&>(p).PresetOutputs() && MovesInPlace(free, v, xp)) {
      long long* const word = p.m_pArgBlock + free.word;
      const long long before = *word;
      if (p.PackReal(word, xp)) {
        const bool wasDefault = value.IsDefaultAssignment();
        p.m_pMovedInput = &v;
        p.m_dMovedTo = xp;
        const int r = p.CallResolved(kValue, true, routine.function, routine.mode);
        p.m_pMovedInput = nullptr;
        value.PutBackMoved(x, wasDefault);
        *word = before;
        // x is finite, as xp is: its word holds it as packed.
        if (free.argument >= 0) p.m_nPackedVersion[free.argument] = v.ValueVersion();
        putBack = true;
        return r;
      }
    }
    const QV_VarParamProp::RealMove move = value.MoveReal(record, xp);
    if (!move.moved) xp = v.Real();
    p.m_bMustCall = putBack || !p.LastCall(kValue) || QV_ProcedureType::AlwaysCall();
    int r = QV_PROC_OK;
    if (free.word >= 0) {
      long long* const word = p.m_pArgBlock + free.word;
      const long long before = *word;
      const bool moved = p.PackReal(word, xp);
      if (!moved) p.PackInputs();
      else if (static_cast<T&>(p).PresetOutputs()) p.m_pVarCursor = p.m_pVariables + p.m_nInputVars;
      if (p.m_bMustCall) r = p.RunRoutine(kValue, true);
      value.PutBackReal(x, move.wasDefault);
      *word = before;
      if (free.argument >= 0 && x == x) p.m_nPackedVersion[free.argument] = v.ValueVersion();
      putBack = moved;
      return r;
    }
    p.PackInputs();
    if (p.m_bMustCall) r = p.RunRoutine(kValue, true);
    value.PutBackReal(x, move.wasDefault);
    p.m_bMustCall = false;
    p.PackInputs();
    putBack = p.m_bMustCall;
    return r;
  }

  // v's MovesInPlace(xp), with what stays true once it holds noted for the free input.
  static bool MovesInPlace(typename P::FreeInput& free, const QV_VarParam& v, double xp) {
    if (free.placesMade) return !v.IsFollowed() && std::isfinite(xp);
    free.placesMade = v.VALUE().MovePlacesMade();
    return v.VALUE().MovesInPlace(xp);
  }

  static void CopyOutputs(const P& p, const double* from, double* to) {
    for (long long k = 0; k < p.OutputValueCount(); ++k) to[k] = from[k];
  }
};
