// The property-flash model's equations through the loaded library, standing alone (group base 0):
// for every path through its options (flash basis, property mode, polymer, stability check,
// efficiency type, damping) at two and three components, the rows in order with their names,
// suffixes and groups, their number, the procedure calls' flags and call-site constants, and the
// structure pass's non-zeros; the texts of the explicit equations and the inputs of every
// procedure call; a flash basis that names no flash, a failed base pass and procedure objects
// that cannot be made.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "library_fixture.h"
#include "qormexp/equations.h"
#include "qormexp/pass_check.h"
#include "qormexp/procedure.h"
#include "qormexp/procedure_equation.h"
#include "qormexp/varparam.h"

namespace {

using Sets = std::vector<std::pair<std::string, std::string>>;
using Rows = std::vector<std::string>;  // "name[suffix]" in row order

// The entries of kTexts are written out for this list, so a change to its names or their order
// would invalidate them.
const std::vector<std::string> kTwo = {"WATER", "TOLUENE"};
// The third component separates the per-component share of a row count from the fixed one: going
// from two components to three adds 5 rows on each path in kPaths.
const std::vector<std::string> kThree = {"WATER", "TOLUENE", "NITROGEN"};

// ---- The rows a configuration has, built from the pieces the branches are made of ------------

Rows Cat(std::initializer_list<Rows> parts) {
  // Parts are appended in the order given and repeats are kept, because a repeated name stands for
  // a separate row. An empty part adds nothing, which lets ProcedureBasis pass Rows{} where there
  // is no enthalpy row.
  Rows out;
  for (const Rows& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The rows of one procedure call: its outputs in order, "s" a scalar ([k]), "a" an array over the
// components ([k_1] .. [k_nc]).
Rows Call(const std::string& name, const std::string& outputs, int nc) {
  // With outputs "s a" and nc = 2 the result is name[1], name[2_1], name[2_2]: the first number is
  // the output's place in the call, the second the component, both counted from 1.
  Rows out;
  int k = 0;
  for (char o : outputs) {
    // Spaces are skipped before k advances, so they only make the output string readable: "s s a"
    // and "ssa" give the same rows.
    if (o == ' ') continue;
    ++k;
    if (o == 's') out.push_back(name + "[" + std::to_string(k) + "]");
    // The test on o sits in the loop condition, so a scalar output never enters the body, while an
    // array output gives nc rows under one k.
    for (int l = 1; o == 'a' && l <= nc; ++l)
      out.push_back(name + "[" + std::to_string(k) + "_" + std::to_string(l) + "]");
  }
  return out;
}
// An explicit equation written once per component has neither a suffix nor the component in its
// name, so the log holds the same string nc times. Only position tells such rows apart, which is
// why RowText carries an occurrence.
Rows EachComponent(const std::string& name, int nc) { return Rows(static_cast<std::size_t>(nc), name); }

Rows Head() { return {"Phase_fractions", "Required_VF"}; }
// Gives nc + 3 rows. All are explicit equations, so none has a bracketed suffix.
Rows EquationFlash(int nc) {
  return Cat({{"Enth_constraint"}, EachComponent("Comp_constraint", nc), {"Equilibrium3", "Equilibrium4"}});
}
// The first three are calls with one scalar output, hence [1]; the fourth is explicit. Its text is
// -1.0 + ZFACTOR, so its residual vanishes at ZFACTOR = 1, the output that the three calls share.
Rows FactorCalls() { return {"Equilibrium5[1]", "Equilibrium6[1]", "Equilibrium7[1]", "Equilibrium8"}; }
// The names match those in FactorCalls but lack the suffix, because here they are explicit
// equations. ZFACTOR does not occur in them, so Equilibrium8 has no counterpart and a smoothed
// path has one row fewer than the same path with the calls.
Rows SmoothedFactors() { return {"Equilibrium5", "Equilibrium6", "Equilibrium7"}; }
// All three outputs are scalars, so nc does not affect the result; it is passed because Call takes
// it.
Rows StabilityFlash(int nc) { return Call("Loc_tarvo3_par", "s s s", nc); }
// Two explicit rows stand in for the three of StabilityFlash, since DSID gets no row of its own
// here. That is the whole difference between 23 and 22 fixed rows in the rigorous paths.
Rows LocksAtZero() { return {"QV_Eqn16", "QV_Eqn17"}; }
// Seven rows that the polymer and the ordinary rigorous paths share. The two mole density rows are
// explicit equations and so have no suffix among the calls around them.
Rows RigorousVapourAndWeights() {
  return {"Rig_enth_mol_vap[1]", "Rig_dens_mol_vap[1]", "Rig_mole_dens_liq1", "Rig_mole_dens_liq2",
          "Rig_MW_liq1[1]",      "Rig_MW_liq2[1]",      "Rig_MW_vap[1]"};
}
// Gives 4 + 2 * nc rows, with the K-values of both liquids after all four scalar properties.
// ProcedureBasis orders its liquids differently, so the two lists cannot be shared.
Rows RigorousLiquids(int nc) {
  return Cat({{"Rig_enth_mol_liq1[1]", "Rig_dens_mol_liq1[1]", "Rig_enth_mol_liq2[1]", "Rig_dens_mol_liq2[1]"},
              Call("Rig_kvalues1", "a", nc), Call("Rig_kvalues2", "a", nc)});
}
// The shape is that of RigorousLiquids, 4 + 2 * nc rows in the same order, so choosing a polymer
// changes names here but not the total.
Rows PolymerLiquids(int nc) {
  return Cat({{"QV_Eqn35[1]", "QV_Eqn36[1]", "QV_Eqn37[1]", "QV_Eqn38[1]"}, Call("QV_Eqn39", "a", nc),
              Call("QV_Eqn40", "a", nc)});
}
// Each liquid makes one call with an array output, so all components of liquid 1 come before those
// of liquid 2. LocalProperties interleaves them instead.
Rows Equilibria(const char* liquid1, const char* liquid2, int nc) {
  return Cat({Call(liquid1, "a", nc), Call(liquid2, "a", nc)});
}
Rows Vaporization(int nc) { return Equilibria("Rig_Equilibrium1a", "Rig_Equilibrium2a", nc); }
// The rigorous properties: the stability flash or the locks at zero, the vapour's properties and
// the weights, the liquids' properties, the equilibria.
Rows Rigorous(const Rows& stability, const Rows& liquids, const Rows& equilibria) {
  // The order of the parts is itself under test, because the finished list is compared with the
  // log position by position.
  return Cat({stability, RigorousVapourAndWeights(), liquids, equilibria});
}
Rows WithStabilityCheck(int nc) { return Rigorous(StabilityFlash(nc), RigorousLiquids(nc), Vaporization(nc)); }
Rows WithoutStabilityCheck(int nc) { return Rigorous(LocksAtZero(), RigorousLiquids(nc), Vaporization(nc)); }
// An equation basis: the flash written out with its phase factors, then the properties.
Rows EquationBasis(int nc, const Rows& factors, const Rows& properties) {
  // For the defaults at two components the parts add up to 2 + 5 + 4 + 22 = 33 rows, which is the
  // stated 23 + 5 * 2.
  return Cat({Head(), EquationFlash(nc), factors, properties});
}
Rows LocalProperties(const char* liquid1, const char* liquid2, int nc) {
  Rows loop;
  // Each component has its own pair of calls with a single output, so the rows alternate between
  // liquid 1 and liquid 2 and all end in [1]. A call over the whole component array would give
  // [1_1], [1_2] and so on.
  for (int i = 0; i < nc; ++i) loop.insert(loop.end(), {std::string(liquid1) + "[1]", std::string(liquid2) + "[1]"});
  // The stability flash comes first unconditionally, as this mode has no variant with the locks at
  // zero. The sum 3 + 2 * nc + 11 + 2 * nc equals that of the rigorous properties with the check,
  // so changing only the property mode from the defaults keeps the total.
  return Cat({StabilityFlash(nc), loop,
              {"Loc_enth_mol_vap[1]", "Loc_dens_mol_vap[1]", "Loc_enth_mol_liq1[1]", "Loc_dens_mass_liq1[1]",
               "Loc_MW_liq1[1]", "Loc_mole_dens_liq1", "Loc_enth_mol_liq2[1]", "Loc_dens_mass_liq2[1]",
               "Loc_MW_liq2[1]", "Loc_mole_dens_liq2", "Loc_MW_vap[1]"},
              Call("Loc_kvalues1", "a", nc), Call("Loc_kvalues2", "a", nc)});
}
// A procedure basis: the phase factors, the flash (after the enthalpy balance where H is no input),
// the liquid densities and K-values, then the vapour density, mass densities and weights.
Rows ProcedureBasis(bool enthalpyBalance, const char* flash, const char* outputs, bool polymer, int nc) {
  // Both variants give 2 + 2 * nc rows, with density and K-values of liquid 1 ahead of those of
  // liquid 2. Only the names depend on the polymer option.
  const Rows liquids = polymer ? Cat({{"QV_Eqn83[1]"}, Call("QV_Eqn84", "a", nc), {"QV_Eqn85[1]"},
                                      Call("QV_Eqn86", "a", nc)})
                               : Cat({{"Proc_dens_mol_liq1[1]"}, Call("Proc_kvalues1", "a", nc),
                                      {"Proc_dens_mol_liq2[1]"}, Call("Proc_kvalues2", "a", nc)});
  // The PH flash has six scalar outputs and no enthalpy row; the other flashes have five scalar
  // outputs plus Enth_constraint. Either way the total is 20 + 5 * nc. The factor calls come
  // before the flash here, whereas EquationBasis puts them after it.
  return Cat({Head(), FactorCalls(), enthalpyBalance ? Rows{"Enth_constraint"} : Rows{}, Call(flash, outputs, nc),
              liquids,
              {"Proc_dens_mol_vap[1]", "Proc_mole_dens_liq1", "Proc_mole_dens_liq2", "Proc_MW_liq1[1]",
               "Proc_MW_liq2[1]", "Proc_MW_vap[1]"}});
}

// ---- The option paths ------------------------------------------------------------------------

struct OptionPath {
  // Used as the start of the generated test name and as the message when a run fails, so each
  // entry needs wording of its own.
  const char* what;
  // Handed to the host as the user's option values; an empty list leaves the defaults. Spellings
  // such as "yes", "smoothequation" and "PROCEDURE" are mixed into the table on purpose of
  // coverage: they must select the same branches as the usual capitalisation.
  Sets sets;
  // A plain function pointer, so the lambdas in kPaths cannot capture anything and must build
  // their rows from nc alone.
  Rows (*rows)(int nc);
  int fixed;         // the stated number of equations: fixed + perComponent * nc
  int perComponent;
};

// An entry states its result twice, as a list of names and as a total, so a row lost from a shared
// builder such as RigorousLiquids still shows up against the total. A new option path needs both.
const OptionPath kPaths[] = {
    {"defaults: equation flash, rigorous, stability check", {},
     [](int nc) { return EquationBasis(nc, FactorCalls(), WithStabilityCheck(nc)); },
     23, 5},
    {"damped stability check", {{"PROPDAMPING", "On"}},
     [](int nc) { return EquationBasis(nc, FactorCalls(), WithStabilityCheck(nc)); },
     23, 5},
    {"no stability check", {{"LLSTABILITYCHECK", "Off"}},
     [](int nc) { return EquationBasis(nc, FactorCalls(), WithoutStabilityCheck(nc)); },
     22, 5},
    {"Murphree efficiency", {{"EFFTYPE", "Murphree"}},
     [](int nc) {
       // Against the defaults only the two equilibrium names change; the efficiency type leaves
       // the number and the order of the rows alone.
       return EquationBasis(nc, FactorCalls(),
                            Rigorous(StabilityFlash(nc), RigorousLiquids(nc),
                                     Equilibria("Rig_Equilibrium1b", "Rig_Equilibrium2b", nc)));
     },
     23, 5},
    {"polymer: no stability check whatever it holds", {{"POLYMERPROP", "Yes"}, {"LLSTABILITYCHECK", "On"}},
     [](int nc) {
       // LLSTABILITYCHECK is On in this entry and the locks are still expected. The equilibrium
       // rows keep their ordinary names although another procedure stands behind them: kTexts
       // expects KX77QB_pykxp for the polymer where the defaults have KX77QB_pykx.
       return EquationBasis(nc, FactorCalls(), Rigorous(LocksAtZero(), PolymerLiquids(nc), Vaporization(nc)));
     },
     22, 5},
    {"polymer with Murphree efficiency written out", {{"POLYMERPROP", "yes"}, {"EFFTYPE", "Murphree"}},
     [](int nc) {
       // Here the equilibria are explicit equations, not calls, so the same two names repeat nc
       // times without suffixes. They number 2 * nc like the calls they replace, and the total
       // stays at 22 + 5 * nc.
       return EquationBasis(nc, FactorCalls(),
                            Rigorous(LocksAtZero(), PolymerLiquids(nc),
                                     Cat({EachComponent("QV_Eqn43", nc), EachComponent("QV_Eqn44", nc)})));
     },
     22, 5},
    {"smoothed flash", {{"FLASHBASIS", "smoothequation"}},
     [](int nc) { return EquationBasis(nc, SmoothedFactors(), WithStabilityCheck(nc)); },
     22, 5},
    {"smoothed flash, no stability check", {{"FLASHBASIS", "SmoothEquation"}, {"LLSTABILITYCHECK", "Off"}},
     [](int nc) { return EquationBasis(nc, SmoothedFactors(), WithoutStabilityCheck(nc)); },
     21, 5},
    {"local properties", {{"PROPMODE", "local"}},
     [](int nc) {
       // This list is the reference for the entry further down that adds POLYMERPROP and
       // LLSTABILITYCHECK: both must give identical rows.
       return EquationBasis(nc, FactorCalls(), LocalProperties("Loc_Equilibrium1a", "Loc_Equilibrium2a", nc));
     },
     23, 5},
    {"local properties, Murphree, damped", {{"PROPMODE", "Local"}, {"EFFTYPE", "Murphree"}, {"PROPDAMPING", "On"}},
     [](int nc) {
       // Damping adds and removes no row. It shows only among the inputs of the stability flash,
       // as a 1 where the undamped call has a 0.
       return EquationBasis(nc, FactorCalls(), LocalProperties("Loc_Equilibrium1b", "Loc_Equilibrium2b", nc));
     },
     23, 5},
    {"local properties test neither polymer nor stability",
     {{"PROPMODE", "Local"}, {"POLYMERPROP", "Yes"}, {"LLSTABILITYCHECK", "Off"}},
     [](int nc) {
       // POLYMERPROP would bring in other names and LLSTABILITYCHECK Off would drop the total to
       // 22 in the rigorous mode. Expecting the plain local rows shows that neither option is
       // consulted here.
       return EquationBasis(nc, FactorCalls(), LocalProperties("Loc_Equilibrium1a", "Loc_Equilibrium2a", nc));
     },
     23, 5},
    {"local properties, smoothed flash", {{"FLASHBASIS", "SmoothEquation"}, {"PROPMODE", "Local"}},
     [](int nc) {
       // The flash basis and the property mode act independently: the smoothed factors take one
       // row off the total and leave the local properties unchanged.
       return EquationBasis(nc, SmoothedFactors(), LocalProperties("Loc_Equilibrium1a", "Loc_Equilibrium2a", nc));
     },
     22, 5},
    {"PH flash", {{"FLASHBASIS", "ProcedurePH"}},
     [](int nc) { return ProcedureBasis(false, "Proc_flashPHKC", "s s a a a s s s s", false, nc); }, 20, 5},
    {"PH flash whatever the property mode", {{"FLASHBASIS", "ProcedurePH"}, {"PROPMODE", "Local"}},
     [](int nc) { return ProcedureBasis(false, "Proc_flashPHKC", "s s a a a s s s s", false, nc); }, 20, 5},
    {"PH flash, polymer", {{"FLASHBASIS", "ProcedurePH"}, {"POLYMERPROP", "Yes"}},
     [](int nc) { return ProcedureBasis(false, "Proc_flashPHPol", "s s a a a s s s s", true, nc); }, 20, 5},
    {"PV flash", {{"FLASHBASIS", "procedurepv"}},
     [](int nc) { return ProcedureBasis(true, "Proc_flashPVKC", "s a a a s s s s", false, nc); }, 20, 5},
    {"PV flash, polymer", {{"FLASHBASIS", "ProcedurePV"}, {"POLYMERPROP", "Yes"}},
     [](int nc) { return ProcedureBasis(true, "Proc_flashPVPol", "s a a a s s s s", true, nc); }, 20, 5},
    {"TV flash", {{"FLASHBASIS", "ProcedureTV"}},
     [](int nc) { return ProcedureBasis(true, "Proc_flashTVKC", "s a a a s s s s", false, nc); }, 20, 5},
    {"TV flash, polymer", {{"FLASHBASIS", "ProcedureTV"}, {"POLYMERPROP", "Yes"}},
     [](int nc) { return ProcedureBasis(true, "Proc_flashTVPol", "s a a a s s s s", true, nc); }, 20, 5},
    {"TP flash", {{"FLASHBASIS", "Procedure"}},
     [](int nc) { return ProcedureBasis(true, "Proc_flashKC", "a a a s s s s s", false, nc); }, 20, 5},
    {"TP flash, polymer", {{"FLASHBASIS", "PROCEDURE"}, {"POLYMERPROP", "Yes"}},
     [](int nc) { return ProcedureBasis(true, "Proc_flashPol", "a a a s s s s s", true, nc); }, 20, 5},
};

// Holds pointers, not copies, so a test parameter is cheap to pass around. They stay valid because
// kPaths, kTwo and kThree are constants at namespace scope.
struct PathCase {
  const OptionPath* path;
  const std::vector<std::string>* components;
};

// Pairs each option path with both component lists, so a new entry in kPaths gets two tests
// without further work.
std::vector<PathCase> PathCases() {
  std::vector<PathCase> out;
  for (const OptionPath& p : kPaths)
    for (const auto* components : {&kTwo, &kThree}) out.push_back({&p, components});
  return out;
}

// Gives null for a row whose equation is not a procedure call, and callers use that to tell the
// two kinds apart. The pointer is borrowed from the row and must not outlive it.
const QV_ProcedureEquationType* ProcedureEquation(const qv::ExpressionRow& e) {
  return dynamic_cast<const QV_ProcedureEquationType*>(e.equation.get());
}

// Shares one session between the helpers and the test body. Run has to succeed before model() or
// log() is used, since both go through session_.
class FlashEquationsTest : public LibraryTest {
 protected:
  // The session goes first because it was built on the library that the base class looks after.
  // The group counter is static and the flowsheet a single instance, so values left in either
  // would carry over into the next test's groups and components.
  void TearDown() override {
    session_.reset();
    QV_ModelType::m_stLastGroup = 0;
    qv::Flowsheet::Instance().Reset();
    LibraryTest::TearDown();
  }
  // Runs the model standing alone over the components with the user's values; the run includes
  // the host's check that the two passes agree.
  qvhost::Status Run(const Sets& sets, const std::vector<std::string>& components = kTwo) {
    // The flowsheet is emptied and given its components before the model is created, so nothing
    // from an earlier Run in the same test remains. The same component list is also passed in the
    // options below, and the two have to agree.
    qv::Flowsheet::Instance().Reset();
    qv::Flowsheet::Instance().SetComponents(components);
    // A second Run replaces the session, so references taken from model() or log() beforehand
    // should be fetched again.
    session_ = std::make_unique<qvhost::Session>(*library_);
    // A model that cannot be created ends the run here, and its status goes to the caller in place
    // of the result of the passes.
    qvhost::Status s = session_->Create("PROPS_TARVO3");
    if (!s.ok()) return s;
    qvhost::Options options;
    options.model = "PROPS_TARVO3";
    options.library = QV_MODEL_LIBRARY;
    options.components = components;
    options.sets = sets;
    return session_->Run(options);
  }
  // Dereferences session_ without a check, so it may be used only while a session with a model
  // exists, not after session_.reset().
  QV_ModelType& model() { return *session_->model(); }
  const qv::EquationLog& log() { return model().Equations(); }

  std::unique_ptr<qvhost::Session> session_;
};

class OptionPathTest : public FlashEquationsTest, public ::testing::WithParamInterface<PathCase> {};

// One run of a path supplies everything checked here: names and order, totals, groups, call flags
// and non-zeros. The run itself must succeed first, because the log means nothing otherwise.
TEST_P(OptionPathTest, RowsFollowTheBranchesInOrder) {
  const OptionPath& path = *GetParam().path;
  const int nc = static_cast<int>(GetParam().components->size());
  const qvhost::Status s = Run(path.sets, *GetParam().components);
  ASSERT_TRUE(s.ok()) << s.message;

  const Rows expected = path.rows(nc);
  Rows rows;
  // An explicit row adds an empty suffix and so compares as its bare name, while a call's row gets
  // its bracketed output number.
  for (const qv::ExpressionRow& e : log().expressions) rows.push_back(e.name + e.suffix);
  EXPECT_EQ(rows, expected);
  // Checks the expected list against the table's own arithmetic, for example 23 + 5 * 3 = 38 for
  // the defaults at three components. A failure here points at the builders or the table, not at
  // the model.
  EXPECT_EQ(static_cast<int>(expected.size()), path.fixed + path.perComponent * nc) << "the stated total";
  EXPECT_EQ(log().count, static_cast<int>(rows.size()));
  // The model stands alone, so the rows it counts as its own must be all the rows there are.
  EXPECT_EQ(log().localCount, log().count);

  // Groups from the group base 0; only the stability flash's calls carry the flag 1.
  for (const qv::ExpressionRow& e : log().expressions) {
    // With the group base at 0 the group equals the offset: 4 and 5 for the two head rows and 6
    // for everything else, whatever the path.
    const int group = e.name == "Phase_fractions" ? 4 : e.name == "Required_VF" ? 5 : 6;
    EXPECT_EQ(e.group, group) << e.name;
    // The explicit rows have no procedure equation, so the flag and row checks below do not apply
    // to them.
    if (!e.procedure) continue;
    const QV_ProcedureEquationType* eq = ProcedureEquation(e);
    ASSERT_NE(eq, nullptr) << e.name;
    EXPECT_EQ(eq->Flag(), e.name == "Loc_tarvo3_par" ? 1 : 0) << e.name;
    // The equation object keeps a row number of its own, which must match the place where the log
    // recorded it.
    EXPECT_EQ(eq->Row(), e.row);
  }

  // The structure pass's non-zeros are the operands the expression pass sent.
  long long incidences = 0;
  // The two numbers come from different passes: the model counted its non-zeros in the structure
  // pass, while the operands are read from the rows of the expression pass. An operand declared in
  // only one of them makes the sums differ.
  for (const qv::ExpressionRow& e : log().expressions) incidences += static_cast<long long>(qv::Operands(e).size());
  EXPECT_EQ(model().m_nonZeroCount, incidences);
}

INSTANTIATE_TEST_SUITE_P(Paths, OptionPathTest, ::testing::ValuesIn(PathCases()),
                         [](const ::testing::TestParamInfo<PathCase>& i) {
                           // The component count keeps the two tests of one path apart, as the
                           // test framework requires unique names.
                           return CaseName(i.param.path->what) + "_" + std::to_string(i.param.components->size()) +
                                  "Components";
                         });

// Worked out by hand from the defaults' operands at three components: 3 + 5 + 7 + 3 x 7 + 8 + 8
// (the explicit flash), 3 x 3 + 1 (phase factors), 3 x 31 (stability flash over 30 free inputs),
// 6 + 6 + 6 + 3 x 4 (vapour, mass densities, weights), 4 x 6 (liquids), 2 x 3 x 9 (K-values) and
// 2 x 3 x 10 (equilibria; the efficiencies are fixed).
TEST_F(FlashEquationsTest, TheDefaultsDeclare323NonZerosAtThreeComponents) {
  ASSERT_TRUE(Run({}, kThree).ok());
  // The groups of terms come to 52 + 10 + 93 + 30 + 24 + 54 + 60 = 323. A call's output counts
  // along with its inputs: a K-value row has 1 output, T, P, three X and three Y, which makes 9.
  // Constants such as the damping flag add nothing.
  EXPECT_EQ(model().m_nonZeroCount, 323);
}

// Every call site has a constant of its own: over all the paths, 68 constants, each always with
// the same equation name.
TEST_F(FlashEquationsTest, EachCallSiteHasItsOwnConstant) {
  // Keyed by constant, with the names seen under it. A call with several outputs contributes a row
  // for each, but they share constant and name, so the sets collapse them into one entry.
  std::map<int, std::set<std::string>> names;
  for (const OptionPath& path : kPaths) {
    ASSERT_TRUE(Run(path.sets).ok()) << path.what;
    for (const qv::ExpressionRow& e : log().expressions)
      if (const QV_ProcedureEquationType* eq = ProcedureEquation(e)) names[eq->CallSite()].insert(e.name);
  }
  EXPECT_EQ(names.size(), 68u);
  // Only one direction is demanded: a constant may not serve two names, while one name may appear
  // under several constants.
  for (const auto& [site, of] : names) EXPECT_EQ(of.size(), 1u) << "call site " << site;
}

// ---- Texts ------------------------------------------------------------------------------------

struct RowText {
  // The option values of one run and the single row to look up in it; entries with equal options
  // still get a run each.
  Sets sets;
  const char* row;  // name and suffix
  // Needed for names that repeat per component: occurrence 2 of Comp_constraint is the TOLUENE row
  // when the components are WATER and TOLUENE.
  int occurrence;   // 1 for the first row of that name and suffix
  // Everything that follows the name and suffix in the described line, starting with the group,
  // and compared character for character.
  const char* text;
};

// SEGMENTS is set as well because the polymer calls list one SFLOWC input per segment, here S1 and
// S2. The definition has to stay above kTexts, which copies it while being initialised: objects at
// namespace scope are initialised in the order they are defined.
const Sets kPolymer = {{"POLYMERPROP", "Yes"}, {"SEGMENTS", "{\"S1\", \"S2\"}"}};
// The first list is taken by value, so kPolymer itself stays as it is and each entry gets its own
// extended copy.
Sets With(Sets a, const Sets& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// At WATER and TOLUENE. The explicit equations, and one row of each procedure call: its output
// and inputs in binding order, with its constants.
const RowText kTexts[] = {
    {{}, "Phase_fractions", 1, "group 4: 1.0 - ((VF + LF1) + LF2)"},
    {{}, "Required_VF", 1, "group 5: VFR - ((VF - VFACTOR) + (1000 * (L1FACTOR * L2FACTOR)))"},
    {{}, "Enth_constraint", 1, "group 6: H - (((VF * HV) + (LF1 * HL1)) + (LF2 * HL2))"},
    {{}, "Comp_constraint", 2,
     "group 6: Z(TOLUENE) - (((VF * Y(TOLUENE)) + (LF1 * X1(TOLUENE))) + (LF2 * X2(TOLUENE)))"},
    {{}, "Equilibrium3", 1,
     "group 6: (VFACTOR + sum(Y(WATER), Y(TOLUENE))) - (L1FACTOR + sum(X1(WATER), X1(TOLUENE)))"},
    {{}, "Equilibrium4", 1,
     "group 6: (VFACTOR + sum(Y(WATER), Y(TOLUENE))) - (L2FACTOR + sum(X2(WATER), X2(TOLUENE)))"},
    {{}, "Equilibrium5[1]", 1, "group 6: ZFACTOR - KX77QB_pphasefac[1](LF1, L1FACTOR)"},
    {{}, "Equilibrium6[1]", 1, "group 6: ZFACTOR - KX77QB_pphasefac[1](LF2, L2FACTOR)"},
    {{}, "Equilibrium7[1]", 1, "group 6: ZFACTOR - KX77QB_pphasefac[1](VF, VFACTOR)"},
    {{}, "Equilibrium8", 1, "group 6: -1.0 + ZFACTOR"},
    {{{"FLASHBASIS", "SmoothEquation"}}, "Equilibrium5", 1,
     "group 6: L1FACTOR - (0.5 * ((L1FACTOR - LF1) + sqrt((sqr((L1FACTOR - LF1)) + FLASHSMOOTHTOL))))"},
    {{{"FLASHBASIS", "SmoothEquation"}}, "Equilibrium6", 1,
     "group 6: L2FACTOR - (0.5 * ((L2FACTOR - LF2) + sqrt((sqr((L2FACTOR - LF2)) + FLASHSMOOTHTOL))))"},
    {{{"FLASHBASIS", "SmoothEquation"}}, "Equilibrium7", 1,
     "group 6: VFACTOR - (0.5 * ((VFACTOR - VF) + sqrt((sqr((VFACTOR - VF)) + FLASHSMOOTHTOL))))"},
    // The stability flash, undamped and damped, with the key components.
    {{{"KEYCOMPS", "{\"TOLUENE\"}"}}, "Loc_tarvo3_par[1]", 1,
     "group 6: DSID - KX77QB_ptarvo3kc_par[1](T, P, [X1(WATER), X1(TOLUENE)], [X2(WATER), X2(TOLUENE)], "
     "[Y(WATER), Y(TOLUENE)], LF1, LF2, [K1(WATER), K1(TOLUENE)], [K2(WATER), K2(TOLUENE)], HL1, HL2, HV, RHOML1, "
     "RHOML2, RHOL1, RHOL2, RHOV, MWL1, MWL2, MWV, 0, LIQIDMETHOD, [KEYCOMPSA(TOLUENE)])"},
    {{{"PROPDAMPING", "On"}}, "Loc_tarvo3_par[3]", 1,
     "group 6: LOCK2 - KX77QB_ptarvo3kc_par[3](T, P, [X1(WATER), X1(TOLUENE)], [X2(WATER), X2(TOLUENE)], "
     "[Y(WATER), Y(TOLUENE)], LF1, LF2, [K1(WATER), K1(TOLUENE)], [K2(WATER), K2(TOLUENE)], HL1, HL2, HV, RHOML1, "
     "RHOML2, RHOL1, RHOL2, RHOV, MWL1, MWL2, MWV, 1, LIQIDMETHOD, [])"},
    {{{"LLSTABILITYCHECK", "Off"}}, "QV_Eqn16", 1, "group 6: -(LOCK1)"},
    {{{"LLSTABILITYCHECK", "Off"}}, "QV_Eqn17", 1, "group 6: -(LOCK2)"},
    // Rigorous properties.
    {{}, "Rig_enth_mol_vap[1]", 1, "group 6: HV - KX77QB_penth_mol_vap[1](T, P, [Y(WATER), Y(TOLUENE)])"},
    {{}, "Rig_dens_mol_vap[1]", 1, "group 6: RHOV - KX77QB_pdens_mol_vap[1](T, P, [Y(WATER), Y(TOLUENE)])"},
    {{}, "Rig_mole_dens_liq1", 1, "group 6: ((0.05 * RHOML1) / MWL1) - (0.05 * RHOL1)"},
    {{}, "Rig_mole_dens_liq2", 1, "group 6: ((0.05 * RHOML2) / MWL2) - (0.05 * RHOL2)"},
    {{}, "Rig_MW_liq1[1]", 1, "group 6: MWL1 - KX77QB_pmolweight[1]([X1(WATER), X1(TOLUENE)])"},
    {{}, "Rig_MW_liq2[1]", 1, "group 6: MWL2 - KX77QB_pmolweight[1]([X2(WATER), X2(TOLUENE)])"},
    {{}, "Rig_MW_vap[1]", 1, "group 6: MWV - KX77QB_pmolweight[1]([Y(WATER), Y(TOLUENE)])"},
    {{}, "Rig_enth_mol_liq1[1]", 1, "group 6: HL1 - KX77QB_penth_mol_liq[1](T, P, [X1(WATER), X1(TOLUENE)])"},
    {{}, "Rig_dens_mol_liq1[1]", 1, "group 6: RHOL1 - KX77QB_pdens_mol_liq[1](T, P, [X1(WATER), X1(TOLUENE)])"},
    {{}, "Rig_enth_mol_liq2[1]", 1, "group 6: HL2 - KX77QB_penth_mol_liq[1](T, P, [X2(WATER), X2(TOLUENE)])"},
    {{}, "Rig_dens_mol_liq2[1]", 1, "group 6: RHOL2 - KX77QB_pdens_mol_liq[1](T, P, [X2(WATER), X2(TOLUENE)])"},
    {{}, "Rig_kvalues1[1_2]", 1,
     "group 6: K1(TOLUENE) - KX77QB_pkvalues[1_2](T, P, [X1(WATER), X1(TOLUENE)], [Y(WATER), Y(TOLUENE)])"},
    {{}, "Rig_kvalues2[1_1]", 1,
     "group 6: K2(WATER) - KX77QB_pkvalues[1_1](T, P, [X2(WATER), X2(TOLUENE)], [Y(WATER), Y(TOLUENE)])"},
    {{}, "Rig_Equilibrium1a[1_1]", 1,
     "group 6: RESID(WATER) - KX77QB_pykx[1_1]([Y(WATER), Y(TOLUENE)], [X1(WATER), X1(TOLUENE)], "
     "[EFF1(WATER), EFF1(TOLUENE)], LOCK1, T, P, VALIDPHASES)"},
    {{}, "Rig_Equilibrium2a[1_2]", 1,
     "group 6: RESID(TOLUENE) - KX77QB_pykx[1_2]([Y(WATER), Y(TOLUENE)], [X2(WATER), X2(TOLUENE)], "
     "[EFF2(WATER), EFF2(TOLUENE)], LOCK2, T, P, VALIDPHASES)"},
    {{{"EFFTYPE", "Murphree"}}, "Rig_Equilibrium1b[1_2]", 1,
     "group 6: RESID(TOLUENE) - KX77QB_pykx_murphree[1_2]([Y(WATER), Y(TOLUENE)], [X1(WATER), X1(TOLUENE)], "
     "[EFF1(WATER), EFF1(TOLUENE)], LOCK1, [YIN(WATER), YIN(TOLUENE)], T, P, VALIDPHASES)"},
    {{{"EFFTYPE", "Murphree"}}, "Rig_Equilibrium2b[1_1]", 1,
     "group 6: RESID(WATER) - KX77QB_pykx_murphree[1_1]([Y(WATER), Y(TOLUENE)], [X2(WATER), X2(TOLUENE)], "
     "[EFF2(WATER), EFF2(TOLUENE)], LOCK2, [YIN(WATER), YIN(TOLUENE)], T, P, VALIDPHASES)"},
    // Rigorous polymer properties.
    {kPolymer, "QV_Eqn35[1]", 1,
     "group 6: HL1 - KX77QB_penth_mol_liqp[1](T, P, [X1(WATER), X1(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC)"},
    {kPolymer, "QV_Eqn36[1]", 1,
     "group 6: RHOL1 - KX77QB_pdens_mol_liqp[1](T, P, [X1(WATER), X1(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC)"},
    {kPolymer, "QV_Eqn37[1]", 1,
     "group 6: HL2 - KX77QB_penth_mol_liqp[1](T, P, [X2(WATER), X2(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC)"},
    {kPolymer, "QV_Eqn38[1]", 1,
     "group 6: RHOL2 - KX77QB_pdens_mol_liqp[1](T, P, [X2(WATER), X2(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC)"},
    {kPolymer, "QV_Eqn39[1_1]", 1,
     "group 6: K1(WATER) - KX77QB_pkvaluesp_mol[1_1](T, P, [X1(WATER), X1(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC, [Y(WATER), Y(TOLUENE)])"},
    {kPolymer, "QV_Eqn40[1_2]", 1,
     "group 6: K2(TOLUENE) - KX77QB_pkvaluesp_mol[1_2](T, P, [X2(WATER), X2(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC, [Y(WATER), Y(TOLUENE)])"},
    {kPolymer, "Rig_Equilibrium1a[1_1]", 1,
     "group 6: RESID(WATER) - KX77QB_pykxp[1_1]([Y(WATER), Y(TOLUENE)], [X1(WATER), X1(TOLUENE)], "
     "[EFF1(WATER), EFF1(TOLUENE)], LOCK1, T, P, ZMOMC, [SFLOWC(S1), SFLOWC(S2)], SMOMC, VALIDPHASES)"},
    {kPolymer, "Rig_Equilibrium2a[1_2]", 1,
     "group 6: RESID(TOLUENE) - KX77QB_pykxp[1_2]([Y(WATER), Y(TOLUENE)], [X2(WATER), X2(TOLUENE)], "
     "[EFF2(WATER), EFF2(TOLUENE)], LOCK2, T, P, ZMOMC, [SFLOWC(S1), SFLOWC(S2)], SMOMC, VALIDPHASES)"},
    {With(kPolymer, {{"EFFTYPE", "Murphree"}}), "QV_Eqn43", 2,
     "group 6: Y(TOLUENE) - (YIN(TOLUENE) + (EFF1(TOLUENE) * ((((1 + LOCK1) * K1(TOLUENE)) * X1(TOLUENE)) - "
     "YIN(TOLUENE))))"},
    {With(kPolymer, {{"EFFTYPE", "Murphree"}}), "QV_Eqn44", 1,
     "group 6: Y(WATER) - (YIN(WATER) + (EFF2(WATER) * ((((1 + LOCK2) * K2(WATER)) * X2(WATER)) - YIN(WATER))))"},
    // Local properties: the equilibria per component, liquid 1 then liquid 2.
    {{{"PROPMODE", "Local"}}, "Loc_Equilibrium1a[1]", 2,
     "group 6: RESID(TOLUENE) - KX77QB_pykxl[1](Y(TOLUENE), X1(TOLUENE), EFF1(TOLUENE), LOCK1, T, P, "
     "\"TOLUENE\", DSID, 1)"},
    {{{"PROPMODE", "Local"}}, "Loc_Equilibrium2a[1]", 1,
     "group 6: RESID(WATER) - KX77QB_pykxl[1](Y(WATER), X2(WATER), EFF2(WATER), LOCK2, T, P, \"WATER\", DSID, 2)"},
    {{{"PROPMODE", "Local"}, {"EFFTYPE", "Murphree"}}, "Loc_Equilibrium1b[1]", 1,
     "group 6: RESID(WATER) - KX77QB_pykx_murphreel[1](Y(WATER), X1(WATER), EFF1(WATER), LOCK1, YIN(WATER), T, P, "
     "\"WATER\", DSID, 1)"},
    {{{"PROPMODE", "Local"}, {"EFFTYPE", "Murphree"}}, "Loc_Equilibrium2b[1]", 2,
     "group 6: RESID(TOLUENE) - KX77QB_pykx_murphreel[1](Y(TOLUENE), X2(TOLUENE), EFF2(TOLUENE), LOCK2, YIN(TOLUENE), "
     "T, P, \"TOLUENE\", DSID, 2)"},
    {{{"PROPMODE", "Local"}}, "Loc_enth_mol_vap[1]", 1,
     "group 6: HV - KX77QB_penth_mol_vapl[1](T, P, [Y(WATER), Y(TOLUENE)], DSID)"},
    {{{"PROPMODE", "Local"}}, "Loc_dens_mol_vap[1]", 1, "group 6: RHOV - KX77QB_pdens_mol_vapl[1](T, P, DSID)"},
    {{{"PROPMODE", "Local"}}, "Loc_enth_mol_liq1[1]", 1,
     "group 6: HL1 - KX77QB_penth_mol_liql[1](T, [X1(WATER), X1(TOLUENE)], DSID, 1)"},
    {{{"PROPMODE", "Local"}}, "Loc_dens_mass_liq1[1]", 1, "group 6: RHOML1 - KX77QB_pdens_mass_liql[1](T, DSID, 1)"},
    {{{"PROPMODE", "Local"}}, "Loc_MW_liq1[1]", 1,
     "group 6: MWL1 - KX77QB_pmolweightl[1]([X1(WATER), X1(TOLUENE)], DSID)"},
    {{{"PROPMODE", "Local"}}, "Loc_mole_dens_liq1", 1, "group 6: ((0.05 * RHOML1) / MWL1) - (0.05 * RHOL1)"},
    {{{"PROPMODE", "Local"}}, "Loc_enth_mol_liq2[1]", 1,
     "group 6: HL2 - KX77QB_penth_mol_liql[1](T, [X2(WATER), X2(TOLUENE)], DSID, 2)"},
    {{{"PROPMODE", "Local"}}, "Loc_dens_mass_liq2[1]", 1, "group 6: RHOML2 - KX77QB_pdens_mass_liql[1](T, DSID, 2)"},
    {{{"PROPMODE", "Local"}}, "Loc_MW_liq2[1]", 1,
     "group 6: MWL2 - KX77QB_pmolweightl[1]([X2(WATER), X2(TOLUENE)], DSID)"},
    {{{"PROPMODE", "Local"}}, "Loc_mole_dens_liq2", 1, "group 6: ((0.05 * RHOML2) / MWL2) - (0.05 * RHOL2)"},
    {{{"PROPMODE", "Local"}}, "Loc_MW_vap[1]", 1, "group 6: MWV - KX77QB_pmolweightl[1]([Y(WATER), Y(TOLUENE)], DSID)"},
    {{{"PROPMODE", "Local"}}, "Loc_kvalues1[1_2]", 1, "group 6: K1(TOLUENE) - KX77QB_pkvaluesl[1_2](T, P, DSID, 1)"},
    {{{"PROPMODE", "Local"}}, "Loc_kvalues2[1_1]", 1, "group 6: K2(WATER) - KX77QB_pkvaluesl[1_1](T, P, DSID, 2)"},
    // The procedure flashes: the first and last outputs, and one inside an array.
    {{{"FLASHBASIS", "ProcedurePH"}}, "Proc_flashPHKC[1]", 1,
     "group 6: T - KX77QB_ptarvo3phkc[1](P, H, [Z(WATER), Z(TOLUENE)], RIGOR, LIQIDMETHOD, [])"},
    {{{"FLASHBASIS", "ProcedurePH"}}, "Proc_flashPHKC[4_2]", 1,
     "group 6: X1(TOLUENE) - KX77QB_ptarvo3phkc[4_2](P, H, [Z(WATER), Z(TOLUENE)], RIGOR, LIQIDMETHOD, [])"},
    {{{"FLASHBASIS", "ProcedurePH"}}, "Proc_flashPHKC[9]", 1,
     "group 6: HL2 - KX77QB_ptarvo3phkc[9](P, H, [Z(WATER), Z(TOLUENE)], RIGOR, LIQIDMETHOD, [])"},
    {With(kPolymer, {{"FLASHBASIS", "ProcedurePH"}}), "Proc_flashPHPol[2]", 1,
     "group 6: VF - KX77QB_ptarvo3php[2](P, H, [Z(WATER), Z(TOLUENE)], ZMOMC, [SFLOWC(S1), SFLOWC(S2)], SMOMC)"},
    {{{"FLASHBASIS", "ProcedurePV"}, {"KEYCOMPS", "{\"WATER\", \"TOLUENE\"}"}}, "Proc_flashPVKC[1]", 1,
     "group 6: T - KX77QB_ptarvo3pvkc[1](P, VF, [Z(WATER), Z(TOLUENE)], RIGOR, LIQIDMETHOD, [KEYCOMPSA(WATER), "
     "KEYCOMPSA(TOLUENE)])"},
    {{{"FLASHBASIS", "ProcedurePV"}}, "Proc_flashPVKC[5]", 1,
     "group 6: LF2 - KX77QB_ptarvo3pvkc[5](P, VF, [Z(WATER), Z(TOLUENE)], RIGOR, LIQIDMETHOD, [])"},
    {With(kPolymer, {{"FLASHBASIS", "ProcedurePV"}}), "Proc_flashPVPol[2_1]", 1,
     "group 6: Y(WATER) - KX77QB_ptarvo3pvp[2_1](P, VF, [Z(WATER), Z(TOLUENE)], ZMOMC, [SFLOWC(S1), SFLOWC(S2)], "
     "SMOMC)"},
    {{{"FLASHBASIS", "ProcedureTV"}}, "Proc_flashTVKC[1]", 1,
     "group 6: P - KX77QB_ptarvo3tvkc[1](T, VF, [Z(WATER), Z(TOLUENE)], RIGOR, LIQIDMETHOD, [])"},
    {With(kPolymer, {{"FLASHBASIS", "ProcedureTV"}}), "Proc_flashTVPol[8]", 1,
     "group 6: HL2 - KX77QB_ptarvo3tvp[8](T, VF, [Z(WATER), Z(TOLUENE)], ZMOMC, [SFLOWC(S1), SFLOWC(S2)], SMOMC)"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_flashKC[1_1]", 1,
     "group 6: Y(WATER) - KX77QB_ptarvo3kc[1_1](T, P, [Z(WATER), Z(TOLUENE)], RIGOR, LIQIDMETHOD, [])"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_flashKC[4]", 1,
     "group 6: VF - KX77QB_ptarvo3kc[4](T, P, [Z(WATER), Z(TOLUENE)], RIGOR, LIQIDMETHOD, [])"},
    {With(kPolymer, {{"FLASHBASIS", "Procedure"}}), "Proc_flashPol[5]", 1,
     "group 6: LF2 - KX77QB_ptarvo3p_mol[5](T, P, [Z(WATER), Z(TOLUENE)], ZMOMC, [SFLOWC(S1), SFLOWC(S2)], SMOMC)"},
    // The procedure properties.
    {{{"FLASHBASIS", "Procedure"}}, "Proc_dens_mol_liq1[1]", 1,
     "group 6: RHOL1 - KX77QB_pdens_mol_liq[1](T, P, [X1(WATER), X1(TOLUENE)])"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_kvalues1[1_1]", 1,
     "group 6: K1(WATER) - KX77QB_pkvalues[1_1](T, P, [X1(WATER), X1(TOLUENE)], [Y(WATER), Y(TOLUENE)])"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_dens_mol_liq2[1]", 1,
     "group 6: RHOL2 - KX77QB_pdens_mol_liq[1](T, P, [X2(WATER), X2(TOLUENE)])"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_kvalues2[1_2]", 1,
     "group 6: K2(TOLUENE) - KX77QB_pkvalues[1_2](T, P, [X2(WATER), X2(TOLUENE)], [Y(WATER), Y(TOLUENE)])"},
    {With(kPolymer, {{"FLASHBASIS", "Procedure"}}), "QV_Eqn83[1]", 1,
     "group 6: RHOL1 - KX77QB_pdens_mol_liqp[1](T, P, [X1(WATER), X1(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC)"},
    {With(kPolymer, {{"FLASHBASIS", "Procedure"}}), "QV_Eqn84[1_2]", 1,
     "group 6: K1(TOLUENE) - KX77QB_pkvaluesp_mol[1_2](T, P, [X1(WATER), X1(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC, [Y(WATER), Y(TOLUENE)])"},
    {With(kPolymer, {{"FLASHBASIS", "Procedure"}}), "QV_Eqn85[1]", 1,
     "group 6: RHOL2 - KX77QB_pdens_mol_liqp[1](T, P, [X2(WATER), X2(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC)"},
    {With(kPolymer, {{"FLASHBASIS", "Procedure"}}), "QV_Eqn86[1_1]", 1,
     "group 6: K2(WATER) - KX77QB_pkvaluesp_mol[1_1](T, P, [X2(WATER), X2(TOLUENE)], ZMOMC, "
     "[SFLOWC(S1), SFLOWC(S2)], SMOMC, [Y(WATER), Y(TOLUENE)])"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_dens_mol_vap[1]", 1,
     "group 6: RHOV - KX77QB_pdens_mol_vap[1](T, P, [Y(WATER), Y(TOLUENE)])"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_mole_dens_liq1", 1, "group 6: ((0.05 * RHOML1) / MWL1) - (0.05 * RHOL1)"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_mole_dens_liq2", 1, "group 6: ((0.05 * RHOML2) / MWL2) - (0.05 * RHOL2)"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_MW_liq1[1]", 1,
     "group 6: MWL1 - KX77QB_pmolweight[1]([X1(WATER), X1(TOLUENE)])"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_MW_liq2[1]", 1,
     "group 6: MWL2 - KX77QB_pmolweight[1]([X2(WATER), X2(TOLUENE)])"},
    {{{"FLASHBASIS", "Procedure"}}, "Proc_MW_vap[1]", 1, "group 6: MWV - KX77QB_pmolweight[1]([Y(WATER), Y(TOLUENE)])"},
};

// Goes by the description the session prints, not by the equation objects, so a change in how
// operands are bound or in how they are printed shows up here.
TEST_F(FlashEquationsTest, EachRowReadsAsStated) {
  for (const RowText& t : kTexts) {
    std::string options;
    // Puts the option values into the failure trace; without them an entry such as Equilibrium5
    // could not be told from its smoothed variant.
    for (const auto& [path, value] : t.sets) options += " " + path + "=" + value;
    SCOPED_TRACE(std::string(t.row) + " #" + std::to_string(t.occurrence) + " with" + options);
    const qvhost::Status s = Run(t.sets);
    ASSERT_TRUE(s.ok()) << s.message;
    // "equation <row> <name><suffix> <text>", the occurrence-th line of that name and suffix.
    int seen = 0;
    // Stays empty when no line matches, so a missing row fails the comparison below against its
    // expected text.
    std::string found;
    for (const std::string& line : session_->Describe()) {
      if (line.rfind("equation ", 0) != 0) continue;
      // The literal 9 is the length of "equation ", so the search starts at the row number. In
      // "equation 12 QV_Eqn16 group 6: -(LOCK1)" the space after 12 is at position 11, the name
      // runs from 12 to 19 and the text starts at 21. This works only while names and suffixes
      // contain no spaces.
      const std::size_t name = line.find(' ', 9) + 1;
      const std::size_t end = line.find(' ', name);
      // The counter advances only when the whole name and suffix match, because && stops at a
      // failed comparison. Matches after the wanted one no longer equal the occurrence and leave
      // the found text alone.
      if (line.compare(name, end - name, t.row) == 0 && ++seen == t.occurrence) found = line.substr(end + 1);
    }
    EXPECT_EQ(found, t.text);
  }
}

// ---- Failures ---------------------------------------------------------------------------------

// The host refuses a flash basis outside the type's list; a value that reaches the passes all the
// same ends both with a negative status after the two rows every basis has, not with half a flash.
TEST_F(FlashEquationsTest, AFlashBasisThatNamesNoFlashEndsBothPasses) {
  const qvhost::Status refused = Run({{"FLASHBASIS", "Flash"}});
  EXPECT_EQ(refused.code, qvhost::kExitUsage) << refused.message;

  // A good run comes first, so that there is a complete model whose parameter can then be changed
  // behind the host's check.
  ASSERT_TRUE(Run({}).ok());
  QV_VarParam* basis = dynamic_cast<QV_VarParam*>(session_->Find("FLASHBASIS"));
  ASSERT_NE(basis, nullptr);
  // The value is set on the parameter directly and not through the run's options, where the host
  // has just refused the same word.
  basis->SetCurrentValue("Flash");
  // From here the test calls the passes itself, so it first clears the structure and the non-zero
  // count that the finished run left.
  model().Equations().ClearStructure();
  model().m_nonZeroCount = 0;
  EXPECT_LT(model().SetUpEquations(), 0);
  // The message is taken right after the structure pass, so the check after the second pass sees a
  // failure which that pass reported itself.
  const char* why = qv::TakeFailure();
  ASSERT_NE(why, nullptr);
  EXPECT_EQ(std::string(why), "FLASHBASIS \"Flash\" names no flash");

  std::vector<long long> r(256), c(256);
  long long* rp = r.data();
  long long* cp = c.data();
  // Tells the log how many entries the two index buffers hold. It goes back to -1 after the pass,
  // so the size of a local buffer does not remain in force.
  model().Equations().patternLimit = static_cast<long long>(r.size());
  EXPECT_LT(model().JacPattern(rp, cp, nullptr), 0);
  model().Equations().patternLimit = -1;
  EXPECT_NE(qv::TakeFailure(), nullptr);
  Rows rows;
  for (const qv::ExpressionRow& e : log().expressions) rows.push_back(e.name);
  // Both passes have to stop at the same point. The expression pass may send the two head rows and
  // nothing of a flash, and the next check demands that no procedure call was recorded either.
  EXPECT_EQ(rows, Head());
  EXPECT_TRUE(log().procedureCalls.empty());
}

// The passes run as the host runs them, but with the group counter left at 40 by earlier objects.
TEST_F(FlashEquationsTest, GroupsCountFromTheGroupBaseTheStructurePassRead) {
  ASSERT_TRUE(Run({}).ok());
  const int rows = log().count;
  // The counter is raised only for the structure pass, which is where the model picks up its group
  // base.
  QV_ModelType::m_stLastGroup = 40;
  model().Equations().ClearStructure();
  model().m_nonZeroCount = 0;
  EXPECT_EQ(model().SetUpEquations(), rows);
  QV_ModelType::m_stLastGroup = 0;  // the expression pass reads the group base the model kept
  // The size comes from the non-zeros the structure pass has just counted, with 64 entries to
  // spare. The second vector can use r.size() because r is declared before it in the same
  // statement.
  std::vector<long long> r(static_cast<std::size_t>(model().m_nonZeroCount) + 64), c(r.size());
  long long* rp = r.data();
  long long* cp = c.data();
  model().Equations().patternLimit = static_cast<long long>(r.size());
  EXPECT_EQ(model().JacPattern(rp, cp, nullptr), rows);
  model().Equations().patternLimit = -1;
  qv::EquationLog& l = model().Equations();
  // The passes ran without the host, so the row count is put into the log by hand before the two
  // passes are compared; an empty answer means that they agree.
  l.count = rows;
  EXPECT_EQ(qv::ComparePasses(l), "");
  // The expected numbers are the base 40 plus the offsets 4, 5 and 6. Had the expression pass read
  // the counter again, which is 0 by now, the groups would have come out as 4, 5 and 6.
  for (const qv::ExpressionRow& e : l.expressions)
    EXPECT_EQ(e.group, e.name == "Phase_fractions" ? 44 : e.name == "Required_VF" ? 45 : 46) << e.name;
}

// Every allocation the expression pass makes fails in turn: the pass answers a negative status,
// the failure is reported, the rows the structure pass counted are all taken, and nothing leaks.
TEST_F(FlashEquationsTest, AProcedureObjectThatCannotBeMadeGivesANegativeStatus) {
  // One set for each family of calls: rigorous properties, local properties and a procedure flash.
  for (const Sets& sets : {Sets{}, Sets{{"PROPMODE", "Local"}}, Sets{{"FLASHBASIS", "ProcedurePH"}}}) {
    SCOPED_TRACE(sets.empty() ? std::string("defaults") : sets[0].second);
    // Taken before the run, so what the session, the model and all the failing rounds allocate
    // must have been given back by the comparison at the end.
    const long live = qv::LiveBlocks();
    {
      ASSERT_TRUE(Run(sets).ok());
      const int rows = log().count;
      // The number of calls in an undisturbed pass. It is the yardstick for the last round and the
      // lower bound for the number of failures.
      const std::size_t calls = log().procedureCalls.size();
      int failures = 0;
      // Has no upper limit of its own. If a pass makes 5 allocations, rounds 1 to 5 each fail one
      // of them, and round 6 completes without an injected failure and leaves the loop.
      for (long failAt = 1;; ++failAt) {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        // The buffers are made before the injection is armed, so the count of allocations starts
        // with the pass and not with the test's own vectors.
        std::vector<long long> r(static_cast<std::size_t>(model().m_nonZeroCount) + 64), c(r.size());
        long long* rp = r.data();
        long long* cp = c.data();
        model().Equations().patternLimit = static_cast<long long>(r.size());
        qv::FailAllocationAt(failAt);
        const int result = model().JacPattern(rp, cp, nullptr);
        // Read straight after the pass and before the injection is switched off, so the answer
        // belongs to this round alone.
        const bool injected = qv::InjectedFailureHappened();
        qv::FailAllocationAt(0);
        model().Equations().patternLimit = -1;
        const char* why = qv::TakeFailure();
        // The round without a failure also shows that the earlier ones did no lasting harm: the
        // same model must again give the full row count, no failure message and the original
        // number of calls.
        if (!injected) {
          EXPECT_EQ(result, rows);
          EXPECT_EQ(why, nullptr);
          EXPECT_EQ(log().procedureCalls.size(), calls);
          break;
        }
        ++failures;
        EXPECT_LT(result, 0);
        EXPECT_NE(why, nullptr);
        // Starting at -1 makes an empty log yield 0 rows, which then fails the comparison. Row
        // numbers count from 0, so the highest one plus 1 is the number of rows taken.
        int last = -1;
        for (const qv::ExpressionRow& e : log().expressions) last = std::max(last, e.row);
        EXPECT_EQ(last + 1, rows) << "every counted row is taken";
      }
      // Guards against a loop that passes without testing anything, for instance if the injection
      // never reached the allocations of the procedure objects.
      EXPECT_GE(failures, static_cast<int>(calls)) << "at least each call's object can fail";
      // The session has to be gone before the blocks are counted again, or the model's own
      // allocations would look like a leak.
      session_.reset();
    }
    EXPECT_EQ(qv::LiveBlocks(), live);
  }
}

}  // namespace
