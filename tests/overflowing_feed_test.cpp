// A feed whose fractions sum past the largest double (a value outside Z's bounds stands, and a
// solver's iterate can pass one) is the same feed scaled: every flash, and every property routine
// that takes a composition, gives bit for bit what it gives that feed scaled down by a power of
// two. A phase whose every fraction lies below 2^-1023 is likewise the phase scaled up, with
// derivatives by its fractions as large as they truly are. A feed with no positive fraction fails,
// naming its fractions.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "flash_routines.h"
#include "properties_call.h"
#include "qvhost_outcome.h"

namespace {

using namespace qvtest;

const std::vector<std::string> kComponents = {"WATER", "TOLUENE", "NITROGEN"};

// A feed given as z times 2^scale, against z itself.
struct ScaledFeed {
  const char* what;
  std::vector<double> z;
  int scale;
  std::vector<std::string> components = kComponents;
  std::vector<double> Given() const {
    std::vector<double> given;
    for (const double zi : z) given.push_back(std::ldexp(zi, scale));
    return given;
  }
};

void PrintTo(const ScaledFeed& c, std::ostream* os) { *os << c.what; }

const ScaledFeed kFeeds[] = {
    {"water and toluene at 2^1023 each", {1.0, 1.0, 0.0}, 1023},
    {"every component at the largest double", {2.0 - 0x1p-52, 2.0 - 0x1p-52, 2.0 - 0x1p-52}, 1023},
    {"three unequal parts at 2^1022 and up", {1.5, 0.75, 1.875}, 1022},
    {"a trace beside two parts near the largest double", {1.75, 1e-290, 1.5}, 1023},
};

class OverflowingFeedTest : public ::testing::TestWithParam<ScaledFeed> {};

void ExpectSame(const Flashed& large, const Flashed& scaled) {
  ASSERT_EQ(scaled.ifail, 0);
  ASSERT_EQ(large.ifail, 0);
  EXPECT_EQ(large.T, scaled.T);
  EXPECT_EQ(large.P, scaled.P);
  EXPECT_EQ(large.vf, scaled.vf);
  EXPECT_EQ(large.hv, scaled.hv);
  EXPECT_EQ(large.hl, scaled.hl);
  EXPECT_EQ(large.y, scaled.y);
  EXPECT_EQ(large.x, scaled.x);
}

// Every flash, in each of its variants, at a two-phase state of the scaled feed.
TEST_P(OverflowingFeedTest, FlashesAsTheFeedScaled) {
  const ScaledFeed& c = GetParam();
  const std::vector<double> large = c.Given();
  double sum = 0.0;
  for (const double zi : large) sum += zi;
  ASSERT_TRUE(std::isinf(sum)) << "the feed's sum overflows";
  PropertiesCall call(kComponents);
  for (const bool kc : {true, false}) {
    SCOPED_TRACE(kc ? "kc" : "p");
    const Flashed pv = Flash(Of(Given::PV, kc), 1.0, 0.5, c.z);
    ASSERT_EQ(pv.ifail, 0);
    const double H = 0.5 * (pv.hv + pv.hl);
    const struct {
      Given given;
      double a, b;
    } flashes[] = {{Given::TP, pv.T, 1.0}, {Given::PH, 1.0, H}, {Given::PV, 1.0, 0.5}, {Given::TV, pv.T, 0.5}};
    for (const auto& f : flashes) {
      SCOPED_TRACE("given " + std::to_string(static_cast<int>(f.given)));
      ExpectSame(Flash(Of(f.given, kc), f.a, f.b, large), Flash(Of(f.given, kc), f.a, f.b, c.z));
    }
  }
}

// The routines that take a composition without flashing it.
TEST_P(OverflowingFeedTest, PhasePropertiesAsTheFeedScaled) {
  const ScaledFeed& c = GetParam();
  PropertiesCall call(kComponents);
  for (const char* entry : {"KX77QB_pdens_mol_liq", "KX77QB_penth_mol_liq", "KX77QB_penth_mol_vap"}) {
    const auto value = [&](const std::vector<double>& z) { return CallRoutine(Routine("vandrix", entry), {Real(80), Real(1), Reals(z)}, {-1}); };
    const Result large = value(c.Given()), scaled = value(c.z);
    ASSERT_EQ(large.ifail, 0) << entry;
    EXPECT_EQ(large.outputs, scaled.outputs) << entry;
  }
  const auto weight = [&](const std::vector<double>& z) { return CallRoutine(Routine("vandrix", "KX77QB_pmolweight"), {Reals(z)}, {-1}); };
  EXPECT_EQ(weight(c.Given()).outputs, weight(c.z).outputs);
}

INSTANTIATE_TEST_SUITE_P(Feeds, OverflowingFeedTest, ::testing::ValuesIn(kFeeds),
                         [](const ::testing::TestParamInfo<ScaledFeed>& i) { return CaseName(i.param.what); });

// Phases whose fractions all lie below 2^-1023, where 2^-scale, the factor that brings the
// largest into [1, 2), is no double; their enthalpies' derivatives by the fractions still are. (A
// density's, about 10 over the sum of the fractions, is not: it passes the largest double.)
const ScaledFeed kTinyPhases[] = {
    {"water and toluene at 2^-1025 each", {1.0, 1.0, 0.0}, -1025},
    {"three unequal parts at 2^-1026 and below", {1.5, 0.75, 1.875}, -1026},
    {"a part among the subnormal doubles", {1.0, 0x1p-30, 1.5}, -1026},
    {"water alone at the smallest positive double", {1.0}, -1074, {"WATER"}},
};

class PhaseDerivativeTest : public ::testing::TestWithParam<ScaledFeed> {};

// The enthalpies with their derivatives at (T, P, fractions): the values of the phase scaled, bit
// for bit, and its derivatives, those by the fractions 2^-scale times as large, rounded once: a
// phase of tiny fractions has them finite, and an overflowing one has them to the last bit, where
// they were formed from the fractions' own derivatives scaled first, to infinities or to subnormal
// numbers of a few digits.
TEST_P(PhaseDerivativeTest, AreThoseOfThePhaseScaled) {
  const ScaledFeed& c = GetParam();
  PropertiesCall call(c.components);
  for (const char* entry : {"KX77QB_penth_mol_liq", "KX77QB_penth_mol_vap"}) {
    SCOPED_TRACE(entry);
    const auto derivatives = [&](const std::vector<double>& z) {
      return CallRoutine(Routine("vandrix", entry), {Real(80), Real(1), Reals(z)}, {-1}, QV_CALL_DERIVATIVES);
    };
    const Result scaled = derivatives(c.z);
    ASSERT_EQ(scaled.ifail, 0);
    std::vector<double> want = scaled.derivatives;
    for (std::size_t j = 2; j < want.size(); ++j) {
      want[j] = std::ldexp(want[j], -c.scale);
      ASSERT_TRUE(std::isfinite(want[j])) << "a case whose derivatives are doubles: " << scaled.derivatives[j];
    }
    const Result given = derivatives(c.Given());
    ASSERT_EQ(given.ifail, 0);
    EXPECT_EQ(given.outputs, scaled.outputs);
    EXPECT_EQ(given.derivatives, want);
  }
}

INSTANTIATE_TEST_SUITE_P(Overflowing, PhaseDerivativeTest, ::testing::ValuesIn(kFeeds),
                         [](const ::testing::TestParamInfo<ScaledFeed>& i) { return CaseName(i.param.what); });
INSTANTIATE_TEST_SUITE_P(Tiny, PhaseDerivativeTest, ::testing::ValuesIn(kTinyPhases),
                         [](const ::testing::TestParamInfo<ScaledFeed>& i) { return CaseName(i.param.what); });

// The flash submodel of PROPS_TARVO3 and of a dynamic vessel given such a feed, in every flash
// basis that calls a flash routine: each flash output is that of the feed (0.5, 0.5, 0).
TEST(OverflowingFeedModels, FlashAsTheFeedScaled) {
  for (const std::string prefix : {"", "PTARVO3_DYN(1)."}) {
    for (const char* basis : {"Procedure", "ProcedurePH", "ProcedurePV", "ProcedureTV"}) {
      SCOPED_TRACE(prefix + basis);
      const auto flashOutputs = [&](const char* z) {
        std::vector<std::string> args = {"eval", prefix.empty() ? "PROPS_TARVO3" : "Tarvo3"};
        if (!prefix.empty()) args.insert(args.end(), {"--set", "MODE=Dynamic"});
        const std::string sets[] = {"FLASHBASIS=" + std::string(basis), "T=100", "P=1", "H=0", "VF=0.5",
                                    "Z(WATER)=" + std::string(z), "Z(TOLUENE)=" + std::string(z), "Z(NITROGEN)=0"};
        for (const std::string& set : sets)
          args.insert(args.end(), {"--set", prefix + set});
        const Outcome run = RunQvhost(args);
        EXPECT_EQ(run.code, 0) << run.error;
        std::vector<std::string> lines;
        for (const std::string& line : run.out)
          if (line.rfind("residual ", 0) == 0 && line.find(prefix + "Proc_flash") != std::string::npos) lines.push_back(line);
        EXPECT_FALSE(lines.empty());
        return lines;
      };
      EXPECT_EQ(flashOutputs("1e308"), flashOutputs("0.5"));
    }
  }
}

// Whether every derivative of a Jacobian row ("jacobian K NAME: VARIABLE VALUE ...") is finite.
bool FiniteRow(const std::string& row) {
  std::istringstream pairs(row.substr(row.find(": ") + 2));
  std::string variable, value;
  int count = 0;
  for (; pairs >> variable >> value; ++count)
    if (!std::isfinite(std::strtod(value.c_str(), nullptr))) return false;
  return count > 0;
}

// PROPS_TARVO3 and a dynamic vessel with a vapour of 1e-308 water and toluene, or a liquid of
// 1e-308 water alone: the phase's property equations give the residuals of the phase scaled, and
// their Jacobian rows are finite. (The runs share this process, whose local models keep the data
// set of its first fit, of other components: the local mode is left out here. Its routines take
// their compositions by the ideal model's rule.)
TEST(OverflowingFeedModels, ATinyPhaseIsThePhaseScaled) {
  struct Phase {
    const char* components;
    std::vector<std::string> fractions;
    const char* equations;  // what the names of the phase's property equations hold
  };
  const Phase phases[] = {{"WATER,TOLUENE", {"Y(WATER)", "Y(TOLUENE)"}, "_vap["}, {"WATER", {"X1(WATER)"}, "_liq1["}};
  for (const std::string prefix : {"", "PTARVO3_DYN(1)."}) {
    for (const Phase& phase : phases) {
      SCOPED_TRACE(prefix + phase.components);
      const auto lines = [&](const char* x) {
        std::vector<std::string> args = {"eval", prefix.empty() ? "PROPS_TARVO3" : "Tarvo3", "--components", phase.components,
                                         "--jacobian", "--set", prefix + "T=80"};
        if (!prefix.empty()) args.insert(args.end(), {"--set", "MODE=Dynamic"});
        for (const std::string& fraction : phase.fractions) args.insert(args.end(), {"--set", prefix + fraction + "=" + x});
        const Outcome run = RunQvhost(args);
        EXPECT_EQ(run.code, 0) << run.error;
        std::vector<std::string> residuals;
        for (const std::string& line : run.out) {
          if (line.find(phase.equations) == std::string::npos) continue;
          if (line.rfind("residual ", 0) == 0) {
            residuals.push_back(line);
          } else if (line.rfind("jacobian ", 0) == 0) {
            EXPECT_TRUE(FiniteRow(line)) << line;
          }
        }
        EXPECT_FALSE(residuals.empty());
        return residuals;
      };
      EXPECT_EQ(lines("1e-308"), lines("0.5"));
    }
  }
}

// No positive fraction: each flash fails, and the model's message names the fractions.
TEST(OverflowingFeedModels, AFeedOfNothingFailsNamingItsFractions) {
  PropertiesCall call(kComponents);
  for (const FlashRoutine& f : kFlashes) EXPECT_EQ(Flash(f, 1.0, 0.5, {0.0, 0.0, 0.0}).ifail, QV_IFAIL_OUT_OF_RANGE) << f.entry;
  for (const char* basis : {"Procedure", "ProcedurePH", "ProcedurePV", "ProcedureTV"}) {
    const Outcome run = RunQvhost({"eval", "PROPS_TARVO3", "--set", "FLASHBASIS=" + std::string(basis), "--set", "Z(WATER)=0",
                                   "--set", "Z(TOLUENE)=0", "--set", "Z(NITROGEN)=0"});
    EXPECT_EQ(run.code, 1) << basis;
    EXPECT_NE(run.error.find("Z(WATER) = 0.0: mole fractions that sum to 0"), std::string::npos) << run.error;
  }
}

}  // namespace
