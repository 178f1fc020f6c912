/*
 * Builds a feed port that carries two kinds of solid substream, NC and CI, on top of the polymer
 * reverse-flow stream. Construct registers the members, DimensionArrays ties the arrays to their
 * index sets, and Statements assigns defaults: first the flowsheet globals, then the particle-size
 * interval sets, then bounds and fractions for the substreams. That order matters, since the
 * interval sets are computed from globals defaulted just before. NC() and CI() bundle references
 * to the members of one kind, so the same routines serve both.
 */
#include "ports/cv_port.h"

#include "library/assigner.h"
#include "ports/port_statements.h"
#include "qormexp/container.h"
#include "types/set_size.h"

namespace {
// Particle-size intervals per substream kind beyond which the interval set is not made: the
// product of two user integers must not turn into a runaway allocation.
constexpr long long kMaxIntervals = 100000;

// The attribute names the port gives the flowsheet globals, each followed by a double quote.
constexpr const char* kCausrAtts = "ELEM1\"ELEM10\"ELEM2\"ELEM3\"ELEM4\"ELEM5\"ELEM6\"ELEM7\"ELEM8\"ELEM9\"";
// C++ joins the two adjacent literals, so the quote that ends the first one keeps ELEM19 and ELEM2
// apart. The names stand in string order, with ELEM10 before ELEM2.
constexpr const char* kGenanalAtts =
    "ELEM1\"ELEM10\"ELEM11\"ELEM12\"ELEM13\"ELEM14\"ELEM15\"ELEM16\"ELEM17\"ELEM18\"ELEM19\""
    "ELEM2\"ELEM20\"ELEM3\"ELEM4\"ELEM5\"ELEM6\"ELEM7\"ELEM8\"ELEM9\"";
constexpr const char* kProxanalAtts = "ASH\"FC\"MOISTURE\"VM\"";
constexpr const char* kSulfanalAtts = "ORGANIC\"PYRITIC\"SULFATE\"";
constexpr const char* kUltanalAtts = "ASH\"CARBON\"CHLORINE\"HYDROGEN\"NITROGEN\"OXYGEN\"SULFUR\"";
constexpr int kIntervalsDefault = 10;
}  // namespace

QV_CVPORT::QV_CVPORT(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}
QV_CVPORT::~QV_CVPORT() = default;

// Declaration order, except that each generated interval set goes just before its PSD array.
void QV_CVPORT::Construct() {
  // Resolves to the Construct of QV_ReverseFlowPort, which registers the stream and polymer
  // members and then AVREV, TREV, HREV and ZREV, so inherited members precede this port's own.
  QV_MATERIALPORTRPREV::Construct();
  qvports::RegisterMembers(RegistrationOwner(), {
      {&CAUSR1COMPS, "CAUSR1COMPS", "Components with CAUSR1 attribute"},
      {&CAUSR2COMPS, "CAUSR2COMPS", "Components with CAUSR2 attribute"},
      {&CAUSR3COMPS, "CAUSR3COMPS", "Components with CAUSR3 attribute"},
      {&CAUSR4COMPS, "CAUSR4COMPS", "Components with CAUSR4 attribute"},
      {&CAUSR5COMPS, "CAUSR5COMPS", "Components with CAUSR5 attribute"},
      {&CAUSRACOMPS, "CAUSRACOMPS", "Components with CAUSRA attribute"},
      {&CAUSRATTS, "CAUSRATTS", nullptr},
      {&CAUSRBCOMPS, "CAUSRBCOMPS", "Components with CAUSRB attribute"},
      {&CAUSRCCOMPS, "CAUSRCCOMPS", "Components with CAUSRC attribute"},
      {&CAUSRDCOMPS, "CAUSRDCOMPS", "Components with CAUSRD attribute"},
      {&CAUSRECOMPS, "CAUSRECOMPS", "Components with CAUSRE attribute"},
      {&GENANALATTS, "GENANALATTS", nullptr},
      {&GENANALCOMPS, "GENANALCOMPS", "Components with GENANAL attribute"},
      {&NINTERVALSCI, "NINTERVALSCI", "Number of intervals for CI substreams"},
      {&NINTERVALSNC, "NINTERVALSNC", "Number of intervals for NC substreams"},
      {&PROXANALATTS, "PROXANALATTS", nullptr},
      {&PROXANALCOMPS, "PROXANALCOMPS", "Components with PROXANAL attribute"},
      {&SULFANALATTS, "SULFANALATTS", nullptr},
      {&SULFANALCOMPS, "SULFANALCOMPS", "Components with SULFANAL attribute"},
      {&ULTANALATTS, "ULTANALATTS", nullptr},
      {&ULTANALCOMPS, "ULTANALCOMPS", "Components with ULTANAL attribute"},
      {&NCSOLIDS, "NCSOLIDS", nullptr},
      {&CISOLIDS, "CISOLIDS", nullptr},
      {&NCSOLID, "NCSOLID", nullptr},
      {&CISOLID, "CISOLID", nullptr},
      {&PSDCI, "PSDCI", nullptr},
      {&PSDNC, "PSDNC", nullptr},
      {&T_NC, "T_NC", "Temperature"},
      {&FM_NC, "FM_NC", "Mass flow rate"},
      {&ZM_NC, "ZM_NC", "Mass fractions"},
      {&VM_NC, "VM_NC", "Mass specific volume"},
      {&HM_NC, "HM_NC", "Mass specific enthalpy"},
      {&QV_PSD_NC_SET2, "QV_PSD_NC_SET2", nullptr},
      {&PSD_NC, "PSD_NC", "PSD weight fractions"},
      {&PROXANAL, "PROXANAL", "PROXANAL"},
      {&ULTANAL, "ULTANAL", "ULTANAL"},
      {&SULFANAL, "SULFANAL", "SULFANAL"},
      {&GENANAL, "GENANAL", "GENANAL"},
      {&T_CI, "T_CI", "Temperature"},
      {&F_CI, "F_CI", "Molar flow rate"},
      {&Z_CI, "Z_CI", "Mole fractions"},
      {&V_CI, "V_CI", "Molar volume"},
      {&H_CI, "H_CI", "Molar enthalpy"},
      {&QV_PSD_CI_SET2, "QV_PSD_CI_SET2", nullptr},
      {&PSD_CI, "PSD_CI", "PSD weight fractions"},
      {&CAUSR1, "CAUSR1", "CAUSR1 attributes"},
      {&CAUSR2, "CAUSR2", "CAUSR2 attributes"},
      {&CAUSR3, "CAUSR3", "CAUSR3 attributes"},
      {&CAUSR4, "CAUSR4", "CAUSR4 attributes"},
      {&CAUSR5, "CAUSR5", "CAUSR5 attributes"},
      {&CAUSRA, "CAUSRA", "CAUSRA attributes"},
      {&CAUSRB, "CAUSRB", "CAUSRB attributes"},
      {&CAUSRC, "CAUSRC", "CAUSRC attributes"},
      {&CAUSRD, "CAUSRD", "CAUSRD attributes"},
      {&CAUSRE, "CAUSRE", "CAUSRE attributes"},
  });
}

void QV_CVPORT::DimensionArrays() {
  // An attribute array over the substreams, the components of its attribute and the attribute
  // names; both of the latter are flowsheet globals, which may be missing after a failed
  // allocation (the array then keeps no elements).
  auto attributes = [](Attributes<QV_COMPONENTATTRIBUTE>& array, QV_INTEGERSET& substreams,
                       QV_Global<QV_STRINGSET>& comps, QV_Global<QV_STRINGSET>& atts) {
    QV_STRINGSET* c = qvports::Linked(comps);
    QV_STRINGSET* a = qvports::Linked(atts);
    if (c && a) array.SetDim(substreams, *c, *a);
  };
  T_NC.SetDim(NCSOLID);
  FM_NC.SetDim(NCSOLID);
  ZM_NC.SetDim(NCSOLID, NCSOLIDS);
  VM_NC.SetDim(NCSOLID);
  HM_NC.SetDim(NCSOLID);
  PSD_NC.SetDim(NCSOLID, QV_PSD_NC_SET2);
  attributes(PROXANAL, NCSOLID, PROXANALCOMPS, PROXANALATTS);
  attributes(ULTANAL, NCSOLID, ULTANALCOMPS, ULTANALATTS);
  attributes(SULFANAL, NCSOLID, SULFANALCOMPS, SULFANALATTS);
  attributes(GENANAL, NCSOLID, GENANALCOMPS, GENANALATTS);
  T_CI.SetDim(CISOLID);
  F_CI.SetDim(CISOLID);
  Z_CI.SetDim(CISOLID, CISOLIDS);
  V_CI.SetDim(CISOLID);
  H_CI.SetDim(CISOLID);
  PSD_CI.SetDim(CISOLID, QV_PSD_CI_SET2);
  // All ten CAUSR arrays take their attribute names from the single CAUSRATTS global and differ
  // only in their component sets, whereas each NC attribute array has a name set of its own.
  attributes(CAUSR1, CISOLID, CAUSR1COMPS, CAUSRATTS);
  attributes(CAUSR2, CISOLID, CAUSR2COMPS, CAUSRATTS);
  attributes(CAUSR3, CISOLID, CAUSR3COMPS, CAUSRATTS);
  attributes(CAUSR4, CISOLID, CAUSR4COMPS, CAUSRATTS);
  attributes(CAUSR5, CISOLID, CAUSR5COMPS, CAUSRATTS);
  attributes(CAUSRA, CISOLID, CAUSRACOMPS, CAUSRATTS);
  attributes(CAUSRB, CISOLID, CAUSRBCOMPS, CAUSRATTS);
  attributes(CAUSRC, CISOLID, CAUSRCCOMPS, CAUSRATTS);
  attributes(CAUSRD, CISOLID, CAUSRDCOMPS, CAUSRATTS);
  attributes(CAUSRE, CISOLID, CAUSRECOMPS, CAUSRATTS);
}

// The braces fill the fields of Substreams in declaration order. The substream numbers and the
// interval set have the same type, so swapping them would still compile. The struct holds only
// references and must not outlive the port.
QV_CVPORT::Substreams QV_CVPORT::NC() {
  return {NCSOLID, NCSOLIDS, PSDNC, NINTERVALSNC, QV_PSD_NC_SET2, T_NC, ZM_NC, PSD_NC};
}
QV_CVPORT::Substreams QV_CVPORT::CI() {
  return {CISOLID, CISOLIDS, PSDCI, NINTERVALSCI, QV_PSD_CI_SET2, T_CI, Z_CI, PSD_CI};
}

namespace {
// The number of PSD intervals of one substream kind: the port's PSD count times the global's
// number of intervals, read now; 0 when the global is missing or either factor is not positive,
// and kMaxIntervals + 1 for any larger product (which is never computed, so it cannot overflow).
long long IntervalCount(const QV_INTEGERPARAMETER& psd, const QV_Global<QV_INTEGERPARAMETER>& intervals) {
  const QV_INTEGERPARAMETER* n = qvports::Linked(intervals);
  if (!n || psd.v() <= 0 || n->v() <= 0) return 0;
  // Whole-number division loses nothing in this test: with 7 intervals the quotient is 14285, and
  // a PSD count of 14285 gives 99995 while 14286 would give 100002. More than 100000 intervals
  // make the quotient 0, so any positive count is over the limit.
  if (psd.v() > kMaxIntervals / n->v()) return kMaxIntervals + 1;
  return psd.v() * n->v();
}
}  // namespace

// Fills the interval set of one kind with the numbers 1 to n, as statement k. A PSD count of 2
// with 10 intervals gives 1 to 20; a count of 20000 makes IntervalCount answer 100001, which is
// reported and then treated as 0.
void QV_CVPORT::IntervalStatement(const qvlib::Assigner& assign, Substreams s, int k) {
  long long n = IntervalCount(s.psd, s.intervals);
  if (n > kMaxIntervals) {
    qv::ReportFailure("QV_CVPORT: the number of particle-size intervals is too large");
    n = 0;
  }
  const QV_Value record(QV_IntSetValue(1, n), assign.context(), assign.level(), k);
  InitialiseInternalIndexSet(s.intervalSet, record, 0);
}

// Assigns the defaults of one substream kind under four successive statement numbers, k to k + 3.
// Called with 24 for NC and 28 for CI, it uses 24 to 27 and 28 to 31, so a fifth statement here
// would collide with the CI range unless that start moved.
void QV_CVPORT::SubstreamStatements(const qvlib::Assigner& assign, Substreams s, int k) {
  // Each statement below runs once for each substream of the kind: none runs without one.
  if (SizeOfSet(s.numbers.v()) == 0) return;
  // Inherited links, whose defaults QV_MATERIALPORT::Statements assigns. Each may be null, and
  // then only its own bound is left alone.
  QV_REALPARAMETER* tMax = qvports::Linked(T_MAX);
  QV_REALPARAMETER* tMin = qvports::Linked(T_MIN);
  qvlib::ForEachIndex(s.numbers.v(), [&](int i) {
    if (tMax) assign(qvlib::UpperOf(s.temperatures(i)), tMax->v(), k);
  });
  qvlib::ForEachIndex(s.numbers.v(), [&](int i) {
    if (tMin) assign(qvlib::LowerOf(s.temperatures(i)), tMin->v(), k + 1);
  });
  qvlib::ForEachIndex(s.numbers.v(), [&](int i) {
    qvlib::ForEachName(s.components.v(), [&](const char* m) {
      auto* z = static_cast<QV_VarParam*>(s.composition.Find(i, m));
      // Equal shares: with four components each gets 0.25. An empty list does not reach the
      // division, because the body runs once per name.
      assign(qvlib::ValueOf(z), 1.0 / SizeOfSet(s.components.v()), k + 2);
    });
  });
  qvlib::ForEachIndex(s.numbers.v(), [&](int i) {
    // IntervalCount gives a positive number only when the link led to an object, and the loop body
    // relies on this when it dereferences intervals without a test.
    const long long n = IntervalCount(s.psd, s.intervals);
    for (long long j = 1; j <= n && j <= kMaxIntervals; ++j) {
      const QV_INTEGERPARAMETER* intervals = qvports::Linked(s.intervals);
      // The divisor is the number of intervals, not n. Two distributions of 10 intervals give n =
      // 20 elements of 0.1 each, so the fractions add up to 1 per distribution and 2 per
      // substream.
      assign(qvlib::ValueOf(s.psdFractions(i, static_cast<int>(j))), 1.0 / static_cast<double>(intervals->v()), k + 3);
    }
  });
}

// Assigns the defaults under the statement numbers 1 to 31. The table gives 1 to 21 by position,
// so a row added to it shifts the numbers after it and means changing the four literals at the
// end.
void QV_CVPORT::Statements(int level, int context) {
  const qvlib::Assigner assign(level, context);
  // Statements 1 to 21: the flowsheet globals, in the order of the links.
  struct GlobalDefault {
    QV_Global<QV_STRINGSET>* set;
    QV_Global<QV_INTEGERPARAMETER>* integer;
    const char* literal;  // the set's elements; null: the empty set
  };
  const GlobalDefault defaults[] = {
      {&CAUSR1COMPS, nullptr, nullptr},  {&CAUSR2COMPS, nullptr, nullptr},   {&CAUSR3COMPS, nullptr, nullptr},
      {&CAUSR4COMPS, nullptr, nullptr},  {&CAUSR5COMPS, nullptr, nullptr},   {&CAUSRACOMPS, nullptr, nullptr},
      {&CAUSRATTS, nullptr, kCausrAtts}, {&CAUSRBCOMPS, nullptr, nullptr},   {&CAUSRCCOMPS, nullptr, nullptr},
      {&CAUSRDCOMPS, nullptr, nullptr},  {&CAUSRECOMPS, nullptr, nullptr},   {&GENANALATTS, nullptr, kGenanalAtts},
      {&GENANALCOMPS, nullptr, nullptr}, {nullptr, &NINTERVALSCI, nullptr},  {nullptr, &NINTERVALSNC, nullptr},
      {&PROXANALATTS, nullptr, kProxanalAtts}, {&PROXANALCOMPS, nullptr, nullptr},
      {&SULFANALATTS, nullptr, kSulfanalAtts}, {&SULFANALCOMPS, nullptr, nullptr},
      {&ULTANALATTS, nullptr, kUltanalAtts},   {&ULTANALCOMPS, nullptr, nullptr},
  };
  const QV_StrSetValue empty;
  int k = 0;
  for (const GlobalDefault& d : defaults) {
    ++k;
    if (!d.set) assign(qvlib::ValueOf(qvports::Linked(*d.integer)), kIntervalsDefault, k);
    else if (d.literal) assign(qvlib::ValueOf(qvports::Linked(*d.set)), QV_StrSetValue(d.literal), k);
    else assign(qvlib::ValueOf(qvports::Linked(*d.set)), empty, k);
  }
  // By now the loop has given NINTERVALSNC and NINTERVALSCI their defaults, which IntervalCount
  // reads at the moment of the call.
  IntervalStatement(assign, NC(), 22);
  IntervalStatement(assign, CI(), 23);
  // The interval sets are the second dimension of PSD_NC and PSD_CI, so they are filled before the
  // fractions are looked up by interval number.
  SubstreamStatements(assign, NC(), 24);
  SubstreamStatements(assign, CI(), 28);
}
