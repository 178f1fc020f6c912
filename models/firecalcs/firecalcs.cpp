/*
 * Constructing with the flag set runs the base's Construct first, then expands the header's member
 * list again, now as registrations.
 */
#include "models/firecalcs/firecalcs.h"

QV_FIRECALCS::QV_FIRECALCS(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}

QV_FIRECALCS::~QV_FIRECALCS() = default;

void QV_FIRECALCS::Construct() {
  QV_GENERICMODEL::Construct();
#define QV_MEMBER QV_MEMBER_REGISTRATION
#define QV_INDEXED_MEMBER QV_INDEXED_MEMBER_REGISTRATION
#include "models/firecalcs/firecalcs_members.def"
}
