/*
 * Registers the polymer and catalyst attribute sets and arrays on top of the material port, sizes
 * each array by its sets and puts a lower bound on W. The port with reverse flow adds only
 * construction here, because its registration, sizing and defaults come from the
 * QV_ReverseFlowPort template.
 */
#include "ports/polymer_ports.h"

#include "library/assigner.h"
#include "ports/port_statements.h"

QV_MATERIALPORTRP::QV_MATERIALPORTRP(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}
QV_MATERIALPORTRP::~QV_MATERIALPORTRP() = default;

void QV_MATERIALPORTRP::Construct() {
  QV_MATERIALPORTR::Construct();
  qvports::RegisterMembers(RegistrationOwner(), {
      {&SEGMENTS, "SEGMENTS", nullptr},
      {&SITES, "SITES", nullptr},
      {&ATTS, "ATTS", nullptr},
      {&SEGATTS, "SEGATTS", nullptr},
      {&SITEATTS, "SITEATTS", nullptr},
      {&SITESEGATTS, "SITESEGATTS", nullptr},
      {&CATATTS, "CATATTS", nullptr},
      {&CATSITEATTS, "CATSITEATTS", nullptr},
      {&POLSCALAR, "POLSCALAR", nullptr},
      {&POLSEG, "POLSEG", nullptr},
      {&POLSITE, "POLSITE", nullptr},
      {&POLSITESEG, "POLSITESEG", nullptr},
      {&CATSCALAR, "CATSCALAR", nullptr},
      {&CATSITE, "CATSITE", nullptr},
      {&RSET, "RSET", nullptr},
      {&W, "W", nullptr},
  });
}

void QV_MATERIALPORTRP::DimensionArrays() {
  POLSCALAR.SetDim(ATTS);
  POLSEG.SetDim(SEGMENTS, SEGATTS);
  POLSITE.SetDim(SITES, SITEATTS);
  // Segment comes first and site second, although the name POLSITESEG has them the other way
  // round; lookups must use this order.
  POLSITESEG.SetDim(SEGMENTS, SITES, SITESEGATTS);
  CATSCALAR.SetDim(CATATTS);
  CATSITE.SetDim(SITES, CATSITEATTS);
  W.SetDim(RSET);
}

void QV_MATERIALPORTRP::Statements(int level, int context) {
  const qvlib::Assigner assign(level, context);
  // Runs once per number in RSET, so an empty RSET assigns nothing.
  qvlib::ForEachIndex(RSET.v(), [&](int r) { assign(qvlib::LowerOf(W(r)), -1, 1); });
}

QV_MATERIALPORTRPREV::QV_MATERIALPORTRPREV(bool construct, QV_Container* parent)
    : QV_ReverseFlowPort(construct, parent) {
  if (construct) Construct();
}
QV_MATERIALPORTRPREV::~QV_MATERIALPORTRPREV() = default;
