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
  assign(PDRIVEN, (*GLOBALPDRIVEN).v(), 4);
  assign(NC, SizeOfSet((*IN_F).ConnectionSet().v()), 5);
  // Without reverse flow through a pressure-driven mixer, the feeds' reverse-flow members that a
  // connection matched are fixed.
  if ((*GLOBALRFLOW).v() && PDRIVEN.v()) return;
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
  const KXValue& feeds = (*IN_F).ConnectionSet().v();
  const KXValue& components = ComponentList().v();
  // A member of the connection j, or null when the connection does not exist.
  auto F = [this](const char* j) -> QV_VarParam* { QV_CVPORT* f = Feed(j); return f ? &f->F : nullptr; };
  auto H = [this](const char* j) -> QV_VarParam* { QV_CVPORT* f = Feed(j); return f ? &f->H : nullptr; };
  auto P = [this](const char* j) -> QV_VarParam* { QV_CVPORT* f = Feed(j); return f ? &f->P : nullptr; };
  auto T = [this](const char* j) -> QV_VarParam* { QV_CVPORT* f = Feed(j); return f ? &f->T : nullptr; };
  auto V = [this](const char* j) -> QV_VarParam* { QV_CVPORT* f = Feed(j); return f ? &f->V : nullptr; };
  auto Z = [this](const char* j, const char* i) -> QV_VarParam* {
    QV_CVPORT* f = Feed(j);
    return f ? f->Z(i) : nullptr;
  };
  // A reduction over the feeds: code, one operand subtree per feed, then the closing code. The
  // loops whose terms use two members of one port run over the feeds intersected with themselves.
  auto reduce = [&](EOp code, bool intersect, auto&& operand) {
    p.Op(code);
    QV_StrSetValue product(feeds);
    if (intersect) product *= feeds;
    QV_StringSetIter j(product);
    while (j.Next()) operand(j.v());
    p.Op(QV_OP_CLOSE);
  };
  const bool pdriven = PDRIVEN.v();
  const bool rflow = (*GLOBALRFLOW).v();
  const bool mixing = LogicalNot(rflow && pdriven) != 0;
  const bool single = SizeOfSet(feeds) == 1;
  auto condition = [&] {
    p.Op(QV_OP_GREATER);
    p.Term(FIN);
    p.Term(*EPS);
  };

  if (mixing) {
    p.Equation("QV_Eqn1", 1);
    p.Op(QV_OP_SUBTRACT);
    p.Term(FIN);
    reduce(QV_OP_SUM, false, [&](const char* j) { p.Term(F(j)); });
  }
  if (mixing && single) {
    QV_StringSetIter i(components);
    while (i.Next()) {
      QV_StringSetIter j(feeds);
      while (j.Next()) {
        p.Equation("QV_Eqn2", 1);
        p.Op(QV_OP_SUBTRACT);
        p.Term(ZIN(i.v()));
        p.Term(Z(j.v(), i.v()));
      }
    }
  } else if (mixing) {
    QV_StringSetIter i(components);
    while (i.Next()) {
      const int s = p.If();
      p.Equation("QV_Eqn3", 1);
      p.Op(QV_OP_SUBTRACT);
      p.Op(QV_OP_MULTIPLY);
      p.Term(FIN);
      p.Term(ZIN(i.v()));
      reduce(QV_OP_SUM, true, [&](const char* j) {
        p.Op(QV_OP_MULTIPLY);
        p.Term(F(j));
        p.Term(Z(j, i.v()));
      });
      p.Else(s, "QV_If3", 1, condition);
      p.Equation("QV_Eqn4", 1);
      p.Op(QV_OP_SUBTRACT);
      p.Op(QV_OP_MULTIPLY);
      p.Term(NC);
      p.Term(ZIN(i.v()));
      reduce(QV_OP_SUM, false, [&](const char* j) { p.Term(Z(j, i.v())); });
      p.EndIf();
    }
  }
  if (mixing && single) {
    QV_StringSetIter j(feeds);
    while (j.Next()) {
      p.Equation("QV_Eqn5", 1);
      p.Op(QV_OP_SUBTRACT);
      p.Term(HIN);
      p.Term(H(j.v()));
    }
  } else if (mixing) {
    const int s = p.If();
    p.Equation("QV_Eqn6", 1);
    p.Op(QV_OP_SUBTRACT);
    p.Op(QV_OP_MULTIPLY);
    p.Term(FIN);
    p.Term(HIN);
    reduce(QV_OP_SUM, true, [&](const char* j) {
      p.Op(QV_OP_MULTIPLY);
      p.Term(F(j));
      p.Term(H(j));
    });
    p.Else(s, "QV_If5", 1, condition);
    p.Equation("QV_Eqn7", 1);
    p.Op(QV_OP_SUBTRACT);
    p.Op(QV_OP_MULTIPLY);
    p.Term(NC);
    p.Term(HIN);
    reduce(QV_OP_SUM, false, [&](const char* j) { p.Term(H(j)); });
    p.EndIf();
  }
  if (pdriven) {
    QV_StringSetIter j(feeds);
    while (j.Next()) {
      p.Equation(rflow ? "QV_Eqn8" : "QV_Eqn9", 2);
      p.Op(QV_OP_SUBTRACT);
      p.Term(P(j.v()));
      p.Term(PIN);
    }
  } else {
    p.Equation("QV_Eqn10", 2);
    p.Op(QV_OP_SUBTRACT);
    p.Term(PIN);
    reduce(QV_OP_MINOF, false, [&](const char* j) { p.Term(P(j)); });
  }
  p.Equation("QV_Eqn11", 3);
  p.Op(QV_OP_SUBTRACT);
  p.Term(DUMMYVAR);
  reduce(QV_OP_SUM, true, [&](const char* j) {
    p.Op(QV_OP_ADD);
    p.Term(V(j));
    p.Term(T(j));
  });
}

void QV_INLETMIXER::DeclareStructure(int& count) {
  qvlib::StructurePass pass(*this, m_groupBase, count);
  EquationSites(pass);
}

void QV_INLETMIXER::BuildExpressions(int& count, long long*& rows, long long*& columns) {
  qvlib::ExpressionPass pass(*this, m_groupBase, count, rows, columns);
  EquationSites(pass);
}
