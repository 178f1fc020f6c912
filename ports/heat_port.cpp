/*
 * Builds the heat port by registering its one heat flow, Q, after the members of the generic port.
 */
#include "ports/heat_port.h"

#include "ports/port_statements.h"

QV_HEATPORT::QV_HEATPORT(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}
QV_HEATPORT::~QV_HEATPORT() = default;

void QV_HEATPORT::Construct() {
  QV_GENERICPORT::Construct();
  qvports::RegisterMembers(RegistrationOwner(), {{&Q, "Q", "Heat flow rate"}});
}
