#include "models/tarvo3/tarvo3.h"

#include "library/script_table.h"

QV_TARVO3::QV_TARVO3(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}

QV_TARVO3::~QV_TARVO3() = default;

const unsigned short* QV_TARVO3::Script(const unsigned short* name, int flag) {
  return qvlib::ScriptTableLookup(name, flag);
}

const char* QV_TARVO3::ScriptName(int index) const { return qvlib::ScriptTableName(index); }

// The owner is chosen afresh for every registration. A generated index set is registered just
// before the array it indexes; a port gets its host call right after its registration.
void QV_TARVO3::Construct() {
  QV_INLETMIXER::Construct();
#define QV_MEMBER QV_MEMBER_REGISTRATION
#include "models/tarvo3/tarvo3_globals.def"
#define QV_MEMBER QV_MEMBER_REGISTRATION
#define QV_INDEXED_MEMBER QV_INDEXED_MEMBER_REGISTRATION
#define QV_PORT_MEMBER QV_PORT_MEMBER_REGISTRATION
#include "models/tarvo3/tarvo3_members.def"
}

QV_STRINGSET& QV_TARVO3::ComponentSet() { return *ComponentList(); }

QV_STRINGSET& QV_TARVO3::FeedSet() { return *(*IN_F).ConnectionSet(); }

// Each array over its index sets, first index first; the mixer's arrays follow (the frame calls
// the base's SetDims after this).
void QV_TARVO3::DimensionArrays() {
  (*RFLOWPHASE).SetDim(FeedSet());
  (*X).SetDim(ComponentSet());
  (*X1).SetDim(ComponentSet());
  (*X2).SetDim(ComponentSet());
  (*Y).SetDim(ComponentSet());
  (*Z).SetDim(ComponentSet());
  (*MC).SetDim(ComponentSet());
  (*PTARVO3_INSTANT).SetDim(QV_PTARVO3_INSTANT_SET1);
  (*PTARVO3_DYN).SetDim(QV_PTARVO3_DYN_SET1);
  (*FIRELOADS).SetDim(QV_FIRELOADS_SET1);
  (*POLYMER_IN_FEED).SetDim(FeedSet());
  (*CATALYST_IN_FEED).SetDim(FeedSet());
  (*POLARRAY).SetDim(FeedSet());
  (*CATARRAY).SetDim(FeedSet());
  (*POLSCALES).SetDim(*POLSCALESET);
  (*MWS).SetDim(ComponentSet());
  (*POLSCALAR).SetDim(*ATTS);
  (*MSCALAR).SetDim(*ATTS);
  (*POLSEG).SetDim(*SEGMENTS, *SEGATTS);
  (*MSEG).SetDim(*SEGMENTS, *SEGATTS);
  (*POLSITE).SetDim(*SITES, *SITEATTS);
  (*MSITE).SetDim(*SITES, *SITEATTS);
  (*POLSITESEG).SetDim(*SEGMENTS, *SITES, *SITESEGATTS);
  (*MSITESEG).SetDim(*SEGMENTS, *SITES, *SITESEGATTS);
  (*CATSCALAR).SetDim(*CATATTS);
  (*MCATSCALAR).SetDim(*CATATTS);
  (*CATSITE).SetDim(*SITES, *CATSITEATTS);
  (*MCATSITE).SetDim(*SITES, *CATSITEATTS);
  (*SFLOWC).SetDim(*SEGMENTS);
  (*RARRAY).SetDim(QV_RARRAY_SET1);
  (*N).SetDim(*RSET);
  (*W).SetDim(*RSET);
  (*WC_INST).SetDim(*RSET);
  (*WINST).SetDim(*SITES, *RSET);
}
