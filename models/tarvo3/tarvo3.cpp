#include "models/tarvo3/tarvo3.h"

QV_TARVO3::QV_TARVO3(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}

QV_TARVO3::~QV_TARVO3() = default;

void QV_TARVO3::Construct() { QV_INLETMIXER::Construct(); }
