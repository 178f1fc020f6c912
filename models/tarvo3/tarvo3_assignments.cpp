// The vessel model's assignment statements: the defaults of the flowsheet globals it links, then
// two passes over its four internal index sets (which decide which submodels and distribution
// points exist) with its own statements between them: defaults, specifications and bounds,
// specification switches by mode and heat options, the fire options handed to the fire-load
// submodel, and the polymer and catalyst bookkeeping. Statements are numbered 1 to 371 in order;
// a statement inside a loop keeps its number for every element.
#include <algorithm>
#include <cmath>

#include "library/assigner.h"
#include "library/option_test.h"
#include "models/tarvo3/assignment_functions.h"
#include "models/tarvo3/tarvo3.h"

namespace {

using qvlib::Assigner;
using qvlib::ForEachIndex;
using qvlib::ForEachName;
using qvlib::LowerOf;
using qvlib::SpecOf;
using qvlib::ValueOf;

// The specification kinds used below: a fixed variable has its value given, an initial one has it
// given at the start and then follows its balance, and a free one is solved for. Switching a
// variable between them changes how many unknowns the equations must settle.
constexpr QV_SpecType kFree = QV_SPEC_FREE;
constexpr QV_SpecType kInitial = QV_SPEC_INITIAL;
constexpr QV_SpecType kFixed = QV_SPEC_FIXED;

// Current values of members.
double Real(const QV_VarParam& m) { return m.CurrentValue().Real(); }
const char* Text(const QV_VarParam& m) { return m.CurrentValue().Str(); }
bool Logical(const QV_VarParam& m) { return m.CurrentValue().Logical(); }
long long Integer(const QV_VarParam& m) { return m.CurrentValue().Integer(); }
const KXValue& SetOf(const QV_VarParam& m) { return m.CurrentValue(); }
using qvlib::Is;
bool NotEmpty(const KXValue& set) { return set.SetSize() > 0; }

// A 32-bit count from an integer member; values beyond the range count as none.
int Count(const QV_VarParam& m) {
  // Narrowing without this test could turn an oversized value into a negative or unrelated count:
  // 100 stays 100, while -1 and 3000000000 both become 0, so loops from 1 to the count do nothing.
  const long long v = Integer(m);
  return v < 0 || v > 2147483647LL ? 0 : static_cast<int>(v);
}

// The names that the feeds marked "Yes" in flags hold in names (POLARRAY, CATARRAY), in connection
// order. A feed not marked adds nothing, whatever its element of names still holds from earlier.
template <class Flags, class Names>
QV_SetValue MarkedFeedSet(const KXValue& feeds, Flags& flags, Names& names) {
  // Membership depends on the flag alone, but the text added is the stored name, so each marked
  // feed's name has to be written before this runs. PolymerStatements does that in statements 295
  // and 296, just before it gathers the two sets.
  QV_StrSetValue marked;
  ForEachName(feeds, [&](const char* f) {
    auto* flag = (*flags)(f).get();
    auto* name = (*names)(f).get();
    if (flag && name && Is(*flag, "Yes")) marked.AddElement(Text(*name));
  });
  return marked;
}

// The set of the distinct values of the distribution points 1 to n.
template <class Array>
QV_SetValue PointValueSet(int n, Array& points) {
  // Adding to a set merges equal values, so the result can hold fewer elements than there are
  // points. With n of 0 the loop is skipped and the set is empty.
  QV_IntSetValue values;
  for (int i = 1; i <= n; ++i)
    if (auto* e = (*points)(i).get()) values.AddElement(Integer(*e));
  return values;
}

}  // namespace

// The index sets depend on values that later statements supply: MODE gets its default in statement
// 175 and POLYMERCONS is built in 297. Pass 0 therefore works from the values held on entry, and
// pass 1 repeats just the index sets once those inputs have settled. The loop leaves from its
// middle, so the own and polymer statements run once.
void QV_TARVO3::Statements(int level, int context) {
  const Assigner a(level, context);
  GlobalStatements(a);
  for (int pass = 0;; ++pass) {
    IndexSetStatements(a, pass);
    if (pass != 0) break;
    OwnStatements(a);
    PolymerStatements(a);
  }
}

// ---- the globals' defaults (1 to 157) ---------------------------------------------------------

void QV_TARVO3::GlobalStatements(const Assigner& a) {
  // These values come first because later statements copy or read them: the time scaler, the
  // temperature bounds, the scale factors, the attribute filters and the settings of the
  // chain-length distribution.
  a(*QV_TIMEUNIT, "Hours", 1);
  a(*ADVERSION, "10.2", 2);
  a(*QV_RUNMODE, "Steady State", 3);
  a(*ASEFLOW_SCALE, 1e-9, 4);
  a(*ASSFLOW_SCALE, 1e-6, 5);
  a(*ASSMOM_SCALE, 0.001, 6);
  a(*ASTMOM_SCALE, 1000.0, 7);
  // In a set literal a double quote ends each name, the last one included. This set and its site,
  // segment and catalyst counterparts act as filters: statements 306 to 311 keep a selected
  // attribute only if its name stands in the matching list, so a name removed here vanishes from
  // the arrays indexed by the result.
  a(*ATTSET, QV_StrSetValue("FRAGFLOW\"HTHFLOW\"LCB\"LSMOM\"SCB\"SMOM\"TMOM\"ZMOM\""), 8);
  a(*BAR_TO_N_M2, 100000.0, 9);
  a(*BARM3_TO_GJ, 0.0001, 10);
  a(*C_TO_K, 273.15, 11);
  a(*CATATTSET, QV_StrSetValue("CDSFLOW\"CPSFLOW\""), 12);
  a(*CATSITEATTSET, QV_StrSetValue("CIONFLOW\"CISFLOW\"CVSFLOW\"P0FLOW\"PT0FLOW\""), 13);
  a(*CAUSR1COMPS, QV_StrSetValue(nullptr), 14);
  a(*CAUSR2COMPS, QV_StrSetValue(nullptr), 15);
  a(*CAUSR3COMPS, QV_StrSetValue(nullptr), 16);
  a(*CAUSR4COMPS, QV_StrSetValue(nullptr), 17);
  a(*CAUSR5COMPS, QV_StrSetValue(nullptr), 18);
  a(*CAUSRACOMPS, QV_StrSetValue(nullptr), 19);
  a(*CAUSRATTS, QV_StrSetValue("ELEM1\"ELEM10\"ELEM2\"ELEM3\"ELEM4\"ELEM5\"ELEM6\"ELEM7\"ELEM8\"ELEM9\""), 20);
  a(*CAUSRBCOMPS, QV_StrSetValue(nullptr), 21);
  a(*CAUSRCCOMPS, QV_StrSetValue(nullptr), 22);
  a(*CAUSRDCOMPS, QV_StrSetValue(nullptr), 23);
  a(*CAUSRECOMPS, QV_StrSetValue(nullptr), 24);
  a(*CDSFLOW_SCALE, 1e-6, 25);
  a(*CIONFLOW_SCALE, 1e-9, 26);
  a(*CIS_FLOW_SCALE, 0.001, 27);
  a(*CISFLOW_SCALE, 1e-6, 28);
  a(*CPSFLOW_SCALE, 1e-6, 29);
  a(*CPW, 75.4425, 30);
  a(*CVSFLOW_SCALE, 1e-6, 31);
  a(*DEL_FL, -0.005, 32);
  a(*DEL_FU, -0.005, 33);
  a(*DEL_PL, 0.0001, 34);
  a(*DEL_PU, 5.0, 35);
  a(*DEL_VL, -0.005, 36);
  a(*DEL_VU, -0.005, 37);
  a(*DELTA_T, 5.0, 38);
  // With this default the chain-length index set stays empty and no point is sampled, whatever
  // NPTSMWD says.
  a(*DISTRIBUTION, "Off", 39);
  a(*DISTTYPE, "MWD", 40);
  a(*DPMAX, 5000.0, 41);
  a(*DPMIN, 0.0, 42);
  a(*DSEFLOW_SCALE, 1e-9, 43);
  a(*DSSFLOW_SCALE, 1e-6, 44);
  a(*DSSMOM_SCALE, 0.001, 45);
  a(*DSTMOM_SCALE, 1000.0, 46);
  a(*EPS, 1e-5, 47);
  a(*F_MAX, 1000000.0, 48);
  a(*F_MIN, 0.0, 49);
  a(*FRAGFLOW_SCALE, 1e-6, 50);
  a(*G, 9.80665, 51);
  a(*GENANALATTS, QV_StrSetValue("ELEM1\"ELEM10\"ELEM11\"ELEM12\"ELEM13\"ELEM14\"ELEM15\"ELEM16\"ELEM17\"ELEM18\"ELEM19\""
                   "ELEM2\"ELEM20\"ELEM3\"ELEM4\"ELEM5\"ELEM6\"ELEM7\"ELEM8\"ELEM9\""), 52);
  a(*GENANALCOMPS, QV_StrSetValue(nullptr), 53);
  a(*GJ_S_TO_KW, 1000000.0, 54);
  a(*GJ_TO_BARM3, 10000.0, 55);
  a(*GJ_TO_KJ, 1000000.0, 56);
  a(*GLOBALFLASHBASIS, "Equation", 57);
  a(*GLOBALFLASHSMOOTHTOL, 1e-6, 58);
  a(*GLOBALLIQHEAD, "No", 59);
  a(*GLOBALLLSTABILITYCHECK, "On", 60);
  a(*GLOBALMAX_SITES, 1.0, 61);
  a((*GLOBALMAX_SITES).SPEC(), kFree, 62);
  a(*GLOBALPDEREVERSE, "Yes", 63);
  a(*GLOBALPDRIVEN, false, 64);
  a(*GLOBALPOLMETHOD, "Procedure", 65);
  a(*GLOBALPROPDAMPING, "Off", 66);
  a(*GLOBALPROPMODE, "Rigorous", 67);
  a(*GLOBALRFLOW, false, 68);
  a(*GLOBALRFLOWCOL, false, 69);
  a(*GLOBALSTREAMCLASS, "CONVEN", 70);
  a(*GLOBALTIMESCALER, 3600.0, 71);
  a(*GPC, "On", 72);
  a(*HR_TO_S, 3600.0, 73);
  a(*HTHFLOW_SCALE, 0.001, 74);
  a(*J_TO_GJ, 1e-9, 75);
  a(*KG_TO_N, 9.80665, 76);
  a(*KMOLE_TO_MOLE, 1000.0, 77);
  a(*KTC, 100.0, 78);
  a(*KW_TO_GJ_HR, 0.0036, 79);
  a(*KW_TO_W, 1000.0, 80);
  a(*LARGE, 1e30, 81);
  a(*LCB_SCALE, 0.001, 82);
  a(*LEFLOW_SCALE, 1e-6, 83);
  a(*LSFLOW_SCALE, 1e-6, 84);
  a(*LSMOM_SCALE, 0.001, 85);
  a(*LSTMOM_SCALE, 1000.0, 86);
  a(*M_TO_MM, 1000.0, 87);
  a(*MMH2O_TO_N_M2, 9.80665, 88);
  a(*MWW, 18.01528, 89);
  a(*N_M2_TO_BAR, 1e-5, 90);
  a(*NINTERVALSCI, 10, 91);
  a(*NINTERVALSNC, 10, 92);
  // Read both as the number of points and as the divisor of the log spacing in statement 326, so
  // changing it moves every sampled length and not just the last ones.
  a(*NPTSMWD, 100, 93);
  a(*ONE, 1.0, 94);
  a(*P0FLOW_SCALE, 1e-9, 95);
  a(*P_MAX, 500.0, 96);
  a(*P_MIN, 1e-5, 97);
  a(*P_STD, 1.01325, 98);
  a(*PI, 3.141593, 99);
  a(*POLYMERSTREAMATTS, "No", 100);
  a(*PROPFILTER, 0.0001, 101);
  a(*PROXANALATTS, QV_StrSetValue("ASH\"FC\"MOISTURE\"VM\""), 102);
  a(*PROXANALCOMPS, QV_StrSetValue(nullptr), 103);
  a(*PT0FLOW_SCALE, 1e-9, 104);
  a(*R, 8.31433, 105);
  a(*SATFLOW_SCALE, 0.001, 106);
  a(*SCB_SCALE, 0.001, 107);
  a(*SEGATTSET, QV_StrSetValue("CIS-FLOW\"LEFLOW\"LSFLOW\"SFLOW\"TDBFLOW\"TRANSFLO\"XFLOW\""), 108);
  a(*SFLOW_SCALE, 0.001, 109);
  a(*SITEATTSET, QV_StrSetValue("ASSMOM\"ASTMOM\"DSSMOM\"DSTMOM\"LSSMOM\"LSTMOM\"SATFLOW\"SLCB\"SSCB\"SSMOM\"STMOM\"SZMOM\""), 110);
  a(*SITESEGATTSET, QV_StrSetValue("ASEFLOW\"ASSFLOW\"DSEFLOW\"DSSFLOW\"LSEFLOW\"LSSFLOW\"SSFLOW\""), 111);
  a(*SMOM_SCALE, 1.0, 112);
  a(*STRAVAIL, QV_StrSetValue("Liquid\"Solid\"Vapor\""), 113);
  a(*STREAMCLASSSET, QV_StrSetValue("CONVEN\"MCINCPSD\"MIXCINC\"MIXCIPSD\"MIXCISLD\"MIXNC\"MIXNCPSD\""), 114);
  a(*SULFANALATTS, QV_StrSetValue("ORGANIC\"PYRITIC\"SULFATE\""), 115);
  a(*SULFANALCOMPS, QV_StrSetValue(nullptr), 116);
  a(*T_MAX, 9726.85, 117);
  a(*T_MIN, -253.15, 118);
  a(*T_STD, 15.55561, 119);
  a(*TAMB, 10.0, 120);
  a((*TAMB).SPEC(), kFixed, 121);
  a(*TDBFLOW_SCALE, 0.001, 122);
  a(*TMOM_SCALE, 1000.0, 123);
  a(*TOL_MCP, 1e-10, 124);
  a(*TRANSFLO_SCALE, 0.001, 125);
  a(*UCF1, 3600.0, 126);
  a(*UCF2, 1000.0, 127);
  a(*UCF3, 100000.0, 128);
  a(*UCF4, 10000.0, 129);
  a(*UCF5, 1e-9, 130);
  a(*UCF6, 0.0036, 131);
  a(*UCF7, 9.80665, 132);
  a(*UCF8, 1e-5, 133);
  a(*UCF9, 9.80665, 134);
  a(*UCF12, 273.15, 135);
  a(*UCF13, 0.0001, 136);
  a(*UCF15, 1000.0, 137);
  a(*UCF16, 1000000.0, 138);
  a(*UCF18, 1000000.0, 139);
  a(*UEC1, 9.80665, 140);
  a(*UEC3, 0.50031, 141);
  a(*UEC4, 8.31433, 142);
  a(*UEC5, 0.555, 143);
  a(*UEC6, 1.2747e-8, 144);
  a(*UEC7, 0.2104, 145);
  a(*ULTANALATTS, QV_StrSetValue("ASH\"CARBON\"CHLORINE\"HYDROGEN\"NITROGEN\"OXYGEN\"SULFUR\""), 146);
  a(*ULTANALCOMPS, QV_StrSetValue(nullptr), 147);
  a(*UPDATEVERSION, 13.2, 148);
  // The chain length that the last sampled point reaches. It is an integer and must be above zero
  // for any point to be computed.
  a(*UPPER, 100000, 149);
  a(*V_HEEL, -0.001, 150);
  a(*VCONST, 27.3, 151);
  a(*VCONST2, 0.00214, 152);
  a(*VCONST5, 0.00241, 153);
  a(*WATERID, "Water", 154);
  a(*XFLOW_SCALE, 0.001, 155);
  a(*ZERO, 0.0, 156);
  a(*ZMOM_SCALE, 0.001, 157);
}

// ---- the internal index sets (158 to 161) -----------------------------------------------------

bool QV_TARVO3::FireCalculationsOn() { return Logical(*DOFIRECALCS) && Is(*MODE, "Dynamic"); }

// POLYMERCONS is filled by statement 297, so a call made before that in the same run sees the set
// left from earlier. This is one reason why the index sets are worked out twice.
bool QV_TARVO3::DistributionOn() { return Is(*DISTRIBUTION, "On") && NotEmpty(SetOf(*POLYMERCONS)); }

int QV_TARVO3::DistributionPointCount() { return DistributionOn() ? Count(*NPTSMWD) : 0; }

const QV_VarParam* QV_TARVO3::SizingCount(const QV_VarParam& set) const {
  // Members are recognised by address, so the argument has to be the model's own member and not a
  // copy of it. A null result means that no count member sizes the set.
  if (&set == &SITES) return &NSITES;
  // The chain lengths sampled: NPTSMWD points, their distinct lengths RSET.
  if (&set == &QV_RARRAY_SET1 || &set == &RSET) return NPTSMWD.GlobalLink();
  return nullptr;
}

const char* QV_TARVO3::WhyIgnored(const QV_VarParam& member) const {
  // This is the case where the user's request is set but FireCalculationsOn is false. The two
  // conditions have to change together, or the explanation would no longer match what is made.
  if (&member == &DOFIRECALCS && Logical(DOFIRECALCS) && !Is(MODE, "Dynamic"))
    return "the fire calculations run in a dynamic vessel only (MODE Dynamic): no fire-load submodel is made";
  return nullptr;
}

void QV_TARVO3::IndexSetStatements(const Assigner& a, int pass) {
  const auto initialise = [&](int n, QV_INTEGERSET& set, const QV_IntSetValue& range) {
    // The record carries the run's context and level with the statement number, as an ordinary
    // assignment does, so the index set's value can be traced to its statement.
    const QV_Value record(range, a.context(), a.level(), n);
    InitialiseInternalIndexSet(set, record, pass);
  };
  // The range 1 to 1 gives a submodel array one element, and 1 to 0 gives it none. This is how a
  // submodel is switched on or off.
  const auto one = [](bool on) { return QV_IntSetValue(1, on ? 1 : 0); };
  // A MODE that is neither text leaves both property sets empty, so neither property submodel
  // exists. Code that takes element 1 of these arrays has to allow for a null.
  initialise(158, QV_PTARVO3_INSTANT_SET1, one(Is(*MODE, "Instantaneous")));
  initialise(159, QV_PTARVO3_DYN_SET1, one(Is(*MODE, "Dynamic")));
  initialise(160, QV_FIRELOADS_SET1, one(FireCalculationsOn()));
  // The range of the user's NPTSMWD: one too large is refused naming it.
  initialise(161, QV_RARRAY_SET1, DistributionOn() ? qv::RangeCounting(*NPTSMWD) : QV_IntSetValue());
}

// ---- the model's own parameters, specifications and switches (162 to 290) ---------------------

void QV_TARVO3::OwnStatements(const Assigner& a) {
  QV_COMPONENTLISTNAME& components = ComponentList();
  const QV_SetValue feeds(FeedSet().v());

  a(*TIMESCALER, Real(*GLOBALTIMESCALER), 162);
  a(*MJ_TO_GJ, 0.001, 163);
  a(*DEL_VL1, Real(*DEL_VL), 164);
  a(*DEL_VL2, Real(*DEL_VL), 165);
  a(*ENVHTTRANS, "No", 166);
  a(*EQHEATCAP, "No", 167);
  a(*FRAC_MIN, 0.001, 168);
  a(*HEATOPT, "Constant duty", 169);
  // Copies the text that HEATOPT holds after its own default, so the order of these two statements
  // matters. From here on the two can differ: the instantaneous switches read HEATOPTINST and the
  // others read HEATOPT.
  a(*HEATOPTINST, Text(*HEATOPT), 170);
  a(*WALLWETHTC, "No", 171);
  a(*H_TYPE, "Elliptical", 172);
  a(*LIQUIDHEAD, Text(*GLOBALLIQHEAD), 173);
  a(*LMTDFLOWDIR, "Countercurrent", 174);
  // Everything below that tests MODE relies on this default being in place, while the index sets
  // of pass 0 were made before it.
  a(*MODE, "Instantaneous", 175);
  a(*ORIENTATION, "Vertical", 176);
  ForEachName(feeds, [&](const char* f) { a(ValueOf((*RFLOWPHASE)(f)), "Mixed", 177); });
  a(*AVIN, 1.0, 178);
  // An equal split that sums to one: four components get 0.25 each. The division is done inside
  // the loops over the components, so an empty list never divides by zero.
  const auto share = [&] { return 1.0 / static_cast<double>(SetOf(*components).SetSize()); };
  ForEachName(SetOf(*components), [&](const char* i) { a(ValueOf((*X)(i)), share(), 179); });
  ForEachName(SetOf(*components), [&](const char* i) { a(ValueOf((*X1)(i)), share(), 180); });
  ForEachName(SetOf(*components), [&](const char* i) { a(ValueOf((*X2)(i)), share(), 181); });
  ForEachName(SetOf(*components), [&](const char* i) { a(ValueOf((*Y)(i)), share(), 182); });
  ForEachName(SetOf(*components), [&](const char* i) { a(ValueOf((*Z)(i)), share(), 183); });

  // The specifications from here to statement 268 are set without looking at MODE. The choices
  // that depend on mode or heat option come afterwards and override or add to them.
  a((*E).SPEC(), kInitial, 184);
  ForEachName(SetOf(*components), [&](const char* i) { a(SpecOf((*MC)(i)), kInitial, 185); });
  a((*D_TANK).SPEC(), kFixed, 186);
  a((*L_TANK).SPEC(), kFixed, 187);
  a(*FL1_OVER, 0.0, 188);
  a(*FL2_OVER, 0.0, 189);
  a(*FV_VENT, 0.0, 190);
  a((*FL_MED).SPEC(), kFixed, 191);
  a((*FL_MEDCUM).SPEC(), kInitial, 192);
  a(*FL_MEDCUM, 0, 193);
  a((*FL_MEDCUM).UPPER(), 1e50, 194);
  a((*HEATCP).SPEC(), kFixed, 195);
  a((*QCUM).SPEC(), kInitial, 196);
  a(*QCUM, 0, 197);
  // QCUM can run in either direction, so it gets a wide lower bound as well as the upper one.
  // FL_MEDCUM has just its upper bound widened here.
  a((*QCUM).LOWER(), -1e50, 198);
  a((*QCUM).UPPER(), 1e50, 199);
  a((*T_MED).SPEC(), kFixed, 200);
  // The temperature bounds are read from T_MAX and T_MIN when the statement runs, so a changed
  // global reaches the vessel's temperatures at the next run of the statements.
  a((*T_MED).UPPER(), Real(*T_MAX), 201);
  a((*T_MED).LOWER(), Real(*T_MIN), 202);
  a((*T_MED_IN).SPEC(), kFixed, 203);
  a((*T_MED_IN).UPPER(), Real(*T_MAX), 204);
  a((*T_MED_IN).LOWER(), Real(*T_MIN), 205);
  a((*T_MED_OUT).UPPER(), Real(*T_MAX), 206);
  a((*T_MED_OUT).LOWER(), Real(*T_MIN), 207);
  a((*UA).SPEC(), kFixed, 208);
  a((*L_UA_TOP).SPEC(), kFixed, 209);
  a(*L_UA_TOP, 0, 210);
  a((*L_UA_BOT).SPEC(), kFixed, 211);
  a(*L_UA_BOT, 0, 212);
  a((*MASS_MED).SPEC(), kFixed, 213);
  a((*LAMBDA_HEAT).SPEC(), kFixed, 214);
  a((*QHT).LOWER(), -1e10, 215);
  a((*QHT).UPPER(), 1e10, 216);
  a((*EQUIPMASS).SPEC(), kFixed, 217);
  a(*EQUIPMASS, 0.0, 218);
  a((*EQUIPCP).SPEC(), kFixed, 219);
  a(*EQUIPCP, 0.5, 220);
  a(*QENV, 0.0, 221);
  a((*UENV).SPEC(), kFixed, 222);
  a(*UENV, 0.0005, 223);
  // TWALL is a state with a given start. When environment heat transfer is on in a dynamic vessel,
  // statement 290 sets that start from the vessel temperature.
  a((*TWALL).SPEC(), kInitial, 224);
  a((*TWALL).UPPER(), Real(*T_MAX), 225);
  a((*TWALL).LOWER(), Real(*T_MIN), 226);
  a(*QWALL, 0.0, 227);
  a((*UWALL).SPEC(), kFixed, 228);
  a(*UWALL, 0.0005, 229);
  a((*ULWALL).VALUE(), 1, 230);
  a((*ULWALL).SPEC(), kFixed, 231);
  a((*UVWALL).VALUE(), 0.01, 232);
  a((*UVWALL).SPEC(), kFixed, 233);
  a(*AV_L1, 1.0, 234);
  a(*AV_L2, 1.0, 235);
  a(*AV_V, 1.0, 236);
  a(*ENTR1, 0.0, 237);
  a(*ENTR2, 0.0, 238);
  a(*LF1_V, 0.0, 239);
  a(*LF2_V, 0.0, 240);
  a((*P).RECORD(), true, 241);
  a(*PDROPR, 0.0, 242);
  a((*PDROPR).SPEC(), kFixed, 243);
  a((*Q).RECORD(), true, 244);
  a(*QACT, Real(*Q), 245);
  a(*QR, 0.0, 246);
  a((*T).RECORD(), true, 247);
  a((*T).UPPER(), Real(*T_MAX), 248);
  a((*T).LOWER(), Real(*T_MIN), 249);
  a((*VESHEAD).SPEC(), kFixed, 250);
  a((*VESHEAD).VALUE(), 0, 251);
  a((*VESHEAD2).SPEC(), kFixed, 252);
  a((*VESHEAD2).VALUE(), 0, 253);
  a(*ISEXPORTEDBATCHMODEL, false, 254);
  a(*USESENTRAINMENT, false, 255);
  a((*ELEVATION).SPEC(), kFixed, 256);
  a((*ENVFACTOR).SPEC(), kFixed, 257);
  a(*ENVFACTOR, 1.0, 258);
  a((*INSULCREDIT).VALUE(), "No", 259);
  a((*DRAINCREDIT).VALUE(), "No", 260);
  a((*WATERSPRAYCREDIT).VALUE(), "No", 261);
  a((*PORTABLETANK).VALUE(), "No", 262);
  a((*REFRIGERATEDTANK).VALUE(), "No", 263);
  a((*DESIGNP).SPEC(), kFixed, 264);
  a(*DESIGNP, 1.0, 265);
  a((*QFIRE).RECORD(), true, 266);
  a(*FIREACTIVE, 1, 267);
  a((*FIREACTIVE).SPEC(), kFixed, 268);

  // The fire options, handed to the fire-load submodel where it exists.
  const auto eachFireLoad = [&](auto statement) {
    const QV_IntSetValue range(1, FireCalculationsOn() ? 1 : 0);
    ForEachIndex(range, [&](int k) {
      // The condition can hold while the array has no element, because its index set was made
      // before MODE received its default. The lookup is therefore tested, and a missing submodel
      // gets no statement.
      if (auto* fire = (*FIRELOADS)(k).get()) statement(*fire);
    });
  };
  // These five options go to the submodel whatever the fire standard is. Each has its own loop so
  // that one statement finishes over all elements before the next begins.
  eachFireLoad([&](QV_FIRECALCS& fire) { a(*fire.ORIENTATION, Text(*ORIENTATION), 269); });
  eachFireLoad([&](QV_FIRECALCS& fire) { a(*fire.FIRESTANDARD, Text(*FIRESTANDARD), 270); });
  eachFireLoad([&](QV_FIRECALCS& fire) { a(*fire.H_TYPE, Text(*H_TYPE), 271); });
  eachFireLoad([&](QV_FIRECALCS& fire) { a(*fire.INSULCREDIT, Text(*INSULCREDIT), 272); });
  eachFireLoad([&](QV_FIRECALCS& fire) { a(*fire.DRAINCREDIT, Text(*DRAINCREDIT), 273); });
  if (FireCalculationsOn()) {
    if (QV_FIRECALCS* fire = (*FIRELOADS)(1)) {
      // Which credits are handed on depends on the standard: NFPA-30 takes three, API-2000 takes
      // just the refrigerated-tank option, and any other text takes none of them. The
      // refrigerated-tank assignment has a number in each branch, so the record shows which one
      // ran.
      if (Is(*FIRESTANDARD, "NFPA-30")) {
        a(*fire->PORTABLETANK, Text(*PORTABLETANK), 274);
        a(*fire->WATERSPRAYCREDIT, Text(*WATERSPRAYCREDIT), 275);
        a(*fire->REFRIGERATEDTANK, Text(*REFRIGERATEDTANK), 276);
      } else if (Is(*FIRESTANDARD, "API-2000")) {
        a(*fire->REFRIGERATEDTANK, Text(*REFRIGERATEDTANK), 277);
      }
    }
  }

  // Specification switches by mode and heat options.
  const bool instantaneous = Is(*MODE, "Instantaneous");
  // One pair is fixed in each case and the other pair is left as it was. The else branch covers
  // every MODE other than "Instantaneous", not just "Dynamic".
  if (instantaneous) {
    a((*ENTR1).SPEC(), kFixed, 278);
    a((*ENTR2).SPEC(), kFixed, 279);
  } else {
    a((*LF1_V).SPEC(), kFixed, 280);
    a((*LF2_V).SPEC(), kFixed, 281);
  }
  // Heat comes in through IN_HS and no heat stream leaves: the duty is computed, not given.
  const auto heatStreamIn = [&] {
    // Both halves are needed: one or more connections on IN_HS, and none on OUT_HS. With both
    // ports connected the duty stays a given value.
    return NotEmpty((*IN_HS).ConnectionSet().v()) && LogicalNot((*(*OUT_HS).IsConnected()).v());
  };
  if (instantaneous) {
    if (Is(*HEATOPTINST, "Constant duty")) {
      if (heatStreamIn()) a((*QR).SPEC(), kFree, 282);
      else a((*QR).SPEC(), kFixed, 283);
    } else if (Is(*HEATOPTINST, "Constant process temperature")) {
      // With an incoming heat stream supplying the duty, fixing the temperature too would specify
      // the vessel twice, so it is freed. Without one, the temperature is given and QR keeps the
      // specification it had.
      if (heatStreamIn()) a((*T).SPEC(), kFree, 284);
      else a((*T).SPEC(), kFixed, 285);
    }
  } else if (Is(*HEATOPT, "Constant duty")) {
    // Outside the instantaneous mode, constant duty is the one heat option with a switch here; any
    // other HEATOPT text leaves QR and the temperature as they were specified.
    if (heatStreamIn()) a((*QR).SPEC(), kFree, 286);
    else a((*QR).SPEC(), kFixed, 287);
  }
  if (!Is(*MODE, "Instantaneous") && Is(*MODE, "Dynamic") && Is(*ENVHTTRANS, "Yes")) {
    // "Yes" leaves UWALL to be calculated; "No" keeps it as a given value, which defaults to
    // 0.0005. Any other text leaves its specification alone.
    if (Is(*WALLWETHTC, "Yes")) a((*UWALL).SPEC(), kFree, 288);
    else if (Is(*WALLWETHTC, "No")) a((*UWALL).SPEC(), kFixed, 289);
    // The wall starts at the temperature of the contents, so no heat flows between them at the
    // outset. This applies for either WALLWETHTC choice.
    a((*TWALL).VALUE(), Real(*T), 290);
  }
}

// ---- polymer and catalyst bookkeeping (291 to 371) --------------------------------------------

void QV_TARVO3::PolymerStatements(const Assigner& a) {
  const QV_SetValue feeds(FeedSet().v());
  const QV_ComponentListOptionArray& options = ComponentList().Options();

  // Which feeds carry polymer or catalyst.
  ForEachName(feeds, [&](const char* f) { a(ValueOf((*POLYMER_IN_FEED)(f)), "No", 291); });
  ForEachName(feeds, [&](const char* f) { a(ValueOf((*CATALYST_IN_FEED)(f)), "No", 292); });
  a(*VALIDPOLLIQ, "L1-only", 293);
  a(*VALIDCATLIQ, "L1-only", 294);
  ForEachName(feeds, [&](const char* f) {
    auto* polymer = (*POLYMER_IN_FEED)(f).get();
    // A marked feed stores its own name in its own element. With feeds S1 and S2 and just S2
    // marked, the element for S2 becomes "S2" and POLYMERCONS becomes the set of S2 alone.
    if (polymer && Is(*polymer, "Yes")) a(ValueOf((*POLARRAY)(f)), f, 295);
    auto* catalyst = (*CATALYST_IN_FEED)(f).get();
    if (catalyst && Is(*catalyst, "Yes")) a(ValueOf((*CATARRAY)(f)), f, 296);
  });
  QV_SetValue polymerFeeds = MarkedFeedSet(feeds, POLYMER_IN_FEED, POLARRAY);
  polymerFeeds -= "";
  // Much depends on this set: whether the distribution is sampled, which feeds receive the
  // attribute sets, and whether the liquid outlets are set up for polymer. It has to be complete
  // before any of those are worked out.
  a(*POLYMERCONS, static_cast<const KXValue&>(polymerFeeds), 297);
  QV_SetValue catalystFeeds = MarkedFeedSet(feeds, CATALYST_IN_FEED, CATARRAY);
  catalystFeeds -= "";
  a(*CATALYSTCONS, static_cast<const KXValue&>(catalystFeeds), 298);

  // The component list's polymer options.
  a(*POLYMER, options("POLYMER").v(), 299);
  a(*CATALYST, options("CATALYST").v(), 300);
  a(*SEGMENTS, options("SEGMENTS").v(), 301);
  // The site count is converted first because SITES is then built from it: a count of 3 gives the
  // sites 1, 2 and 3.
  a(*NSITES, ValueToInteger(options("SITES").v()), 302);
  a(*SITES, qv::RangeCounting(*NSITES), 303);
  a(*POLYATTSEL, options("POLY-ATT").v(), 304);
  a(*CATATTSEL, options("CATA-ATT").v(), 305);

  // Attribute sets: the selected attributes that each kind of attribute admits.
  const auto narrowed = [](const KXValue& first, const KXValue& second) {
    QV_SetValue s(first);
    s *= second;
    return s;
  };
  a(*ATTS, narrowed(SetOf(*POLYATTSEL), SetOf(*ATTSET)), 306);
  a(*SEGATTS, narrowed(SetOf(*POLYATTSEL), SetOf(*SEGATTSET)), 307);
  a(*SITEATTS, narrowed(SetOf(*POLYATTSEL), SetOf(*SITEATTSET)), 308);
  a(*SITESEGATTS, narrowed(SetOf(*POLYATTSEL), SetOf(*SITESEGATTSET)), 309);
  a(*CATATTS, narrowed(SetOf(*CATATTSEL), SetOf(*CATATTSET)), 310);
  a(*CATSITEATTS, narrowed(SetOf(*CATATTSEL), SetOf(*CATSITEATTSET)), 311);
  a(*POLSCALESET, narrowed(QV_StrSetValue("SFLOW\"SMOM\"SSFLOW\"SSMOM\"SZMOM\"ZMOM\""), SetOf(*POLYATTSEL)), 312);

  // Scale factors of the selected moments and flows.
  const auto scale = [&](int n, const char* element, const QV_VarParam& factor) {
    // POLSCALES is dimensioned over POLSCALESET, so an attribute that was not selected has no
    // element to assign.
    if (IsInSet(element, SetOf(*POLSCALESET))) a(ValueOf((*POLSCALES)(element)), Real(factor), n);
  };
  scale(313, "ZMOM", *ZMOM_SCALE);
  scale(314, "SFLOW", *SFLOW_SCALE);
  scale(315, "SMOM", *SMOM_SCALE);
  // The site attributes share the factors of their whole-polymer counterparts, which keeps the two
  // levels on the same scale.
  scale(316, "SZMOM", *ZMOM_SCALE);
  scale(317, "SSFLOW", *SFLOW_SCALE);
  scale(318, "SSMOM", *SMOM_SCALE);

  // The attribute holdups are states.
  ForEachName(SetOf(*ATTS), [&](const char* t) { a(SpecOf((*MSCALAR)(t)), kInitial, 319); });
  ForEachName(SetOf(*SEGMENTS), [&](const char* s) {
    ForEachName(SetOf(*SEGATTS), [&](const char* t) { a(SpecOf((*MSEG)(s, t)), kInitial, 320); });
  });
  ForEachIndex(SetOf(*SITES), [&](int j) {
    ForEachName(SetOf(*SITEATTS), [&](const char* t) { a(SpecOf((*MSITE)(j, t)), kInitial, 321); });
  });
  ForEachName(SetOf(*SEGMENTS), [&](const char* s) {
    ForEachIndex(SetOf(*SITES), [&](int j) {
      // The index order of segment, site, attribute has to match the order in which
      // DimensionArrays gives the sets to MSITESEG.
      ForEachName(SetOf(*SITESEGATTS), [&](const char* t) { a(SpecOf((*MSITESEG)(s, j, t)), kInitial, 322); });
    });
  });
  ForEachName(SetOf(*CATATTS), [&](const char* t) { a(SpecOf((*MCATSCALAR)(t)), kInitial, 323); });
  ForEachIndex(SetOf(*SITES), [&](int j) {
    ForEachName(SetOf(*CATSITEATTS), [&](const char* t) { a(SpecOf((*MCATSITE)(j, t)), kInitial, 324); });
  });

  // The chain lengths at which the distribution is sampled, spaced evenly in log10 up to UPPER.
  a(*RSET, QV_IntSetValue(), 325);
  // No point exists beyond the framework's range limit: the index set over more is not made (its
  // initialisation reports that), and walking the count a user gave would not end in time.
  const int points = static_cast<int>(std::min<long long>(DistributionPointCount(), qv::kMaxRangeElements));
  const double upper = static_cast<double>(Integer(*UPPER));
  // A logarithm needs a positive argument, so zero or a negative UPPER gives no points. An UPPER
  // of 1 puts every point at length 1.
  if (upper > 0.0) {
    for (int i = 1; i <= points; ++i) {
      // With UPPER 100000 and NPTSMWD 100 the exponent is 5i/100: point 1 gives 1.12, cut to 1,
      // point 50 gives 316.2, cut to 316, and point 100 gives 100000. The divisor is the user's
      // count and not the capped one, so a cap shortens the list without changing the spacing. It
      // cannot be zero here, since the loop needs at least one point.
      const double exponent = static_cast<double>(i) * std::log10(upper) / static_cast<double>(Integer(*NPTSMWD));
      a(ValueOf((*RARRAY)(i)), TruncateToInt(std::pow(10.0, exponent)), 326);
    }
  }
  // Cutting to whole numbers makes the short lengths coincide: with the defaults, points 1 to 6
  // all give 1 and point 7 gives 2. RSET holds each length once, so it is smaller than RARRAY, and
  // the loops below run over lengths and not point numbers.
  a(*RSET, PointValueSet(points, RARRAY), 327);
  ForEachIndex(SetOf(*RSET), [&](int r) { a(LowerOf((*W)(r)), -1, 328); });
  ForEachIndex(SetOf(*SITES), [&](int j) {
    ForEachIndex(SetOf(*RSET), [&](int r) { a(ValueOf((*WINST)(j, r)), 1e-10, 329); });
  });
  a(*ITAU, 0.0002, 330);
  a(*IBETA, 0.0001, 331);

  // The feeds that carry polymer or catalyst learn the sets.
  ForEachName(SetOf(*POLYMERCONS), [&](const char* f) {
    auto* port = (*(*IN_F).CONNECTION)(f).get();
    // Leaves just this feed's turn of the loop; the remaining feeds are still handled.
    if (!port) return;
    // The port receives the same sets that dimension the vessel's own arrays, so the two agree
    // element by element. This has to follow the statements that build the sets, RSET included.
    a(*port->SEGMENTS, SetOf(*SEGMENTS), 332);
    a(*port->RSET, SetOf(*RSET), 333);
    a(*port->SITES, SetOf(*SITES), 334);
    a(*port->ATTS, SetOf(*ATTS), 335);
    a(*port->SEGATTS, SetOf(*SEGATTS), 336);
    a(*port->SITEATTS, SetOf(*SITEATTS), 337);
    a(*port->SITESEGATTS, SetOf(*SITESEGATTS), 338);
  });
  ForEachName(SetOf(*CATALYSTCONS), [&](const char* f) {
    auto* port = (*(*IN_F).CONNECTION)(f).get();
    if (!port) return;
    // A feed that carries both polymer and catalyst is visited by both loops and gets SITES twice
    // with the same value.
    a(*port->SITES, SetOf(*SITES), 339);
    a(*port->CATATTS, SetOf(*CATATTS), 340);
    a(*port->CATSITEATTS, SetOf(*CATSITEATTS), 341);
  });

  // The liquid outlets, the property submodel and the distribution's start.
  const auto inL1 = [](const QV_VarParam& phases) { return Is(phases, "L1-only") || Is(phases, "L1-L2"); };
  const auto inL2 = [](const QV_VarParam& phases) { return Is(phases, "L2-only") || Is(phases, "L1-L2"); };
  if (!NotEmpty(SetOf(*POLYMERCONS))) {
    if (NotEmpty(SetOf(*CATALYSTCONS))) {
      if (inL1(*VALIDCATLIQ)) {
        a(*(*OUT_L1).SITES, SetOf(*SITES), 342);
        a(*(*OUT_L1).CATATTS, SetOf(*CATATTS), 343);
        a(*(*OUT_L1).CATSITEATTS, SetOf(*CATSITEATTS), 344);
      }
      if (inL2(*VALIDCATLIQ)) {
        a(*(*OUT_L2).SITES, SetOf(*SITES), 345);
        a(*(*OUT_L2).CATATTS, SetOf(*CATATTS), 346);
        a(*(*OUT_L2).CATSITEATTS, SetOf(*CATSITEATTS), 347);
      }
    }
    // Without polymer the outlets need at most the catalyst sets. Leaving here also skips the
    // property submodel's polymer settings and the starting distribution.
    return;
  }
  // Each call uses nine consecutive statement numbers, 348 to 356 for the first outlet and 357 to
  // 365 for the second. An assignment added here would need both starting numbers and all later
  // ones moved. When polymer is present, the catalyst sets follow VALIDPOLLIQ and VALIDCATLIQ is
  // not consulted.
  const auto outlet = [&](int first, auto& port) {
    a(*port.SEGMENTS, SetOf(*SEGMENTS), first);
    a(*port.RSET, SetOf(*RSET), first + 1);
    a(*port.SITES, SetOf(*SITES), first + 2);
    a(*port.ATTS, SetOf(*ATTS), first + 3);
    a(*port.SEGATTS, SetOf(*SEGATTS), first + 4);
    a(*port.SITEATTS, SetOf(*SITEATTS), first + 5);
    a(*port.SITESEGATTS, SetOf(*SITESEGATTS), first + 6);
    a(*port.CATATTS, SetOf(*CATATTS), first + 7);
    a(*port.CATSITEATTS, SetOf(*CATSITEATTS), first + 8);
  };
  if (inL1(*VALIDPOLLIQ)) outlet(348, *OUT_L1);
  if (inL2(*VALIDPOLLIQ)) outlet(357, *OUT_L2);
  const auto polymerProperties = [&](int first, QV_PROPS_TARVO3* props) {
    // The submodel may not exist yet in the run that first sets MODE, since its index set was made
    // beforehand.
    if (!props) return;
    a(*props->POLYMERPROP, "yes", first);
    a(*props->SEGMENTS, SetOf(*SEGMENTS), first + 1);
  };
  if (Is(*MODE, "Instantaneous")) polymerProperties(366, (*PTARVO3_INSTANT)(1));
  else if (Is(*MODE, "Dynamic")) polymerProperties(368, (*PTARVO3_DYN)(1));
  // An instantaneous vessel has no holdup to start from, so the distribution becomes a state with
  // a starting value in the other modes alone.
  if (Is(*DISTRIBUTION, "On") && !Is(*MODE, "Instantaneous")) {
    ForEachIndex(SetOf(*RSET), [&](int r) { a(SpecOf((*W)(r)), kInitial, 370); });
    ForEachIndex(SetOf(*RSET), [&](int r) {
      const double chain = static_cast<double>(r);
      // The starting curve is the most probable chain-length distribution by weight, tau squared
      // times r times exp(-tau r), with ITAU as tau. It peaks at r = 1/tau: for the default 0.0002
      // that is length 5000, where the value is about 7.4e-5.
      a(ValueOf((*W)(r)), Square(Real(*ITAU)) * chain * std::exp(-(Real(*ITAU) * chain)), 371);
    });
  }
}
