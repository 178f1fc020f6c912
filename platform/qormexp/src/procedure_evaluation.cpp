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

std::atomic<bool>& AlwaysCallSetting() {
  static std::atomic<bool> setting{[] {
    const char* e = std::getenv("QV_ALWAYS_CALL");
    return e && std::strcmp(e, "1") == 0;
  }()};
  return setting;
}
std::atomic<int> g_solutionMode{2};

// Stands in for a routine that was never resolved: rejects every call.
void UnresolvedRoutine(QV_ROUTINE_PARAMETERS) {
  if (ifail) *ifail = QV_IFAIL_BAD_POINTER;
}

// Equal under an ordered comparison: a NaN on either side is a change, +0 equals -0.
inline bool SameReal(double a, double b) { return a == b; }

}  // namespace

namespace qv {
void SetAlwaysCall(bool always) { AlwaysCallSetting() = always; }
void SetSolutionMode(int mode) { g_solutionMode = mode; }
int SolutionMode() { return g_solutionMode; }
}  // namespace qv

bool QV_ProcedureType::AlwaysCall() { return AlwaysCallSetting(); }

int QV_ProcedureType::EnsureCompatibleDLLLoaded(int version) {
  m_nRoutineInt = qv::SolutionMode();
  if (m_RoutineHandle.routine) return QV_PROC_OK;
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

QV_RoutineFunction QV_ProcedureType::GetProcedureAddress(const DLLFunction& handle) {
  return handle.routine ? handle.routine : &UnresolvedRoutine;
}

int QV_ProcedureType::CheckIFailAndOutputs(long long ifail, int t, bool flag) {
  int status = QV_PROC_OK;
  std::string why;
  if (ifail < 0) {
    status = QV_PROC_ROUTINE_REJECTED;
    why = "the routine refused the call (IFail " + std::to_string(ifail) + ")";
  } else if (ifail > 0) {
    status = QV_PROC_ROUTINE_FAILED;
    why = "the routine cannot compute at these inputs (IFail " + std::to_string(ifail) + ")";
  } else if (flag && (t == kValueCall || t == kDerivativeCall)) {
    const double* out = m_pArgBlock ? reinterpret_cast<const double*>(m_pArgBlock + m_nFirstOutputWord) : nullptr;
    for (long long v = 0; out && v < m_nOutputValues; ++v)
      if (!std::isfinite(out[v])) {
        status = QV_PROC_NONFINITE_OUTPUT;
        why = "output value " + std::to_string(v + 1) + " is not finite";
        break;
      }
    for (long long i = 0; status == QV_PROC_OK && t == kDerivativeCall && m_pDerivativeArray && i < m_nNumDerivatives; ++i)
      if (!std::isfinite(m_pDerivativeArray[i])) {
        status = QV_PROC_NONFINITE_OUTPUT;
        why = "derivative " + std::to_string(i + 1) + " is not finite";
      }
  }
  if (status != QV_PROC_OK) {
    m_nLastCall = -1;
    std::string message = std::string(RoutineName()) + ": " + why;
    qv::ReportFailure(message.c_str());
    return status;
  }
  m_nLastCall = t;
  return QV_PROC_OK;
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

bool QV_ProcedureType_F::PackStr(char* field, const char* text) {
  constexpr int kField = ConstProcValue::kStringField;
  char packed[kField];
  const std::size_t n = text ? strnlen(text, kField) : 0;
  std::memset(packed, ' ', kField);
  if (n) std::memcpy(packed, text, n);
  if (std::memcmp(field, packed, kField) != 0) {
    std::memcpy(field, packed, kField);
    m_bMustCall = true;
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
    PackStr(dst, (*m_pVarCursor++)->CurrentValue().Str());
    dst += kField;
  }
  return m_bMustCall;
}
