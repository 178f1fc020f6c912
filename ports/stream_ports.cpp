/*
 * Builds the chain of material ports, each class adding a few members to the one before. Each
 * Construct calls its base's Construct before registering its own members, so registration runs
 * from the generic port outward. The Statements methods give an even composition, the temperature
 * limits and a value of 1 for AV and SLIP; statement numbers start again at 1 in each class. The
 * reverse-flow ports have only constructors and destructors here, since their members and
 * statements come from QV_ReverseFlowPort.
 */
#include "ports/stream_ports.h"

#include "library/assigner.h"
#include "ports/port_statements.h"
#include "types/set_size.h"

// ---- QV_MAINPORT --------------------------------------------------------------------------------

QV_MAINPORT::QV_MAINPORT(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}
QV_MAINPORT::~QV_MAINPORT() = default;

void QV_MAINPORT::Construct() {
  QV_GENERICPORT::Construct();
  qvports::RegisterMembers(RegistrationOwner(), {
      {&F, "F", "Molar flow rate"},
      {&Z, "Z", "Mole fractions"},
      {&T, "T", "Temperature"},
      {&P, "P", "Pressure"},
      {&H, "H", "Molar enthalpy"},
  });
}

void QV_MAINPORT::DimensionArrays() { Z.SetDim(ComponentList()); }

void QV_MAINPORT::Statements(int level, int context) {
  const qvlib::Assigner assign(level, context);
  // The list's size is read once for all its components (docs/decisions.md, "Assignments"): the list
  // holds the flowsheet's components as its default, and each read of it finds them anew.
  const KXValue& components = ComponentList().v();
  const int n = SizeOfSet(components);
  // Four components get 0.25 each. With an empty list the body does not run, so 1.0 / n is not
  // computed for n = 0.
  qvlib::ForEachName(components, [&](const char* i) { assign(qvlib::ValueOf(Z(i)), 1.0 / n, 1); });
}

// ---- QV_MOLEFRACTIONPORT ------------------------------------------------------------------------

QV_MOLEFRACTIONPORT::QV_MOLEFRACTIONPORT(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}
QV_MOLEFRACTIONPORT::~QV_MOLEFRACTIONPORT() = default;

void QV_MOLEFRACTIONPORT::Construct() {
  QV_MAINPORT::Construct();
  qvports::RegisterMembers(RegistrationOwner(), {{&V, "V", "Molar Volume"}});
}

// ---- QV_MATERIALPORT ----------------------------------------------------------------------------

QV_MATERIALPORT::QV_MATERIALPORT(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}
QV_MATERIALPORT::~QV_MATERIALPORT() = default;

void QV_MATERIALPORT::Construct() {
  QV_MOLEFRACTIONPORT::Construct();
  qvports::RegisterMembers(RegistrationOwner(), {
      {&T_MAX, "T_MAX", "Temperature upper limit (C)"},
      {&T_MIN, "T_MIN", "Temperature lower limit (C)"},
      {&AV, "AV", nullptr},
  });
}

void QV_MATERIALPORT::Statements(int level, int context) {
  const qvlib::Assigner assign(level, context);
  QV_REALPARAMETER* tMax = qvports::Linked(T_MAX);
  QV_REALPARAMETER* tMin = qvports::Linked(T_MIN);
  // The limits get their defaults before they are read below as bounds of T. In Celsius, 9726.85
  // is 10000 K and -253.15 is 20 K.
  assign(qvlib::ValueOf(tMax), 9726.85, 1);
  assign(qvlib::ValueOf(tMin), -253.15, 2);
  assign(AV, 1.0, 3);
  // The bound is taken from the global's present value rather than from the constant above, so a
  // limit that differs from the default reaches T. Without the global, this statement leaves the
  // bound as it was.
  if (tMax) assign(&T.UPPER(), tMax->v(), 4);
  if (tMin) assign(&T.LOWER(), tMin->v(), 5);
}

// ---- QV_MATERIALPORTR ---------------------------------------------------------------------------

QV_MATERIALPORTR::QV_MATERIALPORTR(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}
QV_MATERIALPORTR::~QV_MATERIALPORTR() = default;

void QV_MATERIALPORTR::Construct() {
  QV_MATERIALPORT::Construct();
  qvports::RegisterMembers(RegistrationOwner(), {{&SLIP, "SLIP", nullptr}});
}

void QV_MATERIALPORTR::Statements(int level, int context) {
  const qvlib::Assigner assign(level, context);
  assign(SLIP, 1.0, 1);
}

// ---- the reverse-flow ports ---------------------------------------------------------------------

QV_MATERIALPORTREV::QV_MATERIALPORTREV(bool construct, QV_Container* parent)
    : QV_ReverseFlowPort(construct, parent) {
  if (construct) Construct();
}
QV_MATERIALPORTREV::~QV_MATERIALPORTREV() = default;

QV_MATERIALPORTRREV::QV_MATERIALPORTRREV(bool construct, QV_Container* parent)
    : QV_ReverseFlowPort(construct, parent) {
  // Runs the same template Construct as QV_MATERIALPORTREV, but over QV_MATERIALPORTR, so SLIP is
  // registered before the reverse-flow members.
  if (construct) Construct();
}
QV_MATERIALPORTRREV::~QV_MATERIALPORTRREV() = default;
