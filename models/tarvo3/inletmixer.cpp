/*
 * Mixes the streams connected to IN_F into one inlet with a total flow, a mean composition, a mean
 * enthalpy and a pressure. Construct registers the members, DimensionArrays sizes the composition
 * by the component list, and Statements sets the options and the feed count NC that the equations
 * read later. EquationSites holds the equations once; DeclareStructure and BuildExpressions run it
 * with different passes, so both follow the same branches in the same order.
 */
#include "models/tarvo3/inletmixer.h"

#include "library/assigner.h"
#include "library/equation_pass.h"
#include "qormexp/setiter.h"
#include "types/set_size.h"

QV_INLETMIXER::QV_INLETMIXER(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}

QV_INLETMIXER::~QV_INLETMIXER() = default;

void QV_INLETMIXER::Construct() {
  QV_GENERICMODEL::Construct();
  QV_Container* owner = RegistrationOwner();
  EPS.AddProperty(owner, "EPS", nullptr, QV_DIR_NONE, false);
  GLOBALPDRIVEN.AddProperty(owner, "GLOBALPDRIVEN", "Simulation is pressure driven", QV_DIR_NONE, false);
  GLOBALRFLOW.AddProperty(owner, "GLOBALRFLOW", "Simulation supports reverse flow", QV_DIR_NONE, false);
  NC.AddProperty(owner, "NC", nullptr, QV_DIR_NONE, false);
  PDRIVEN.AddProperty(owner, "PDRIVEN", "Model is pressure driven", QV_DIR_NONE, false);
  FIN.AddProperty(owner, "FIN", "Total molar flow rate of inlet streams", QV_DIR_NONE, false);
  ZIN.AddProperty(owner, "ZIN", "Mean composition of inlet streams", QV_DIR_NONE, false);
  HIN.AddProperty(owner, "HIN", "Mean molar enthalpy of inlet streams", QV_DIR_NONE, false);
  PIN.AddProperty(owner, "PIN", "Inlet pressure", QV_DIR_NONE, false);
  DUMMYVAR.AddProperty(owner, "DUMMYVAR", "Dummy variable to force all inlet variables to be active", QV_DIR_NONE,
                       false);
  IN_F.AddProperty(owner, "IN_F", "Feed (Required; one or more)", QV_DIR_INPUT, false);
  IN_F.HostPortType(QV_HOSTPORT_FEED);
}

void QV_INLETMIXER::DimensionArrays() { ZIN.SetDim(ComponentList()); }

void QV_INLETMIXER::Statements(int level, int context) {
  const qvlib::Assigner assign(level, context);
  assign(*EPS, 1e-5, 1);
  assign(*GLOBALPDRIVEN, false, 2);
  assign(*GLOBALRFLOW, false, 3);
  // Copies the global option, so it must follow statement 2. The early return below and
  // EquationSites test PDRIVEN, not the global value.
  assign(PDRIVEN, (*GLOBALPDRIVEN).v(), 4);
  assign(NC, SizeOfSet((*IN_F).ConnectionSet().v()), 5);
  // Without reverse flow through a pressure-driven mixer, the feeds' reverse-flow members that a
  // connection matched are fixed.
  if ((*GLOBALRFLOW).v() && PDRIVEN.v()) return;
  // A null member is skipped, and one that no connection matched keeps its specification.
  auto fix = [&assign](QV_Variable* x, int statement) {
    if (x && x->ISMATCHED().v()) assign(x->SPEC(), QV_SPEC_FIXED, statement);
  };
  qvlib::ForEachName((*IN_F).ConnectionSet().v(), [&](const char* j) {
    QV_CVPORT* feed = Feed(j);
    if (!feed) return;
    fix(&feed->TREV, 6);
    fix(&feed->HREV, 7);
    fix(&feed->AVREV, 8);
    qvlib::ForEachName(ComponentList().v(), [&](const char* i) { fix(feed->ZREV(i), 9); });
  });
}

template <class Pass>
void QV_INLETMIXER::EquationSites(Pass& p) {
  using namespace qvlib::eq;
  const KXValue& feeds = (*IN_F).ConnectionSet().v();
  const KXValue& components = ComponentList().v();
  // Members of the feed connection j.
  auto F = [this](const char* j) { return qvlib::Member(Feed(j), &QV_CVPORT::F); };
  auto H = [this](const char* j) { return qvlib::Member(Feed(j), &QV_CVPORT::H); };
  auto P = [this](const char* j) { return qvlib::Member(Feed(j), &QV_CVPORT::P); };
  auto Z = [this](const char* j, const char* i) { return qvlib::Member(Feed(j), &QV_CVPORT::Z, i); };
  // Products and sums of two members of the feed connection j, which is looked up once.
  auto FZ = [this](const char* j, const char* i) {
    const auto feed = Feed(j);
    return qvlib::Member(feed, &QV_CVPORT::F) * qvlib::Member(feed, &QV_CVPORT::Z, i);
  };
  auto FH = [this](const char* j) {
    const auto feed = Feed(j);
    return qvlib::Member(feed, &QV_CVPORT::F) * qvlib::Member(feed, &QV_CVPORT::H);
  };
  auto VT = [this](const char* j) {
    const auto feed = Feed(j);
    return qvlib::Member(feed, &QV_CVPORT::V) + qvlib::Member(feed, &QV_CVPORT::T);
  };

  const bool pdriven = PDRIVEN.v();
  const bool rflow = (*GLOBALRFLOW).v();
  // False only when reverse flow and pressure drive are both on, the same condition under which
  // Statements returns early. The flow sum and the mean composition and enthalpy are then not
  // written here.
  const bool mixing = LogicalNot(rflow && pdriven) != 0;
  // A single feed passes its composition and enthalpy straight through, with no test on the flow,
  // so both stay defined at zero flow.
  const bool single = SizeOfSet(feeds) == 1;
  // The sums whose terms use two members of one feed run over the feeds intersected with
  // themselves.
  if (mixing) p.Equation("QV_Eqn1", 1, FIN - sum(feeds, F));
  if (mixing && single) {
    for (const char* i : Each(components))
      for (const char* j : Each(feeds)) p.Equation("QV_Eqn2", 1, ZIN(i) - Z(j, i));
  } else if (mixing) {
    for (const char* i : Each(components)) {
      // Flow-weighted mean above EPS, plain mean otherwise, because at zero flow the weighted form
      // reads 0 = 0 and leaves ZIN undetermined. Flows 3 and 1 with fractions 0.2 and 0.6 give 1.2
      // / 4 = 0.3; the plain mean, with NC = 2, gives 0.4. Each branch holds one equation, so the
      // count does not depend on the flow.
      p.If("QV_If3", FIN > EPS,
           [&] {
             p.Equation("QV_Eqn3", 1,
                        (FIN * ZIN(i)) - sum(Common(feeds, feeds), [&](const char* j) { return FZ(j, i); }));
           },
           [&] { p.Equation("QV_Eqn4", 1, (NC * ZIN(i)) - sum(feeds, [&](const char* j) { return Z(j, i); })); });
    }
  }
  if (mixing && single) {
    for (const char* j : Each(feeds)) p.Equation("QV_Eqn5", 1, HIN - H(j));
  } else if (mixing) {
    // The same switch for the enthalpy: flows 3 and 1 with enthalpies 100 and 200 give 500 / 4 =
    // 125, and the plain mean gives 150.
    p.If("QV_If5", FIN > EPS,
         [&] {
           p.Equation("QV_Eqn6", 1, (FIN * HIN) - sum(Common(feeds, feeds), FH));
         },
         [&] { p.Equation("QV_Eqn7", 1, (NC * HIN) - sum(feeds, H)); });
  }
  // Pressure drive ties each feed's pressure to PIN, one equation per feed; reverse flow changes
  // only the equation's name. Otherwise there is one equation, and PIN takes the lowest feed
  // pressure: feeds at 5 and 3 give 3.
  if (pdriven) {
    for (const char* j : Each(feeds)) p.Equation(rflow ? "QV_Eqn8" : "QV_Eqn9", 2, P(j) - PIN);
  } else {
    p.Equation("QV_Eqn10", 2, PIN - minof(feeds, P));
  }
  // Brings V and T of each feed into an equation, since no other equation here uses them. No other
  // equation here reads DUMMYVAR.
  p.Equation("QV_Eqn11", 3, DUMMYVAR - sum(Common(feeds, feeds), VT));
}

int QV_INLETMIXER::DeclareStructure(int& count) {
  qvlib::StructurePass pass(*this, m_groupBase, count);
  EquationSites(pass);
  return pass.Status();
}

int QV_INLETMIXER::BuildExpressions(int& count, long long*& rows, long long*& columns) {
  qvlib::ExpressionPass pass(*this, m_groupBase, count, rows, columns);
  EquationSites(pass);
  return pass.Status();
}
