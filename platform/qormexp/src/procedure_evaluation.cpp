// The framework's services to a procedure call: the run settings, resolving the routine, the
// status check after the call, and the packers of the argument block.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qormexp/container.h"
#include "qormexp/procedure.h"
#include "qormexp/varparam.h"

namespace {

// Stands in for a routine that was never resolved: rejects every call.
void RejectEveryCall(QV_ROUTINE_PARAMETERS) {
  if (ifail) *ifail = QV_IFAIL_BAD_POINTER;
}

// Equal under an ordered comparison: a NaN on either side is a change, +0 equals -0.
inline bool SameReal(double a, double b) { return a == b; }

}  // namespace

namespace qv {
// AlwaysCall from the environment at start, solution mode dynamic.
ProcedureSettings g_procedureSettings{{[] {
                                        const char* e = std::getenv("QV_ALWAYS_CALL");
                                        return e && std::strcmp(e, "1") == 0;
                                      }()},
                                      {2}};
void SetAlwaysCall(bool always) { g_procedureSettings.alwaysCall = always; }
void SetSolutionMode(int mode) { g_procedureSettings.solutionMode = mode; }
int SolutionMode() { return g_procedureSettings.solutionMode; }
}  // namespace qv

QV_RoutineFunction QV_ProcedureType::UnresolvedRoutine() { return &RejectEveryCall; }

int QV_ProcedureType::ResolveRoutine(int version) {
  if (version != 1 && version != 2) {
    m_nLastCall = -1;
    std::string message = std::string(RoutineName()) + ": routine interface version " + std::to_string(version) +
                          " is not known";
    qv::ReportFailure(message.c_str());
    return QV_PROC_INCOMPATIBLE;
  }
  int status = QV_PROC_OK;
  const char* why = "";
  QV_RoutineFunction routine = qv::FindRoutine(LibraryName(), RoutineName(), &status, &why);
  if (!routine) {
    m_nLastCall = -1;
    std::string message = std::string(RoutineName()) + " in library " + LibraryName() + ": " + why;
    qv::ReportFailure(message.c_str());
    return status < 0 ? status : QV_PROC_NO_ROUTINE;
  }
  m_RoutineHandle.routine = routine;
  return QV_PROC_OK;
}


int QV_ProcedureType::ReportCallFailure(int status, long long ifail, int t) {
  std::string why;
  if (status == QV_PROC_ROUTINE_REJECTED) {
    why = "the routine refused the call (IFail " + std::to_string(ifail) + ")";
  } else if (status == QV_PROC_ROUTINE_FAILED) {
    why = "the routine cannot compute at these inputs (IFail " + std::to_string(ifail) + ")";
  } else {
    const double* out = m_pArgBlock ? reinterpret_cast<const double*>(m_pArgBlock + m_nFirstOutputWord) : nullptr;
    for (long long v = 0; out && v < m_nOutputValues && why.empty(); ++v)
      if (!std::isfinite(out[v])) why = "output value " + std::to_string(v + 1) + " is not finite";
    for (long long i = 0; why.empty() && t == kDerivativeCall && m_pDerivativeArray && i < m_nNumDerivatives; ++i)
      if (!std::isfinite(m_pDerivativeArray[i])) why = "derivative " + std::to_string(i + 1) + " is not finite";
  }
  m_nLastCall = -1;
  std::string message = std::string(RoutineName()) + ": " + why;
  qv::ReportFailure(message.c_str());
  return status;
}

namespace {
long long Elements(int rank, const long long* extents) {
  long long n = 1;
  for (int d = 0; d < rank; ++d) n *= extents[d] > 0 ? extents[d] : 0;
  return n;
}
}  // namespace

bool QV_ProcedureType::PackRealArray(double* dst, int rank, const long long* extents) {
  const long long n = Elements(rank, extents);
  for (long long e = 0; e < n; ++e) {
    const double v = (*m_pVarCursor++)->Real();
    if (!SameReal(dst[e], v)) {
      dst[e] = v;
      m_bMustCall = true;
    }
  }
  return m_bMustCall;
}

bool QV_ProcedureType::PackIntegerArray(long long* dst, int rank, const long long* extents) {
  const long long n = Elements(rank, extents);
  for (long long e = 0; e < n; ++e) {
    const long long v = (*m_pVarCursor++)->CurrentValue().Integer();
    if (dst[e] != v) {
      dst[e] = v;
      m_bMustCall = true;
    }
  }
  return m_bMustCall;
}

bool QV_ProcedureType_F::PackStringArray(char* dst, int rank, const long long* extents) {
  constexpr int kField = ConstProcValue::kStringField;
  const long long n = Elements(rank, extents);
  for (long long e = 0; e < n; ++e) {
    if (!IsFortran()) {
      const long long length = kField;
      if (std::memcmp(dst, &length, sizeof length) != 0) {
        std::memcpy(dst, &length, sizeof length);
        m_bMustCall = true;
      }
      dst += sizeof length;
    }
    const KXValue& text = (*m_pVarCursor++)->CurrentValue();
    PackStr(dst, text.Str(), text.StrLength());
    dst += kField;
  }
  return m_bMustCall;
}
