// Stream, polymer, solid-substream and heat ports and the multiports, driven through the loaded
// library as the host drives them: the level chain of the port classes, the defaults over the
// component list and over the particle-size intervals, the polymer arrays' index orders, the
// connections of a multiport and the host's --connect.
#include <algorithm>
#include <string>
#include <vector>

#include "host/connections.h"
#include "library_fixture.h"
#include "qormexp/container.h"
#include "qormexp/flowsheet.h"
#include "qormexp/global.h"
#include "qormexp/multiport.h"

namespace {

using Lines = std::vector<std::string>;

class PortsTest : public LibraryTest {
 protected:
  // qvhost describe MODEL with the given settings; the exit status, and the output or the error.
  int Describe(const char* model, const std::vector<std::string>& components,
               const std::vector<std::pair<std::string, std::string>>& sets, Lines& out, std::string& error,
               const std::vector<std::pair<std::string, std::string>>& connects = {}, bool exactConnects = false) {
    qvhost::Options options;
    options.model = model;
    options.library = QV_MODEL_LIBRARY;
    options.components = components;
    options.sets = sets;
    options.connects = connects;
    options.defaultFeed = !exactConnects;
    return qvhost::DescribeCommand(options, out, error);
  }

  // The value lines whose path starts with the prefix, without "value ".
  static Lines ValuesUnder(const Lines& out, const std::string& prefix) {
    Lines found;
    for (const std::string& line : out)
      if (line.rfind("value " + prefix, 0) == 0) found.push_back(line.substr(6));
    return found;
  }
};

const std::vector<std::string> kThree = {"WATER", "TOLUENE", "NITROGEN"};

// ---- the level chain ------------------------------------------------------------------------------

struct RecordCase {
  const char* path;     // below IN_F.CONNECTION(F1)
  const char* attribute;
  double value;
  int levelOffset;      // from the level the port's ExecuteAssignments received
  int statement;
};

// A QV_CVPORT runs its bases' statements first, each base one level lower: the main port's six
// levels down, the material port's four, QV_MATERIALPORTR's three, QV_MATERIALPORTRP's two, the
// reverse-flow members' one, its own at the level it received.
const RecordCase kChain[] = {
    {"Z(TOLUENE)", "VALUE", 1.0 / 3, -6, 1},
    {"T_MAX", "VALUE", 9726.85, -4, 1},
    {"T_MIN", "VALUE", -253.15, -4, 2},
    {"AV", "VALUE", 1.0, -4, 3},
    {"T", "UPPER", 9726.85, -4, 4},
    {"T", "LOWER", -253.15, -4, 5},
    {"SLIP", "VALUE", 1.0, -3, 1},
    {"W(2)", "LOWER", -1.0, -2, 1},
    {"AVREV", "VALUE", 1.0, -1, 1},
    {"TREV", "UPPER", 9726.85, -1, 2},
    {"TREV", "LOWER", -253.15, -1, 3},
    {"ZREV(NITROGEN)", "VALUE", 1.0 / 3, -1, 4},
    {"F", "LOWER", -1e8, -1, 5},
    {"NINTERVALSNC", "VALUE", 10, 0, 15},
    {"T_NC(1)", "UPPER", 9726.85, 0, 24},
    {"ZM_NC(1)(WATER)", "VALUE", 1.0 / 3, 0, 26},
    {"PSD_NC(1)(10)", "VALUE", 0.1, 0, 27},
};

const QV_VarParamProp* Attribute(QV_Type* t, const std::string& attribute) {
  if (auto* link = dynamic_cast<QV_GlobalBase*>(t)) t = link->GlobalLink();
  auto* v = dynamic_cast<QV_VarParam*>(t);
  if (!v) return nullptr;
  if (attribute == "VALUE") return &v->VALUE();
  auto* var = dynamic_cast<QV_Variable*>(v);
  if (!var) return nullptr;
  return attribute == "LOWER" ? &var->LOWER() : &var->UPPER();
}

TEST_F(PortsTest, EachPortClassAssignsOneLevelBelowTheClassDerivedFromIt) {
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("INLETMIXER").ok());
  ASSERT_TRUE(qvhost::MakeConnections(session, {{"IN_F", "F1"}}).ok());
  auto* port = dynamic_cast<QV_Container*>(session.Find("IN_F.CONNECTION(F1)"));
  ASSERT_NE(port, nullptr);
  KXValue one;
  one.AddElement(1LL);
  KXValue rset = one;
  rset.AddElement(2LL);
  ASSERT_EQ(dynamic_cast<QV_VarParam*>(session.Find("IN_F.CONNECTION(F1).NCSOLID"))->VALUE().AssignUser(one), 0);
  ASSERT_EQ(dynamic_cast<QV_VarParam*>(session.Find("IN_F.CONNECTION(F1).RSET"))->VALUE().AssignUser(rset), 0);
  ASSERT_EQ(dynamic_cast<QV_VarParam*>(session.Find("IN_F.CONNECTION(F1).PSDNC"))->VALUE().AssignUser(KXValue(1)), 0);

  port->SetDims();
  EXPECT_EQ(port->ExecuteAssignments(7, 3), 0);
  port->SetDims();  // the interval set got its elements: size PSD_NC over it
  port->ExecuteAssignments(7, 3);
  for (const RecordCase& c : kChain) {
    SCOPED_TRACE(std::string(c.path) + "." + c.attribute);
    const QV_VarParamProp* prop = Attribute(session.Find(std::string("IN_F.CONNECTION(F1).") + c.path), c.attribute);
    ASSERT_NE(prop, nullptr);
    ASSERT_NE(prop->Record(), nullptr);
    EXPECT_DOUBLE_EQ(prop->Real(), c.value);
    EXPECT_EQ(prop->Record()->level(), 7 + c.levelOffset);
    EXPECT_EQ(prop->Record()->context(), 3);
    EXPECT_EQ(prop->Record()->statement(), c.statement);
  }
  EXPECT_EQ(qv::TakeFailure(), nullptr);
}

struct DerivesCase {
  const char* key;
  bool derives;
};

TEST_F(PortsTest, AConnectionPortDerivesFromTheKeysOfItsOwnBranchInAnyCase) {
  const DerivesCase cases[] = {
      {"Port CVPORT\tV12", true},
      {"port materialportrprev\tv12", true},
      {"PORT MATERIALPORTRP\tV12", true},
      {"Port MATERIALPORTR\tV12", true},
      {"Port MATERIALPORT\tV12", true},
      {"Port MOLEFRACTIONPORT\tV12", true},
      {"Port MAINPORT\tV12", true},
      {"Port GENERICPORT\tV12", true},       // the generic port's own answer
      {"Port MATERIALPORTREV\tV12", false},  // another branch of the chain
      {"Port MATERIALPORTRREV\tV12", false},
      {"Port HEATPORT\tV12", false},
      {"Port MAINPORT\tV13", false},
      {nullptr, false},
  };
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("INLETMIXER").ok());
  ASSERT_TRUE(qvhost::MakeConnections(session, {{"IN_F", "F1"}}).ok());
  auto* port = dynamic_cast<QV_Container*>(session.Find("IN_F.CONNECTION(F1)"));
  ASSERT_NE(port, nullptr);
  EXPECT_STREQ(port->QV_DefaultDESCRIPTION(), "Port CVPORT\tV12");
  for (const DerivesCase& c : cases) EXPECT_EQ(port->ContainerDerivesFrom(c.key), c.derives) << (c.key ? c.key : "null");
  EXPECT_EQ(port->Residuals(nullptr, 0, 0), 0);
  EXPECT_EQ(port->Jacobian(nullptr, 0, 0), 0);
}

// A generated array answers its full instance as class name, whatever its element: a port class,
// a type class over three index sets, a framework class.
TEST_F(PortsTest, ArraysOfEveryKindOfElementAnswerTheirFullInstance) {
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("INLETMIXER").ok());
  ASSERT_TRUE(qvhost::MakeConnections(session, {{"IN_F", "F1"}}).ok());
  const std::pair<const char*, const char*> cases[] = {
      {"IN_F.CONNECTION", "QV_ARRAY_S<QV_CVPORT, QV_CVPORT>"},
      {"IN_F.CONNECTION(F1)", "QV_CVPORT"},
      {"IN_F.CONNECTION(F1).PROXANAL", "QV_ARRAY_ISS<QV_COMPONENTATTRIBUTE, QV_COMPONENTATTRIBUTE>"},
      {"IN_F.CONNECTION(F1).PSD_NC", "QV_ARRAY_II<QV_MASSFRACTION, QV_MASSFRACTION>"},
      {"IN_F.CONNECTION(F1).T_MAX", "QV_Global<QV_REALPARAMETER>"},
  };
  for (const auto& [path, className] : cases) {
    const QV_Type* t = session.Find(path);
    ASSERT_NE(t, nullptr) << path;
    EXPECT_STREQ(t->ClassName(), className) << path;
  }
}

// ---- defaults ---------------------------------------------------------------------------------------

struct CompositionCase {
  std::vector<std::string> components;
  const char* fraction;  // as described; unused without components
};

TEST_F(PortsTest, CompositionsDefaultToEqualSharesOfTheComponentList) {
  const CompositionCase cases[] = {
      {{}, ""},  // no components: no elements and no division
      {{"WATER"}, "1.0"},
      {{"A", "B"}, "0.5"},
      {kThree, "0.3333333333333333"},
  };
  for (const CompositionCase& c : cases) {
    SCOPED_TRACE(c.components.size());
    Lines out;
    std::string error;
    ASSERT_EQ(Describe("INLETMIXER", c.components, {}, out, error), 0) << error;
    for (const char* array : {"Z(", "ZREV("}) {
      Lines z = ValuesUnder(out, std::string("IN_F.CONNECTION(F1).") + array);
      ASSERT_EQ(z.size(), c.components.size()) << array;
      for (std::size_t i = 0; i < z.size(); ++i)
        EXPECT_EQ(z[i], std::string("IN_F.CONNECTION(F1).") + array + c.components[i] + ") = " + c.fraction +
                            " free [0.0, 1.0]");
    }
  }
}

struct IntervalCase {
  const char* psdnc;
  const char* nintervals;
  const char* ncsolid;
  const char* intervalSet;
  std::size_t fractions;
  const char* fraction;
};

TEST_F(PortsTest, ParticleSizeFractionsFollowTheIntervalCount) {
  const IntervalCase cases[] = {
      {"0", "10", "{1, 2}", "{}", 0, ""},  // no NC intervals, nothing divided
      {"1", "10", "{1}", "{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}", 10, "0.1"},
      {"1", "4", "{1, 2}", "{1, 2, 3, 4}", 8, "0.25"},
      {"2", "2", "{7}", "{1, 2, 3, 4}", 4, "0.5"},
      {"1", "0", "{1}", "{}", 0, ""},      // zero intervals: an empty range, no division by 0
      {"1", "10", "{}", "{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}", 0, ""},  // no NC substream
  };
  for (const IntervalCase& c : cases) {
    SCOPED_TRACE(std::string("PSDNC ") + c.psdnc + " NINTERVALSNC " + c.nintervals + " NCSOLID " + c.ncsolid);
    Lines out;
    std::string error;
    ASSERT_EQ(Describe("INLETMIXER", kThree,
                       {{"IN_F.CONNECTION(F1).PSDNC", c.psdnc},
                        {"NINTERVALSNC", c.nintervals},
                        {"IN_F.CONNECTION(F1).NCSOLID", c.ncsolid}},
                       out, error),
              0)
        << error;
    EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F1).QV_PSD_NC_SET2 ").at(0),
              std::string("IN_F.CONNECTION(F1).QV_PSD_NC_SET2 = ") + c.intervalSet);
    Lines psd = ValuesUnder(out, "IN_F.CONNECTION(F1).PSD_NC(");
    ASSERT_EQ(psd.size(), c.fractions);
    for (const std::string& line : psd) EXPECT_NE(line.find(std::string(" = ") + c.fraction + " free"), std::string::npos) << line;
    EXPECT_TRUE(ValuesUnder(out, "IN_F.CONNECTION(F1).PSD_CI(").empty());  // PSDCI stays 0
  }
}

// Negative counts make no intervals, not four of -0.5. They come from a host other than qvhost,
// whose command line refuses them: here the flowsheet's value and the port's own, given directly.
TEST_F(PortsTest, NegativeIntervalCountsMakeNoIntervals) {
  ASSERT_EQ(qv::Flowsheet::Instance().SetUserValue("NINTERVALSNC", KXValue(-2LL)), 0);
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("INLETMIXER").ok());
  ASSERT_TRUE(qvhost::MakeConnections(session, {{"IN_F", "F1"}}).ok());
  KXValue one;
  one.AddElement(1LL);
  ASSERT_EQ(dynamic_cast<QV_VarParam*>(session.Find("IN_F.CONNECTION(F1).NCSOLID"))->VALUE().AssignUser(one), 0);
  ASSERT_EQ(dynamic_cast<QV_VarParam*>(session.Find("IN_F.CONNECTION(F1).PSDNC"))->VALUE().AssignUser(KXValue(-2LL)), 0);
  qvhost::Options options;
  options.model = "INLETMIXER";
  options.defaultFeed = false;  // connected above
  const qvhost::Status s = session.Run(options);
  ASSERT_TRUE(s.ok()) << s.message;
  const Lines out = session.Describe();
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F1).QV_PSD_NC_SET2 ").at(0), "IN_F.CONNECTION(F1).QV_PSD_NC_SET2 = {}");
  EXPECT_TRUE(ValuesUnder(out, "IN_F.CONNECTION(F1).PSD_NC(").empty());
  session.Release();
  qv::Flowsheet::Instance().Reset();
}

// The host starts every assignment cycle by retracting the model's assignments, the interval set's
// included, and the port sets it again: the elements over it stay, and so do the user's values.
TEST_F(PortsTest, UserValuesOnElementsOverAGeneratedSetSurviveTheCycles) {
  Lines out;
  std::string error;
  ASSERT_EQ(Describe("INLETMIXER", kThree,
                     {{"IN_F.CONNECTION(F1).PSDNC", "1"},
                      {"IN_F.CONNECTION(F1).NCSOLID", "{1}"},
                      {"IN_F.CONNECTION(F1).PSD_NC(1)(2)", "0.7"},
                      {"IN_F.CONNECTION(F1).Z(WATER)", "0.6"}},
                     out, error),
            0)
      << error;
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F1).PSD_NC(1)(2) ").at(0),
            "IN_F.CONNECTION(F1).PSD_NC(1)(2) = 0.7 free [0.0, 1.0]");
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F1).PSD_NC(1)(3) ").at(0),
            "IN_F.CONNECTION(F1).PSD_NC(1)(3) = 0.1 free [0.0, 1.0]");
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F1).Z(WATER) ").at(0), "IN_F.CONNECTION(F1).Z(WATER) = 0.6 free [0.0, 1.0]");
}

TEST_F(PortsTest, ARunawayIntervalCountIsAnErrorNotAnAllocation) {
  const std::pair<const char*, const char*> counts[] = {
      {"100000", "100000"},
      {"65536", "65536"},  // a product beyond the integer range, not wrapped to 0
  };
  for (const auto& [psdnc, nintervals] : counts) {
    SCOPED_TRACE(std::string("PSDNC ") + psdnc + " NINTERVALSNC " + nintervals);
    Lines out;
    std::string error;
    EXPECT_EQ(Describe("INLETMIXER", kThree, {{"IN_F.CONNECTION(F1).PSDNC", psdnc}, {"NINTERVALSNC", nintervals}}, out, error), 1);
    EXPECT_NE(error.find("particle-size intervals"), std::string::npos) << error;
  }
}

TEST_F(PortsTest, PolymerArraysAreIndexedInTheirDeclaredOrder) {
  Lines out;
  std::string error;
  ASSERT_EQ(Describe("INLETMIXER", kThree,
                     {{"IN_F.CONNECTION(F1).SEGMENTS", "{\"A\", \"B\"}"},
                      {"IN_F.CONNECTION(F1).SITES", "{1, 2, 3}"},
                      {"IN_F.CONNECTION(F1).SITESEGATTS", "{\"X\"}"},
                      {"IN_F.CONNECTION(F1).SITEATTS", "{\"Y\", \"Z\"}"},
                      {"IN_F.CONNECTION(F1).RSET", "{4}"}},
                     out, error),
            0)
      << error;
  const Lines polsiteseg = ValuesUnder(out, "IN_F.CONNECTION(F1).POLSITESEG(");
  ASSERT_EQ(polsiteseg.size(), 6u);  // segment, site, attribute
  EXPECT_EQ(polsiteseg.front().substr(0, polsiteseg.front().find(' ')), "IN_F.CONNECTION(F1).POLSITESEG(A)(1)(X)");
  EXPECT_EQ(polsiteseg.back().substr(0, polsiteseg.back().find(' ')), "IN_F.CONNECTION(F1).POLSITESEG(B)(3)(X)");
  const Lines polsite = ValuesUnder(out, "IN_F.CONNECTION(F1).POLSITE(");
  ASSERT_EQ(polsite.size(), 6u);  // site, attribute
  EXPECT_EQ(polsite[1].substr(0, polsite[1].find(' ')), "IN_F.CONNECTION(F1).POLSITE(1)(Z)");
  EXPECT_TRUE(ValuesUnder(out, "IN_F.CONNECTION(F1).POLSEG(").empty());  // SEGATTS is empty
  // W over RSET, its lower bound opened to -1 (the type's own is 0).
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F1).W("), Lines{"IN_F.CONNECTION(F1).W(4) = 1.0 free [-1.0, 1e+30]"});
}

// ---- multiports and connections ---------------------------------------------------------------------

TEST_F(PortsTest, AMultiportCountsItselfAndFindsItsConnections) {
  qvhost::Session session(*library_);
  ASSERT_TRUE(session.Create("INLETMIXER").ok());
  auto* inF = dynamic_cast<QV_MULTIPORT_BaseType*>(session.Find("IN_F"));
  ASSERT_NE(inF, nullptr);
  EXPECT_EQ(inF->PortCount(true), 1);  // itself, before any connection
  int k = 0;
  EXPECT_EQ(inF->GetPort(k, true), inF);
  EXPECT_EQ(k, -1);

  QV_PortType* a = inF->CreateConnectionPort("A", 0);
  QV_PortType* b = inF->CreateConnectionPort("B", 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(inF->ConnectionSet().v().Text(), "{\"A\", \"B\"}");
  EXPECT_EQ(inF->FindConnectionPort("B"), b);
  EXPECT_EQ(inF->FindConnectionPort("C"), nullptr);  // never added: nothing is made
  EXPECT_EQ(inF->ConnectionSet().v().SetSize(), 2);
  EXPECT_EQ(inF->PortCount(false), 3);
  k = 2;
  EXPECT_EQ(inF->GetPort(k, true), b);
  k = 3;
  EXPECT_EQ(inF->GetPort(k, true), nullptr);
  // The connections take the multiport's direction and host port type (IN_F is a feed input).
  QV_Type* connection = session.Find("IN_F.CONNECTION");
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->Direction(), QV_DIR_INPUT);
  EXPECT_EQ(connection->HostPortTypeValue(), QV_HOSTPORT_FEED);
  EXPECT_TRUE(connection->IsToBeExported());

  inF->UnsetIsToBeExported();
  inF->CreateConnectionPort("C", 0);
  EXPECT_FALSE(connection->IsToBeExported());
}

struct ConnectCase {
  std::vector<std::pair<std::string, std::string>> connects;
  const char* why;
};

TEST_F(PortsTest, BadConnectionsAreUsageErrorsThatChangeNothing) {
  const ConnectCase cases[] = {
      {{{"IN_F", "F2,F2"}}, "given twice"},
      {{{"IN_F", "F2,f2"}}, "given twice"},
      {{{"IN_F", "F2"}, {"IN_F", "F2"}}, "given twice"},
      {{{"IN_F", "F1"}}, "already connected"},
      {{{"IN_F", ""}}, "empty connection name"},
      {{{"IN_F", "F2,"}}, "empty connection name"},
      {{{"IN_F", "F(2)"}}, "may not contain"},
      {{{"IN_F", "F.2"}}, "may not contain"},
      {{{"FEED", "F2"}}, "not a multiport"},
      {{{"IN_F.CONNECTION", "F2"}}, "not a multiport"},
      {{{"IN_F.CONNECTION(F1)", "F2"}}, "not a multiport"},
  };
  for (const ConnectCase& c : cases) {
    SCOPED_TRACE(c.why);
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create("INLETMIXER").ok());
    ASSERT_TRUE(qvhost::MakeConnections(session, {{"IN_F", "F1"}}).ok());
    qvhost::Status s = qvhost::MakeConnections(session, c.connects);
    EXPECT_EQ(s.code, qvhost::kExitUsage);
    EXPECT_NE(s.message.find(c.why), std::string::npos) << s.message;
    auto* inF = dynamic_cast<QV_MULTIPORT_BaseType*>(session.Find("IN_F"));
    EXPECT_EQ(inF->ConnectionSet().v().Text(), "{\"F1\"}");
    EXPECT_EQ(inF->PortCount(false), 2);
  }
}

TEST_F(PortsTest, TheDefaultFeedAndExplicitConnectionsShowInTheDescription) {
  Lines out;
  std::string error;
  ASSERT_EQ(Describe("INLETMIXER", kThree, {{"IN_F.CONNECTION(F2).F", "3.5"}}, out, error, {{"IN_F", "F2,F3"}}, true), 0)
      << error;
  EXPECT_TRUE(ValuesUnder(out, "IN_F.CONNECTION(F1)").empty());  // an explicit --connect replaces the default
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F2).F ").at(0), "IN_F.CONNECTION(F2).F = 3.5 free [-100000000.0, 10000000000.0]");
  EXPECT_FALSE(ValuesUnder(out, "IN_F.CONNECTION(F3).T ").empty());

  ASSERT_EQ(Describe("INLETMIXER", kThree, {}, out, error), 0) << error;
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F1).T ").at(0), "IN_F.CONNECTION(F1).T = 25.0 free [-253.15, 9726.85]");
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F1).T_MAX ").at(0), "IN_F.CONNECTION(F1).T_MAX = 9726.85");

  // A flowsheet global set by name reaches every port that links it.
  ASSERT_EQ(Describe("INLETMIXER", kThree, {{"T_MAX", "500"}}, out, error, {{"IN_F", "F1,F2"}}, true), 0) << error;
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F2).T ").at(0), "IN_F.CONNECTION(F2).T = 25.0 free [-253.15, 500.0]");
  EXPECT_EQ(ValuesUnder(out, "IN_F.CONNECTION(F1).TREV ").at(0), "IN_F.CONNECTION(F1).TREV = 25.0 free [-253.15, 500.0]");

  Describe("FIRECALCS", kThree, {}, out, error, {{"IN_F", "F1"}}, true);
  EXPECT_NE(error.find("not a multiport"), std::string::npos) << error;
}

// Every allocation of the connections and the lifecycle, failed in turn: an error status, never a
// crash, and nothing left behind once the model is released.
TEST_F(PortsTest, AFailedAllocationAnywhereIsAFailureAndLeaksNothing) {
  const long before = qv::LiveBlocks();
  int failures = 0;
  bool completed = false;
  for (long n = 1; n < 5000 && !completed; ++n) {
    Lines out;
    std::string error;
    qv::FailAllocationAt(n);
    const int code = Describe("INLETMIXER", kThree, {{"IN_F.CONNECTION(F1).NCSOLID", "{1}"}}, out, error);
    const bool injected = qv::InjectedFailureHappened();
    qv::FailAllocationAt(0);
    qv::TakeFailure();
    EXPECT_EQ(qv::LiveBlocks(), before) << "allocation " << n;
    if (!injected) {
      EXPECT_EQ(code, 0) << error;
      completed = true;
      continue;
    }
    EXPECT_EQ(code, 1) << "allocation " << n << ": " << error;
    ++failures;
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(failures, 0);
}

// ---- the top-level model's ports ----------------------------------------------------------------

TEST_F(PortsTest, TheVesselsOutletPortsCarryTheirBoundsAndDefaults) {
  Lines out;
  std::string error;
  ASSERT_EQ(Describe("Tarvo3", kThree, {}, out, error), 0) << error;
  EXPECT_EQ(ValuesUnder(out, "OUT_V.T ").at(0), "OUT_V.T = 25.0 free [-253.15, 9726.85]");
  EXPECT_NE(ValuesUnder(out, "OUT_V.F ").at(0).find("[-100000000.0,"), std::string::npos);
  EXPECT_EQ(ValuesUnder(out, "OUT_V.ZREV(").size(), 3u);
  EXPECT_FALSE(ValuesUnder(out, "OUT_L1.W").size() > 0);  // RSET empty: no W elements
  EXPECT_FALSE(ValuesUnder(out, "OUT_HS.Q ").empty());
}

TEST_F(PortsTest, TheVesselsHeatAndReliefMultiportsTakeConnections) {
  Lines out;
  std::string error;
  const int code = Describe("Tarvo3", kThree, {}, out, error,
                            {{"IN_F", "F1"}, {"IN_HS", "H1"}, {"OUT_RELIEF", "R1,R2"}}, true);
  ASSERT_EQ(code, 0) << error;
  EXPECT_FALSE(ValuesUnder(out, "IN_HS.CONNECTION(H1).Q ").empty());
  EXPECT_EQ(ValuesUnder(out, "OUT_RELIEF.CONNECTION(R1).SLIP ").at(0),
            "OUT_RELIEF.CONNECTION(R1).SLIP = 1.0 free [-1e+30, 1e+30]");
  EXPECT_NE(ValuesUnder(out, "OUT_RELIEF.CONNECTION(R2).F ").at(0).find("[-100000000.0,"), std::string::npos);
}

}  // namespace
