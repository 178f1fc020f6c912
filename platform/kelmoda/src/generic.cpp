#include "kelmoda/generic.h"

#include "qormexp/value.h"

namespace {
constexpr const char* kGenericModelKey = "Model GENERICMODEL\tV12";
constexpr const char* kGenericPortKey = "Port GENERICPORT\tV12";
}  // namespace

QV_GENERICMODEL::QV_GENERICMODEL(bool construct, QV_Container*) : componentList_(true) {
  if (construct) Construct();
}
QV_GENERICMODEL::~QV_GENERICMODEL() = default;
void QV_GENERICMODEL::Construct() {}
void QV_GENERICMODEL::SetDims() {}
long QV_GENERICMODEL::ExecuteAssignments(int, int) { return 0; }
int QV_GENERICMODEL::SetUpEquations() { return 0; }
int QV_GENERICMODEL::JacPattern(long long*&, long long*&, QV_EquationType**) {
  ResetExpressions();
  return 0;
}
bool QV_GENERICMODEL::ContainerDerivesFrom(const char* key) { return qv::EqualsIgnoreCase(kGenericModelKey, key); }

QV_FalseLOGICALPARAMETER::QV_FalseLOGICALPARAMETER() : QV_LOGICALPARAMETER(true) {}
QV_FalseLOGICALPARAMETER::~QV_FalseLOGICALPARAMETER() = default;

void QV_GENERICPORT::SetConnected(bool connected) { connected_.VALUE().AssignUser(KXValue(connected)); }

QV_GENERICPORT::QV_GENERICPORT(bool construct, QV_Container*) : componentList_(true) {
  if (construct) Construct();
}
QV_GENERICPORT::~QV_GENERICPORT() = default;
void QV_GENERICPORT::Construct() {}
void QV_GENERICPORT::SetDims() {}
long QV_GENERICPORT::ExecuteAssignments(int, int) { return 0; }
int QV_GENERICPORT::SetUpEquations() { return 0; }
int QV_GENERICPORT::JacPattern(long long*&, long long*&, QV_EquationType**) {
  ResetExpressions();
  return 0;
}
bool QV_GENERICPORT::ContainerDerivesFrom(const char* key) { return qv::EqualsIgnoreCase(kGenericPortKey, key); }

QV_CONTROLPORT::QV_CONTROLPORT(bool construct, QV_Container* parent) : QV_GENERICPORT(construct, parent) {}
