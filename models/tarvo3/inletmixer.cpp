#include "models/tarvo3/inletmixer.h"

QV_INLETMIXER::QV_INLETMIXER(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}

QV_INLETMIXER::~QV_INLETMIXER() = default;

void QV_INLETMIXER::Construct() {
  QV_GENERICMODEL::Construct();
  IN_F.AddProperty(RegistrationOwner(), "IN_F", "Feed (Required; one or more)", QV_DIR_INPUT, false);
  IN_F.HostPortType(QV_HOSTPORT_FEED);
}
