// Analytic derivatives of procedure objects and the update controller that procedures consult.
#include "qormexp/memory.h"
#include "qormexp/procedure.h"
#include "qormexp/update_controller.h"

namespace qv::detail {
QV_IncrementalUpdate* updateController = nullptr;
}  // namespace qv::detail

namespace {
QV_IncrementalUpdate*& g_controller = qv::detail::updateController;

// A zeroed block of n doubles (at least one, so that success is never null), or null. A large
// block takes memory only where it is written.
double* NewDoubles(long long n) {
  return static_cast<double*>(MyAllocateZeroed(sizeof(double) * static_cast<std::size_t>(n > 0 ? n : 1)));
}
}  // namespace

QV_IncrementalUpdate::~QV_IncrementalUpdate() = default;

namespace qv {
void SetUpdateController(QV_IncrementalUpdate* controller) { g_controller = controller; }
QV_IncrementalUpdate* CurrentUpdateController() { return g_controller; }
}  // namespace qv

bool QV_ProcedureType::EnsureDerivativeCache() {
  if (!m_pDerivativeCache) m_pDerivativeCache = NewDoubles(m_nInputValues * m_nOutputValues);
  return m_pDerivativeCache != nullptr;
}

void QV_ProcedureType_F::MakeDerivativeArray() {
  m_bAnalytic = true;
  if (m_pDerivativeArray) return;
  const long long n = m_nInputValues * m_nOutputValues;
  m_pDerivativeArray = NewDoubles(n);
  if (!m_pDerivativeArray) {
    Fail(QV_PROC_NO_MEMORY, "no memory for a procedure's derivative array");
    return;
  }
  m_nNumDerivatives = n;
}
