/*
 * Supplies the behaviour that models and ports share until a derived class overrides it: no
 * dimensions to set, and zero from assignments, equations and Jacobian pattern. The constructors
 * of the generic model and port differ in the type key they hand down.
 */
#include "kelmoda/generic.h"

#include "qormexp/value.h"

template <class Base>
QV_GenericContainer<Base>::QV_GenericContainer(bool construct, const char* typeKey)
    : typeKey_(typeKey), componentList_(true) {
  // During construction this reaches this class's Construct, never a derived one's, so a derived
  // class has to register its own members.
  if (construct) Construct();
}
template <class Base>
QV_GenericContainer<Base>::~QV_GenericContainer() = default;
template <class Base>
void QV_GenericContainer<Base>::Construct() {}
template <class Base>
void QV_GenericContainer<Base>::SetDims() {}
template <class Base>
long QV_GenericContainer<Base>::ExecuteAssignments(int, int) {
  return 0;
}
template <class Base>
int QV_GenericContainer<Base>::SetUpEquations() {
  return 0;
}
template <class Base>
int QV_GenericContainer<Base>::JacPattern(long long*&, long long*&, QV_EquationType**) {
  // rows and columns stay as the caller passed them. The this-> is needed because the name comes
  // from a base that depends on the template parameter.
  this->ResetExpressions();
  return 0;
}
template <class Base>
bool QV_GenericContainer<Base>::ContainerDerivesFrom(const char* key) {
  // The whole key must match apart from case, including the tab and what follows it.
  return qv::EqualsIgnoreCase(typeKey_, key);
}

template class QV_GenericContainer<QV_ModelTypeEx>;
template class QV_GenericContainer<QV_PortType>;

QV_GENERICMODEL::QV_GENERICMODEL(bool construct, QV_Container*)
    : QV_GenericContainer(construct, "Model GENERICMODEL\tV12") {}
QV_GENERICMODEL::~QV_GENERICMODEL() = default;

QV_FalseLOGICALPARAMETER::QV_FalseLOGICALPARAMETER() : QV_LOGICALPARAMETER(true) {}
QV_FalseLOGICALPARAMETER::~QV_FalseLOGICALPARAMETER() = default;

QV_GENERICPORT::QV_GENERICPORT(bool construct, QV_Container*)
    : QV_GenericContainer(construct, "Port GENERICPORT\tV12") {}
QV_GENERICPORT::~QV_GENERICPORT() = default;
void QV_GENERICPORT::SetConnected(bool connected) { connected_.VALUE().AssignUser(KXValue(connected)); }

QV_CONTROLPORT::QV_CONTROLPORT(bool construct, QV_Container* parent) : QV_GENERICPORT(construct, parent) {}
