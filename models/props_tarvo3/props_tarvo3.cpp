/*
 * Construction with the flag set builds the base model before registering this model's members
 * from the list that also declares them.
 */
#include "models/props_tarvo3/props_tarvo3.h"

QV_PROPS_TARVO3::QV_PROPS_TARVO3(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}

QV_PROPS_TARVO3::~QV_PROPS_TARVO3() = default;

void QV_PROPS_TARVO3::Construct() {
  QV_GENERICMODEL::Construct();
#define QV_MEMBER QV_MEMBER_REGISTRATION
#define QV_INDEXED_MEMBER QV_INDEXED_MEMBER_REGISTRATION
#include "models/props_tarvo3/props_tarvo3_members.def"
}
