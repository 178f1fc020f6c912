// The vessel as the host assembles it: the vessel's rows, then the rows of its submodels depth
// first, as one system with one numbering of rows and groups. At a steady state worked out here
// from the property routines' own flash and the equipment routines' own geometry, every residual
// of that system vanishes: the mixer, the pressure and the outlets, the balances and holdups, the
// copies to the flash and fire-load submodels and the flash with its properties together.
#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "library_fixture.h"
#include "properties.h"
#include "qormexp/derivative.h"
#include "qormexp/global.h"
#include "qormexp/varparam.h"
#include "vessel_geometry.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// Runs a vessel, or one of its submodels standing alone, through the host's lifecycle.
class AssembledTest : public FreshFlowsheetTest {
 protected:
  void TearDown() override {
    session_.reset();
    FreshFlowsheetTest::TearDown();
  }

  void Run(const char* model, const std::vector<std::string>& components, const Pairs& sets) {
    qv::Flowsheet::Instance().SetComponents(components);
    session_ = std::make_unique<qvhost::Session>(*library_);
    qvhost::Options options;
    options.model = model;
    options.library = QV_MODEL_LIBRARY;
    options.components = components;
    options.sets = sets;
    qvhost::Status s = session_->Create(model);
    if (s.ok()) s = session_->Run(options);
    ASSERT_TRUE(s.ok()) << s.message;
  }

  Lines Described(const char* kind) const {
    Lines out;
    for (const std::string& line : session_->Describe())
      if (line.rfind(kind, 0) == 0) out.push_back(line);
    return out;
  }

  std::unique_ptr<qvhost::Session> session_;
};

// --- The tree's rows and groups ---------------------------------------------------------------

// One "equation" line taken apart.
struct Row {
  int row = 0;
  std::string object;  // the path of the submodel, empty for the vessel
  std::string name;    // with its suffix
  int group = 0;
};

Row RowOf(const std::string& line) {
  std::istringstream in(line);
  std::string word, name, groupWord;
  Row r;
  in >> word >> r.row >> name >> groupWord >> r.group;
  const std::size_t dot = name.rfind(").");
  if (dot != std::string::npos) {
    r.object = name.substr(0, dot + 1);
    r.name = name.substr(dot + 2);
  } else {
    r.name = name;
  }
  return r;
}

struct TreeCase {
  const char* what;
  Pairs sets;
  std::vector<std::string> objects;  // the submodels whose rows follow the vessel's, in order
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.what; }

const TreeCase kTreeCases[] = {
    {"instantaneous", {}, {"PTARVO3_INSTANT(1)"}},
    {"instantaneous, fire calculations asked", {{"DOFIRECALCS", "true"}}, {"PTARVO3_INSTANT(1)"}},
    {"dynamic", {{"MODE", "Dynamic"}}, {"PTARVO3_DYN(1)"}},
    {"dynamic with fire calculations", {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}},
     {"PTARVO3_DYN(1)", "FIRELOADS(1)"}},
    {"dynamic with fire calculations under API-2000, procedure flash",
     {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}, {"FIRESTANDARD", "API-2000"}, {"GLOBALFLASHBASIS", "ProcedurePH"}},
     {"PTARVO3_DYN(1)", "FIRELOADS(1)"}},
};

class TreeTest : public AssembledTest, public ::testing::WithParamInterface<TreeCase> {};

// The vessel's rows come first, then each submodel's as one block; the rows are numbered on across
// the blocks, each submodel's groups lie above every group before it, and the summary counts the
// whole system.
TEST_P(TreeTest, VesselRowsThenEachSubmodelsRowsAsOneSystem) {
  const TreeCase& c = GetParam();
  Run("Tarvo3", {"WATER", "TOLUENE", "NITROGEN"}, c.sets);
  std::vector<std::string> objects;
  std::map<std::string, std::pair<int, int>> groups;  // object -> lowest and highest group
  int next = 0;
  std::string object;
  bool first = true;
  for (const std::string& line : Described("equation ")) {
    const Row r = RowOf(line);
    if (first || r.object != object) {
      ASSERT_TRUE(first || r.row == next) << "a block starts on the next row: " << line;
      ASSERT_EQ(r.object.empty(), first) << "the vessel's rows come first, and only they: " << line;
      ASSERT_EQ(groups.count(r.object), 0u) << "the rows of " << r.object << " are split: " << line;
      object = r.object;
      if (!object.empty()) objects.push_back(object);
      groups[object] = {r.group, r.group};
      first = false;
    }
    // Rows follow one another; the branches of runtime conditions share their rows.
    ASSERT_LE(r.row, next) << line;
    next = std::max(next, r.row + 1);
    auto& g = groups[object];
    g.first = std::min(g.first, r.group);
    g.second = std::max(g.second, r.group);
  }
  EXPECT_EQ(objects, c.objects);
  // The group counter stands at the highest group before a submodel, which numbers its groups on
  // from there: the flash element from its base + 4, the fire element from its base + 7.
  int highest = groups[""].second;
  for (const std::string& o : objects) {
    EXPECT_EQ(groups[o].first, highest + (o.rfind("FIRELOADS", 0) == 0 ? 7 : 4)) << o;
    highest = groups[o].second;
  }
  const Lines summary = Described("summary ");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_NE(summary[0].find(" equations " + std::to_string(next) + " "), std::string::npos) << summary[0];
  long long nonzeros = 0;
  for (QV_Container* container : session_->Containers())
    if (auto* m = dynamic_cast<QV_ModelType*>(container)) nonzeros += m->m_nonZeroCount;
  EXPECT_NE(summary[0].find(" nonzeros " + std::to_string(nonzeros)), std::string::npos) << summary[0];
}

INSTANTIATE_TEST_SUITE_P(Configurations, TreeTest, ::testing::ValuesIn(kTreeCases),
                         [](const ::testing::TestParamInfo<TreeCase>& i) { return CaseName(i.param.what); });

// A submodel's block in the tree holds the rows the same submodel gives standing alone, in the
// same order and with the same group offsets, its path before each name.
TEST_F(AssembledTest, ASubmodelsBlockIsTheSubmodelsOwnSystemUnderItsPath) {
  using Block = std::vector<std::pair<std::string, int>>;  // names; groups counted from the first
  const auto blockOf = [this](const std::string& object) {
    Block block;
    for (const std::string& line : Described("equation ")) {
      const Row r = RowOf(line);
      if (r.object == object) block.emplace_back(r.name, r.group);
    }
    const int base = block.empty() ? 0 : block.front().second;
    for (auto& [name, group] : block) group -= base;
    return block;
  };
  const std::vector<std::string> components = {"WATER", "TOLUENE", "NITROGEN"};
  Run("Tarvo3", components, {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}});
  const Block flash = blockOf("PTARVO3_DYN(1)"), fire = blockOf("FIRELOADS(1)");
  Run("PROPS_TARVO3", components, {});
  EXPECT_EQ(flash, blockOf(""));
  Run("FIRECALCS", components, {});
  EXPECT_EQ(fire, blockOf(""));
  EXPECT_FALSE(flash.empty());
  EXPECT_FALSE(fire.empty());
}

// --- Steady states ------------------------------------------------------------------------------

// A value for every variable that takes part, by path; "$PATH" is the time derivative of PATH.
using State = std::map<std::string, double>;

// The phases of a mixture at T and P as the ideal-solution property routines see them: the
// vapour-liquid split of their flash; the phases in equilibrium, y = K x, the absent one
// incipient (its fractions summing short of 1 when the mixture is all liquid or all vapour);
// the phases' molar enthalpies, densities and weights, of their compositions normalised, as the
// property routines take every composition. The model never forms a second liquid: liquid 2 is
// an incipient copy of liquid 1.
struct Phases {
  double vf = 0.0;
  std::vector<double> x, y, k;
  double sumX = 1.0, sumY = 1.0;
  double hv = 0.0, hl = 0.0, rhov = 0.0, rhol = 0.0, mwv = 0.0, mwl = 0.0;
  double Enthalpy() const { return vf * hv + (1.0 - vf) * hl; }
};

std::vector<const qvr::ComponentData*> DataOf(const std::vector<std::string>& components) {
  std::vector<const qvr::ComponentData*> c;
  for (const std::string& name : components) c.push_back(qvr::FindComponent(name.c_str()));
  return c;
}

// T in C, as the models hold it.
Phases Flash(const std::vector<const qvr::ComponentData*>& c, const std::vector<double>& z, double celsius, double P) {
  const int n = static_cast<int>(c.size());
  const double T = qvr::Kelvin(celsius);
  const qvr::Split split = qvr::FlashTP(c.data(), n, qvr::Feed(z.data(), n), T, P);
  Phases ph;
  ph.vf = split.beta;
  const bool vapour = ph.vf >= 1.0;
  for (int i = 0; i < n; ++i) {
    ph.k.push_back(qvr::VapourPressure(*c[i], T) / P);
    ph.x.push_back(vapour ? split.y[i] / ph.k[i] : split.x[i]);
    ph.y.push_back(ph.k[i] * ph.x[i]);
  }
  ph.sumX = ph.sumY = 0.0;
  for (int i = 0; i < n; ++i) {
    ph.sumX += ph.x[i];
    ph.sumY += ph.y[i];
  }
  ph.hv = qvr::VapourMixEnthalpy(c.data(), n, split.y, T);
  ph.hl = qvr::LiquidMixEnthalpy(c.data(), n, split.x, T);
  ph.rhov = P / (qvr::kGasConstant * T);
  double volume = 0.0;
  for (int i = 0; i < n; ++i) {
    volume += split.x[i] / c[i]->liquidDensity;
    ph.mwv += split.y[i] * c[i]->molarWeight;
    ph.mwl += split.x[i] * c[i]->molarWeight;
  }
  ph.rhol = 1.0 / volume;
  return ph;
}

// A steady vessel: its feed, its temperature and pressure drop, and the options that shape it.
struct SteadyCase {
  const char* what;
  std::vector<std::string> components;
  std::vector<double> z;
  double flow;           // kmol/h
  double feedT, feedP;   // C, bar
  double T;              // the vessel's, C
  double pressureDrop;   // bar
  double entrained;      // instantaneous: ENTR1; dynamic: the liquid fraction of the vapour outlet
  Pairs sets;            // MODE and the other options
  double fill = 0.0;     // dynamic: the level as a fraction of the vessel's height
  double length = 0.0, diameter = 0.0;  // dynamic: the vessel's size, m
};

void PrintTo(const SteadyCase& c, std::ostream* os) { *os << c.what; }

bool Has(const Pairs& sets, const char* path, const char* value) {
  for (const auto& [p, v] : sets)
    if (p == path && v == value) return true;
  return false;
}

const char* OptionOf(const Pairs& sets, const char* path, const char* otherwise) {
  for (const auto& [p, v] : sets)
    if (p == path) return v.c_str();
  return otherwise;
}

// Values of the model's own defaults that the state depends on (limits, constants, globals).
class Defaults {
 public:
  explicit Defaults(const qvhost::Session& s) : s_(s) {}
  double operator()(const std::string& path) const {
    QV_Type* t = s_.Find(path);
    auto* v = dynamic_cast<QV_VarParam*>(t);
    if (auto* link = dynamic_cast<QV_GlobalBase*>(t)) v = link->GlobalLink();
    EXPECT_NE(v, nullptr) << path;
    return v ? v->CurrentValue().Real() : 0.0;
  }

 private:
  const qvhost::Session& s_;
};

// The ramps of the availability and overflow routines at their ends: 0 at or below the start, 1
// from start + width on.
double Ramp(double x, double start, double width) {
  if (x <= start) return 0.0;
  return x >= start + width ? 1.0 : (x - start) / width;
}

// A feed of polymer TOLUENE of one segment, WATER, with its zeroth and second moments and its
// segment flow, each in its attribute's scale.
const Pairs kPolymer = {{"POLYMER_IN_FEED(F1)", "Yes"},
                        {"POLYMER", R"({"TOLUENE"})"},
                        {"SEGMENTS", R"({"WATER"})"},
                        {"POLYATTSEL", R"({"ZMOM", "SMOM", "SFLOW"})"}};
constexpr double kFeedZeroth = 2.0, kFeedSecond = 30.0, kFeedSegment = 5.0;

bool Polymer(const SteadyCase& c) { return Has(c.sets, "POLYMER_IN_FEED(F1)", "Yes"); }

// The flash checks the stability of its liquids unless told not to; with polymer it holds both
// locks at 0 instead.
bool StabilityCheck(const SteadyCase& c) { return !Polymer(c) && !Has(c.sets, "GLOBALLLSTABILITYCHECK", "Off"); }

// The polymer's attributes: the feed's; the vessel's, `enrichment` times the feed's (what leaves
// with the liquid carries all the polymer's attributes); the liquid 1 outlet's, the vessel's; the
// flash element's copies in the property system's units; the average degrees of polymerization.
void PolymerAttributes(State& s, const SteadyCase& c, const Defaults& d, const std::string& flash, double enrichment) {
  for (std::size_t i = 0; i < c.components.size(); ++i)
    s["MWS(" + c.components[i] + ")"] = qvr::FindComponent(c.components[i].c_str())->molarWeight;
  const std::string feed = "IN_F.CONNECTION(F1).";
  s[feed + "POLSCALAR(ZMOM)"] = kFeedZeroth;
  s[feed + "POLSCALAR(SMOM)"] = kFeedSecond;
  s[feed + "POLSEG(WATER)(SFLOW)"] = kFeedSegment;
  const double zeroth = kFeedZeroth * enrichment, second = kFeedSecond * enrichment;
  const double segment = kFeedSegment * enrichment;
  for (const std::string& p : {std::string(), std::string("OUT_L1.")}) {
    s[p + "POLSCALAR(ZMOM)"] = zeroth;
    s[p + "POLSCALAR(SMOM)"] = second;
    s[p + "POLSEG(WATER)(SFLOW)"] = segment;
  }
  const double zmomc = 1000 * zeroth * d("POLSCALES(ZMOM)"), sflowc = 1000 * segment * d("POLSCALES(SFLOW)");
  const double smomc = second * d("POLSCALES(SMOM)");
  for (const std::string& p : {std::string(), flash}) {
    s[p + "ZMOMC"] = zmomc;
    s[p + "SFLOWC(WATER)"] = sflowc;
    s[p + "SMOMC"] = smomc;
  }
  s["DPN"] = sflowc / (1e-10 + zmomc);
  s["DPW"] = 1000 * smomc / (1e-10 + sflowc);
  s["PDI"] = s["DPW"] / s["DPN"];
}

// The property-flash element at a state: the phases of the vessel with their properties; z and
// the phase fractions of what the element flashes; the phase factors and the extended vapour
// fraction that the equation flash gives them; LOCK2 1 when the stability check reports the second
// liquid absent. DSID, the name of the fitted data set, is the routine's to give (taken from its
// call by the test).
void FlashElement(State& s, const std::string& p, const std::vector<std::string>& components, const Phases& ph,
                  const std::vector<double>& z, double vf, double T, double P, bool stabilityCheck) {
  s[p + "T"] = T;
  s[p + "P"] = P;
  double sumY = 0.0;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& c = components[i];
    s[p + "Z(" + c + ")"] = z[i];
    s[p + "X1(" + c + ")"] = s[p + "X2(" + c + ")"] = ph.x[i];
    s[p + "Y(" + c + ")"] = ph.y[i];
    s[p + "K1(" + c + ")"] = s[p + "K2(" + c + ")"] = ph.k[i];
    sumY += ph.y[i];
  }
  s[p + "VF"] = vf;
  s[p + "LF1"] = 1.0 - vf;
  s[p + "LF2"] = 0.0;
  // An all-liquid mixture: the incipient vapour's fractions sum short of 1 by the vapour factor;
  // an all-vapour one: the incipient liquids' by the liquid factors.
  const double vfactor = vf > 0.0 ? 0.0 : 1.0 - sumY;
  const double lfactor = vf < 1.0 ? 0.0 : 1.0 - ph.sumX;
  s[p + "VFACTOR"] = vfactor;
  s[p + "L1FACTOR"] = s[p + "L2FACTOR"] = lfactor;
  s[p + "ZFACTOR"] = 1.0;
  s[p + "VFR"] = vf - vfactor + 1000 * lfactor * lfactor;  // extended past 1 when both liquids are absent
  s[p + "H"] = vf * ph.hv + (1.0 - vf) * ph.hl;
  s[p + "HV"] = ph.hv;
  s[p + "HL1"] = s[p + "HL2"] = ph.hl;
  s[p + "RHOV"] = ph.rhov;
  s[p + "RHOL1"] = s[p + "RHOL2"] = ph.rhol;
  s[p + "RHOML1"] = s[p + "RHOML2"] = ph.rhol * ph.mwl;
  s[p + "MWV"] = ph.mwv;
  s[p + "MWL1"] = s[p + "MWL2"] = ph.mwl;
  s[p + "LOCK1"] = vf < 1.0 ? 0.0 : 1.0;
  s[p + "LOCK2"] = stabilityCheck ? 1.0 : 0.0;
}

// The vessel's own copies of the phases, the outlets' liquid streams and the liquid mixing.
void VesselPhases(State& s, const std::vector<std::string>& components, const Phases& ph, double T, double P) {
  s["T"] = T;
  s["P"] = P;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string& c = components[i];
    s["X1(" + c + ")"] = s["X2(" + c + ")"] = s["X(" + c + ")"] = ph.x[i];
    s["Y(" + c + ")"] = ph.y[i];
    s["OUT_L1.Z(" + c + ")"] = s["OUT_L2.Z(" + c + ")"] = ph.x[i];
  }
  s["HV"] = ph.hv;
  s["HL1"] = s["HL2"] = s["HL"] = ph.hl;
  s["RHOV"] = ph.rhov;
  s["RHOL1"] = s["RHOL2"] = s["RHOL"] = ph.rhol;
  s["BETA"] = ph.vf < 1.0 ? 1.0 : 0.0;  // liquid 1's share of the liquid; no liquid, no share
  for (const char* out : {"OUT_V", "OUT_L1", "OUT_L2"}) {
    s[std::string(out) + ".T"] = T;
    s[std::string(out) + ".P"] = P;
  }
  s["OUT_L1.H"] = s["OUT_L2.H"] = ph.hl;
  s["OUT_L1.V"] = s["OUT_L2.V"] = 1.0 / ph.rhol;
  s["OUT_L1.SLIP"] = s["OUT_L2.SLIP"] = 1.0;
  s["OUT_L2.F"] = 0.0;
}

// The feed at its own conditions and the mixer's copies of it.
void Feed(State& s, const SteadyCase& c, const Phases& feed) {
  const std::string f = "IN_F.CONNECTION(F1).";
  const double volume = feed.vf / feed.rhov + (1.0 - feed.vf) / feed.rhol;
  s[f + "F"] = s["FIN"] = c.flow;
  s[f + "T"] = c.feedT;
  s[f + "P"] = s["PIN"] = c.feedP;
  s[f + "H"] = s["HIN"] = feed.Enthalpy();
  s[f + "V"] = volume;
  s[f + "AV"] = s["AVIN"] = 1.0;
  s["DUMMYVAR"] = volume + c.feedT;
  for (std::size_t i = 0; i < c.components.size(); ++i)
    s[f + "Z(" + c.components[i] + ")"] = s["ZIN(" + c.components[i] + ")"] = c.z[i];
}

// What both modes start from: the feed at its own conditions with the mixer's copies of it; the
// vessel's pressure; the phases of the feed at the vessel's T and P with the vessel's and its
// liquid outlets' copies of them.
struct Start {
  State state;
  Phases feed, vessel;
  double P = 0.0;
};

Start StartOf(const SteadyCase& c) {
  Start start;
  const auto data = DataOf(c.components);
  start.feed = Flash(data, c.z, c.feedT, c.feedP);
  start.P = c.feedP - c.pressureDrop;
  start.vessel = Flash(data, c.z, c.T, start.P);
  Feed(start.state, c, start.feed);
  VesselPhases(start.state, c.components, start.vessel, c.T, start.P);
  return start;
}

// The steady instantaneous vessel: the flash of the feed at the vessel's T and P, reached with the
// duty the enthalpy balance asks; the vapour outlet carries the entrained share of liquid 1.
State Instantaneous(const SteadyCase& c, const Defaults& d) {
  const Start start = StartOf(c);
  State s = start.state;
  const Phases &feed = start.feed, &ph = start.vessel;
  const double P = start.P;
  FlashElement(s, "PTARVO3_INSTANT(1).", c.components, ph, c.z, ph.vf, c.T, P, StabilityCheck(c));
  const double F = c.flow, vf = ph.vf, lf1 = 1.0 - vf, e1 = c.entrained;
  s["VF"] = vf;
  s["LF1"] = s["LF"] = lf1;
  s["LF2"] = 0.0;
  s["PDROP"] = s["PDROPR"] = c.pressureDrop;
  s["HOUT"] = ph.Enthalpy();
  const double Q = F * (ph.Enthalpy() - feed.Enthalpy());
  s["Q"] = s["QR"] = Q;
  s["HDIFF"] = Q / F;
  s["QFIRE"] = 0.0;
  s["ENTR1"] = e1;
  s["ENTR2"] = 0.0;
  // The share of the feed that leaves as vapour; without any, the vapour outlet's state is the
  // incipient vapour's.
  const double share = vf + lf1 * e1;
  const double v = share > 0.0 ? vf / share : 1.0, l = share > 0.0 ? lf1 * e1 / share : 0.0;
  s["OUT_V.F"] = share * F;
  s["OUT_L1.F"] = F * lf1 * (1.0 - e1);
  s["OUT_V.H"] = v * ph.hv + l * ph.hl;
  s["OUT_V.V"] = v / ph.rhov + l / ph.rhol;
  for (std::size_t i = 0; i < c.components.size(); ++i)
    s["OUT_V.Z(" + c.components[i] + ")"] = v * ph.y[i] + l * ph.x[i];
  const double fracMin = d("FRAC_MIN");
  s["OUT_V.AV"] = Ramp(vf, 0.0, fracMin);
  s["OUT_L1.AV"] = Ramp(lf1, 0.0, fracMin);
  s["OUT_L2.AV"] = 0.0;
  s["SOLMODE"] = 2.0;  // the run is dynamic
  s["$QCUM"] = Q * d("TIMESCALER") / 3600;
  s["OUT_HS.Q"] = -Q;
  if (Polymer(c)) PolymerAttributes(s, c, d, "PTARVO3_INSTANT(1).", 1.0);
  return s;
}

// API-521 without drainage credit: 34,500 F A^0.82 Btu/h for A in ft2, in GJ/h.
double FireLoad(double wettedArea) {
  const double ft2 = wettedArea / (0.3048 * 0.3048);
  return 34500.0 * 1.0550558e-06 * std::pow(ft2, 0.82);
}

// The steady dynamic vessel at a level: its holdup is the vessel's T and P split of what fills
// it, the vapour above the level and liquid 1 below; its outlets carry the feed's own split at
// those conditions, so that nothing accumulates; the duty closes the enthalpy balance. With fire
// calculations the fire heats the vessel too and the specified duty is what remains.
State Dynamic(const SteadyCase& c, const Defaults& d) {
  const Start start = StartOf(c);
  State s = start.state;
  const Phases &feed = start.feed, &ph = start.vessel;
  const double P = start.P;
  const bool fire = Has(c.sets, "DOFIRECALCS", "true");
  s["PDROP"] = c.pressureDrop;

  // Geometry and holdup.
  qvr::Orientation orientation;
  qvr::Head head;
  EXPECT_TRUE(qvr::ParseOrientation(OptionOf(c.sets, "ORIENTATION", "Vertical"), orientation));
  EXPECT_TRUE(qvr::ParseHead(OptionOf(c.sets, "H_TYPE", "Elliptical"), head));
  const double L = c.length, D = c.diameter;
  const double V = qvr::VesselVolume(head, L, D);
  const double level = c.fill * qvr::VesselHeight(orientation, head, L, D);
  const double VL = qvr::LiquidVolume(orientation, head, level, L, D);
  const double MV = (V - VL) * ph.rhov, ML = VL * ph.rhol, M = MV + ML;
  s["L_TANK"] = L;
  s["D_TANK"] = D;
  s["LEVEL"] = level;
  s["LEVEL_L2"] = 0.0;
  s["V"] = V;
  s["VL"] = s["VL1"] = VL;
  s["VL2"] = 0.0;
  s["VV"] = V - VL;
  s["MV"] = MV;
  s["ML"] = s["ML1"] = ML;
  s["ML2"] = 0.0;
  s["M"] = M;
  s["VF"] = MV / M;
  s["LF"] = s["LF1"] = ML / M;
  s["LF2"] = 0.0;
  std::vector<double> holdup;
  for (std::size_t i = 0; i < c.components.size(); ++i) {
    const double mc = MV * ph.y[i] + ML * ph.x[i];
    s["MC(" + c.components[i] + ")"] = mc;
    s["$MC(" + c.components[i] + ")"] = 0.0;
    holdup.push_back(mc / M);
  }
  FlashElement(s, "PTARVO3_DYN(1).", c.components, ph, holdup, MV / M, c.T, P, StabilityCheck(c));
  s["E"] = MV * ph.hv + ML * ph.hl - d("UCF13") * P * V;
  s["$E"] = 0.0;

  // Outlets: the vapour outlet carries the liquid fraction e of liquid 1; the two outlets together
  // carry the feed's split.
  const double F = c.flow, e = c.entrained;
  const double FV = ph.vf * F / (1.0 - e);
  const double FL1 = (1.0 - ph.vf) * F - e * FV;
  s["OUT_V.F"] = FV;
  s["OUT_L1.F"] = FL1;
  s["LF1_V"] = e;
  s["LF2_V"] = 0.0;
  s["ENTR1"] = e * FV / (FL1 + e * FV + d("EPS"));
  s["ENTR2"] = 0.0;
  s["OUT_V.H"] = (1.0 - e) * ph.hv + e * ph.hl;
  s["OUT_V.V"] = (1.0 - e) / ph.rhov + e / ph.rhol;
  for (std::size_t i = 0; i < c.components.size(); ++i)
    s["OUT_V.Z(" + c.components[i] + ")"] = (1.0 - e) * ph.y[i] + e * ph.x[i];

  // Vent and overflow: the pressure lies within its limits and the liquid below the top margin.
  s["AV_V"] = s["OUT_V.AV"] = Ramp(P, d("P_MIN"), d("DEL_PL"));
  s["FV_VENT"] = 0.0;
  s["AV_L1"] = s["OUT_L1.AV"] = Ramp(VL, 0.0, std::fabs(d("DEL_VL1")) * V);
  s["FL1_OVER"] = 0.0;
  s["AV_L2"] = s["OUT_L2.AV"] = 0.0;
  s["FL2_OVER"] = 0.0;
  EXPECT_LT(VL, (1.0 - std::fabs(d("DEL_VU"))) * V) << "the vessel would overflow";

  // Heat: the duty that closes the balance, the fire's share of it and no wall heat.
  const double Q = FV * s["OUT_V.H"] + FL1 * ph.hl - F * feed.Enthalpy();
  double qfire = 0.0;
  if (fire) {
    const std::string f = "FIRELOADS(1).";
    const double elevation = d("ELEVATION");
    EXPECT_LT(elevation + level, 7.62) << "the liquid reaches above the fire zone";
    EXPECT_GT(elevation, d("EPS")) << "the vessel stands on the ground";
    const double area = qvr::WettedArea(orientation, head, level, L, D);
    qfire = FireLoad(area);
    s[f + "L_TANK"] = L;
    s[f + "D_TANK"] = D;
    s[f + "LEVEL"] = s[f + "FIRELEVEL"] = level;
    s[f + "ELEVATION"] = elevation;
    s[f + "ENVFACTOR"] = d("ENVFACTOR");
    s[f + "AWETTED"] = s[f + "AFIRE"] = area;
    s[f + "FACTOR"] = 1.0;
    s[f + "HEATLOAD"] = s["HEATLOAD"] = qfire;
  }
  s["QFIRE"] = qfire;
  s["QWALL"] = 0.0;
  s["Q"] = Q;
  s["QACT"] = s["QR"] = Q - qfire;
  s["SOLMODE"] = 2.0;
  s["$QCUM"] = Q * d("TIMESCALER") / 3600;
  s["OUT_HS.Q"] = -Q;
  if (Polymer(c)) {
    // The polymer that leaves with the vapour carries no attributes: those of the vessel's are
    // richer by what the liquid leaves with of the polymer fed. The holdups hold them steady.
    const auto tol = static_cast<std::size_t>(
        std::find(c.components.begin(), c.components.end(), "TOLUENE") - c.components.begin());
    const double mw = qvr::FindComponent("TOLUENE")->molarWeight;
    const double rate = FL1 * ph.x[tol] * mw;
    s["RATE_POL_OUT"] = rate;
    PolymerAttributes(s, c, d, "PTARVO3_DYN(1).", F * c.z[tol] * mw / rate);
    const double held = s["MC(TOLUENE)"] * mw;
    s["MSCALAR(ZMOM)"] = s["POLSCALAR(ZMOM)"] * held;
    s["MSCALAR(SMOM)"] = s["POLSCALAR(SMOM)"] * held;
    s["MSEG(WATER)(SFLOW)"] = s["POLSEG(WATER)(SFLOW)"] * held;
    s["$MSCALAR(ZMOM)"] = s["$MSCALAR(SMOM)"] = s["$MSEG(WATER)(SFLOW)"] = 0.0;
  }
  return s;
}

const std::vector<std::string> kWaterTolueneNitrogen = {"WATER", "TOLUENE", "NITROGEN"};
const std::vector<std::string> kMethaneEthanolBenzene = {"METHANE", "ETHANOL", "BENZENE"};
const Pairs kDynamic = {{"MODE", "Dynamic"}};

Pairs With(Pairs a, const Pairs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const SteadyCase kSteadyCases[] = {
    {"instantaneous, a two-phase feed heated", kWaterTolueneNitrogen, {0.5, 0.3, 0.2}, 10.0, 27.0, 2.0, 87.0, 0.1,
     0.0, {}},
    {"instantaneous, liquid entrained into the vapour", kWaterTolueneNitrogen, {0.5, 0.3, 0.2}, 10.0, 27.0, 2.0,
     87.0, 0.1, 0.05, {}},
    {"instantaneous, an all-vapour vessel", kWaterTolueneNitrogen, {0.5, 0.3, 0.2}, 10.0, 27.0, 2.0, 150.0, 0.1,
     0.0, {}},
    {"instantaneous, an all-liquid vessel", kWaterTolueneNitrogen, {0.6, 0.4, 0.0}, 4.0, 27.0, 3.0, 57.0, 0.2,
     0.0, {}},
    {"instantaneous, without the stability check", kMethaneEthanolBenzene, {0.3, 0.3, 0.4}, 25.0, 7.0, 8.0, 47.0,
     0.5, 0.0, {{"GLOBALLLSTABILITYCHECK", "Off"}}},
    {"dynamic, standing vessel with elliptical heads", kWaterTolueneNitrogen, {0.5, 0.3, 0.2}, 10.0, 27.0, 2.0,
     87.0, 0.1, 0.0, kDynamic, 0.4, 3.0, 1.5},
    {"dynamic, lying vessel with hemispherical heads, liquid in the vapour", kMethaneEthanolBenzene, {0.3, 0.3, 0.4},
     25.0, 7.0, 8.0, 47.0, 0.5, 0.02,
     {{"MODE", "Dynamic"}, {"ORIENTATION", "Horizontal"}, {"H_TYPE", "Hemispherical"}}, 0.3, 4.0, 2.0},
    {"dynamic with fire calculations", kWaterTolueneNitrogen, {0.5, 0.3, 0.2}, 10.0, 27.0, 2.0, 87.0, 0.1, 0.0,
     {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}}, 0.5, 3.0, 1.5},
    {"dynamic with fire calculations, flat heads, without the stability check", kWaterTolueneNitrogen,
     {0.5, 0.3, 0.2}, 10.0, 27.0, 2.0, 87.0, 0.1, 0.0,
     {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}, {"H_TYPE", "Flat"}, {"GLOBALLLSTABILITYCHECK", "Off"}}, 0.5, 3.0,
     1.5},
    {"instantaneous, a polymer feed", kWaterTolueneNitrogen, {0.5, 0.3, 0.2}, 10.0, 27.0, 2.0, 87.0, 0.1, 0.0,
     kPolymer},
    {"dynamic, a polymer feed", kWaterTolueneNitrogen, {0.5, 0.3, 0.2}, 10.0, 27.0, 2.0, 87.0, 0.1, 0.0,
     With(kDynamic, kPolymer), 0.4, 3.0, 1.5},
};

class SteadyStateTest : public AssembledTest, public ::testing::WithParamInterface<SteadyCase> {
 protected:
  void Set(const std::string& path, double value) {
    const bool derivative = path[0] == '$';
    QV_Type* t = session_->Find(derivative ? path.substr(1) : path);
    auto* v = dynamic_cast<QV_VarParam*>(t);
    ASSERT_NE(v, nullptr) << path << " is no variable of the tree";
    if (derivative) {
      auto* x = dynamic_cast<QV_Variable*>(v);
      ASSERT_NE(x, nullptr) << path;
      x->DERIVATIVE().VALUE().SetCurrentValue(value);
    } else {
      v->VALUE().SetCurrentValue(value);
    }
  }

  // Every residual of the assembled system by its row's name, in row order.
  std::vector<std::pair<std::string, double>> Residuals() {
    Lines lines;
    const qvhost::Status s = session_->Residuals(lines);
    EXPECT_TRUE(s.ok()) << s.message;
    std::vector<std::pair<std::string, double>> out;
    for (const std::string& line : lines) {
      std::istringstream in(line);
      std::string word, row, name, equals;
      double value = 0.0;
      in >> word >> row >> name >> equals >> value;
      out.emplace_back(row + " " + name, value);
    }
    return out;
  }
};

TEST_P(SteadyStateTest, EveryResidualOfTheAssembledSystemVanishes) {
  const SteadyCase& c = GetParam();
  Run("Tarvo3", c.components, c.sets);
  const Defaults d(*session_);
  const bool dynamic = Has(c.sets, "MODE", "Dynamic");
  const State state = dynamic ? Dynamic(c, d) : Instantaneous(c, d);
  for (const auto& [path, value] : state) Set(path, value);
  // The stability flash names its data set when first called; that name is its DSID.
  const std::string flash = dynamic ? "PTARVO3_DYN(1)." : "PTARVO3_INSTANT(1).";
  for (const auto& [row, value] : Residuals())
    if (row.find(" " + flash + "Loc_tarvo3_par[1]") != std::string::npos)
      Set(flash + "DSID", d(flash + "DSID") - value);

  const auto residuals = Residuals();
  const Lines summary = Described("summary ");
  ASSERT_EQ(summary.size(), 1u);
  int rows = 0;
  for (const std::string& line : Described("equation ")) rows = std::max(rows, RowOf(line).row + 1);
  EXPECT_EQ(residuals.size(), static_cast<std::size_t>(rows)) << "one residual a row";
  int flashRows = 0, fireRows = 0;
  // Round-off: a few units in the last place of the largest terms.
  double largest = 100.0;
  for (const auto& [path, value] : state) largest = std::max(largest, std::fabs(value));
  for (const auto& [row, value] : residuals) {
    EXPECT_LE(std::fabs(value), 1e-14 * largest) << row;
    flashRows += row.find(" " + flash) != std::string::npos;
    fireRows += row.find(" FIRELOADS(1).") != std::string::npos;
  }
  EXPECT_GT(flashRows, 0);
  EXPECT_EQ(fireRows > 0, Has(c.sets, "DOFIRECALCS", "true"));
}

INSTANTIATE_TEST_SUITE_P(Vessels, SteadyStateTest, ::testing::ValuesIn(kSteadyCases),
                         [](const ::testing::TestParamInfo<SteadyCase>& i) { return CaseName(i.param.what); });

}  // namespace
