// The routine libraries through the framework's loader: routines at known points against closed
// forms worked by hand, their failure statuses, their derivatives against finite differences of
// the routines themselves, and finding libraries and entries by name.
#include <gtest/gtest.h>

#include "case_name.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "cut_library.h"
#include "head_surface.h"
#include "qormexp/flowsheet.h"
#include "qormexp/varparam.h"
#include "routine_call_fixture.h"

namespace {

using namespace qvtest;
constexpr double kPi = 3.14159265358979323846;

// One row serves two tests: its expected values are checked against a plain call, and its inputs
// are used again as the point at which derivatives are compared. The description and the entry
// together form the test name, and googletest refuses duplicate names within a suite, so two rows
// of the same entry need different descriptions.
struct ValueCase {
  const char* what;  // where the expected value comes from
  const char* library;
  const char* entry;
  std::vector<In> inputs;
  // One extent per output argument, -1 for a scalar. The expected list below is flat, one number
  // per output value, so a routine with two scalar outputs has {-1, -1} here and two numbers
  // there.
  std::vector<long long> outputs;
  std::vector<double> expected;
};

// Vessel L = 4, D = 2 (R = 1): cylinder 4 pi; heads of depth 0, 1/2 and 1 hold (2/3) pi R^2 a each.
// The elliptical head's area is half the oblate spheroid of semi-axes 1, 1, 1/2:
// 2 pi (1 + (1 - e^2)/e atanh e) / 2 with e = sqrt(3)/2.
const double kEllipticalHeadArea = kPi * (1.0 + 0.25 / std::sqrt(0.75) * std::atanh(std::sqrt(0.75)));

// Most rows use L = 4 and D = 2, so R = 1 and R^2 drops out of the closed forms. The lying segment
// as an example: at h = 0.5 the half angle is acos((1 - 0.5) / 1) = pi/3, the triangle to take off
// is 0.5 * sqrt(0.75) = sqrt(3)/4, and the difference times L = 4 is the volume. A new row should
// lie where at least one derivative can be compared, since the derivative test demands one.
const ValueCase kValues[] = {
    {"flat: pi R^2 L", "Quillet", "KX77QB_pvtvol", {Real(4), Real(2), Str("Flat")}, {-1}, {4 * kPi}},
    {"2:1 heads: + pi D^3/12", "Quillet", "KX77QB_pvtvol", {Real(4), Real(2), Str("Elliptical")}, {-1}, {4 * kPi + 2 * kPi / 3}},
    {"hemispheres: + a sphere", "Quillet", "KX77QB_pvtvol", {Real(4), Real(2), Str("hemispherical")}, {-1}, {4 * kPi + 4 * kPi / 3}},
    {"standing flat, h = 1: pi R^2 h", "Quillet", "KX77QB_plevves", {Real(1), Real(4), Real(2), Str("Vertical"), Str("Flat")}, {-1}, {kPi}},
    {"standing 2:1, h = a/2: pi R^2 (y^2/a - y^3/3a^2)", "Quillet", "KX77QB_plevves",
     {Real(0.25), Real(4), Real(2), Str("Vertical"), Str("Elliptical")}, {-1}, {kPi * (0.125 - 0.015625 / 0.75)}},
    {"standing 2:1, h = 2.5: head + pi R^2 (h - a)", "Quillet", "KX77QB_plevves",
     {Real(2.5), Real(4), Real(2), Str("Vertical"), Str("Elliptical")}, {-1}, {kPi / 3 + 2 * kPi}},
    {"standing 2:1, h = 4.75: full less the empty top cap", "Quillet", "KX77QB_plevves",
     {Real(4.75), Real(4), Real(2), Str("Vertical"), Str("Elliptical")}, {-1},
     {4 * kPi + 2 * kPi / 3 - kPi * (0.125 - 0.015625 / 0.75)}},
    {"standing hemispheres full", "Quillet", "KX77QB_plevves", {Real(6), Real(4), Real(2), Str("Vertical"), Str("Hemispherical")},
     {-1}, {4 * kPi + 4 * kPi / 3}},
    {"lying flat half full", "Quillet", "KX77QB_plevves", {Real(1), Real(4), Real(2), Str("Horizontal"), Str("Flat")}, {-1}, {2 * kPi}},
    {"options in any case", "Quillet", "KX77QB_plevves", {Real(1), Real(4), Real(2), Str("hORIZONTAL"), Str("FLAT")}, {-1},
     {2 * kPi}},
    {"lying flat, h = R/2: segment (pi/3 - sqrt(3)/4) L", "Quillet", "KX77QB_plevves",
     {Real(0.5), Real(4), Real(2), Str("Horizontal"), Str("Flat")}, {-1}, {4 * (kPi / 3 - std::sqrt(3.0) / 4)}},
    {"lying hemispheres half full", "Quillet", "KX77QB_plevves", {Real(1), Real(4), Real(2), Str("Horizontal"), Str("Hemispherical")},
     {-1}, {2 * kPi + 2 * kPi / 3}},
    {"lying 2:1 full", "Quillet", "KX77QB_plevves", {Real(2), Real(4), Real(2), Str("Horizontal"), Str("Elliptical")}, {-1},
     {4 * kPi + 2 * kPi / 3}},
    {"standing flat, h = 1: floor + pi D h", "Quillet", "KX77QB_pwetareaves", {Real(1), Real(4), Real(2), Str("Vertical"), Str("Flat")},
     {-1}, {3 * kPi}},
    {"standing hemisphere to its rim: 2 pi R a", "Quillet", "KX77QB_pwetareaves",
     {Real(1), Real(4), Real(2), Str("Vertical"), Str("Hemispherical")}, {-1}, {2 * kPi}},
    {"standing 2:1 full: two heads + shell", "Quillet", "KX77QB_pwetareaves",
     {Real(5), Real(4), Real(2), Str("Vertical"), Str("Elliptical")}, {-1}, {2 * kEllipticalHeadArea + 8 * kPi}},
    {"lying hemispheres half full: half the shell and heads", "Quillet", "KX77QB_pwetareaves",
     {Real(1), Real(4), Real(2), Str("Horizontal"), Str("Hemispherical")}, {-1}, {6 * kPi}},
    {"lying flat full: both discs and the shell", "Quillet", "KX77QB_pwetareaves",
     {Real(2), Real(4), Real(2), Str("Horizontal"), Str("Flat")}, {-1}, {10 * kPi}},
    {"lying 2:1, D = 2, L = 8, h = 0.3: shell arc + both heads' surface below the level", "Quillet",
     "KX77QB_pwetareaves", {Real(0.3), Real(8), Real(2), Str("Horizontal"), Str("Elliptical")}, {-1},
     {2 * std::acos(0.7) * 8 + 2 * LyingHeadWettedArea(1, 0.5, 0.3)}},
    {"lying 2:1 half full: half the shell and half of each head", "Quillet", "KX77QB_pwetareaves",
     {Real(1), Real(8), Real(2), Str("Horizontal"), Str("Elliptical")}, {-1}, {8 * kPi + kEllipticalHeadArea}},
    {"lying 2:1, h = 1.2: the heads wet 5.3012 m2", "Quillet", "KX77QB_pwetareaves",
     {Real(1.2), Real(8), Real(2), Str("Horizontal"), Str("Elliptical")}, {-1},
     {2 * std::acos(-0.2) * 8 + 2 * LyingHeadWettedArea(1, 0.5, 1.2)}},
    {"lying 2:1, h = 1.7", "Quillet", "KX77QB_pwetareaves",
     {Real(1.7), Real(8), Real(2), Str("Horizontal"), Str("Elliptical")}, {-1},
     {2 * std::acos(-0.7) * 8 + 2 * LyingHeadWettedArea(1, 0.5, 1.7)}},
    {"lying 2:1 full: both heads, 0.3450432 pi D^2 each, and the shell", "Quillet", "KX77QB_pwetareaves",
     {Real(2), Real(8), Real(2), Str("Horizontal"), Str("Elliptical")}, {-1}, {16 * kPi + 2 * kEllipticalHeadArea}},
    {"empty standing flat vessel: nothing, filling at pi R^2", "Quillet", "KX77QB_plevves",
     {Real(0), Real(4), Real(2), Str("Vertical"), Str("Flat")}, {-1}, {0.0}},
    {"empty vessel wets nothing", "Quillet", "KX77QB_pwetareaves", {Real(0), Real(4), Real(2), Str("Vertical"), Str("Elliptical")},
     {-1}, {0.0}},
    {"vent: AV (3-1)/4, flow 100 (3-2)/4", "Quillet", "KX77QB_pchairx",
     {Real(1), Real(3), Real(100), Real(1), Real(2), Real(4), Real(4), Int(0)}, {-1, -1}, {0.5, 25.0}},
    {"vent below P_MAX: no flow", "Quillet", "KX77QB_pchairx",
     {Real(1), Real(1.5), Real(100), Real(1), Real(2), Real(4), Real(4), Int(0)}, {-1, -1}, {0.125, 0.0}},
    {"overflow half way up its ramp, own share 3/3.98", "Quillet", "KX77QB_pl12chairx",
     {Real(1), Real(3), Real(0.98), Real(10), Real(4), Real(-0.005), Real(-0.01)}, {-1, -1}, {1.0, 10 * 0.5 * 3 / 3.98}},
    {"overflow below the margin", "Quillet", "KX77QB_pl12chairx",
     {Real(1), Real(0.01), Real(2), Real(10), Real(4), Real(-0.005), Real(-0.01)}, {-1, -1}, {0.5, 0.0}},
    {"ramp: 10 * 0.5/2", "Quillet", "KX77QB_pminramp", {Real(10), Real(0.5), Real(2)}, {-1}, {2.5}},
    {"ramp above its minimum", "Quillet", "KX77QB_pminramp", {Real(10), Real(3), Real(2)}, {-1}, {10.0}},
    {"3/4", "Quillet", "KX77QB_pdivide", {Real(3), Real(4)}, {-1}, {0.75}},
    {"0/0: the share of nothing is none", "Quillet", "KX77QB_pdivide", {Real(0), Real(0)}, {-1}, {0.0}},
    {"heating half throttled", "Quillet", "KX77QB_pqspec", {Real(5), Real(395), Real(200), Real(400), Real(10)}, {-1}, {2.5}},
    {"cooling half throttled", "Quillet", "KX77QB_pqspec", {Real(-5), Real(205), Real(200), Real(400), Real(10)}, {-1}, {-2.5}},
    {"LMTD countercurrent: 20 / ln(50/30)", "quillet", "KX77QB_plmtd",
     {Real(350), Real(400), Real(350), Real(380), Str("Countercurrent")}, {-1}, {20 / std::log(5.0 / 3.0)}},
    {"LMTD cocurrent, cooling: (-50 + 30) / ln(5/3)", "quillet", "KX77QB_plmtd",
     {Real(350), Real(300), Real(340), Real(310), Str("cocurrent")}, {-1}, {-20 / std::log(5.0 / 3.0)}},
    {"LMTD of equal differences is the difference", "quillet", "KX77QB_plmtd",
     {Real(350), Real(400), Real(350), Real(400), Str("Countercurrent")}, {-1}, {50.0}},
    {"the run's solution mode", "quillet", "KX77QB_psolmode", {}, {-1}, {2.0}},
    {"phase present: factor 1", "Quillet", "KX77QB_pphasefac", {Real(0.3), Real(0)}, {-1}, {1.0}},
    {"both positive: 1 + 0.7 - 0.5", "Quillet", "KX77QB_pphasefac", {Real(0.3), Real(0.4)}, {-1}, {1.2}},
};

// The fixture holds no state: each test finds its routine and builds its argument block afresh, so
// rows can run in any order or alone.
class RoutineValueTest : public ::testing::TestWithParam<ValueCase> {};

// The call uses the defaults of CallRoutine, call type 0 and solution mode 2, which is why the row
// for the run's solution mode expects 2.
TEST_P(RoutineValueTest, MatchesTheClosedForm) {
  const ValueCase& c = GetParam();
  QV_RoutineFunction routine = Routine(c.library, c.entry);
  // A null pointer has to end the test here, because CallRoutine calls the routine without looking
  // at it.
  ASSERT_NE(routine, nullptr) << c.entry;
  const Result r = CallRoutine(routine, c.inputs, c.outputs);
  // Result starts with ifail = 1, so a 0 here was written by the routine. After a failure the
  // outputs mean nothing, hence an assertion that stops rather than one that goes on.
  ASSERT_EQ(r.ifail, 0) << c.what;
  ASSERT_EQ(r.outputs.size(), c.expected.size());
  // The margin is relative for large values and absolute near 0: for 4 pi = 12.566 it is 1e-9 *
  // 13.566 = 1.36e-8, and for an expected 0 it is still 1e-9, where a purely relative margin would
  // demand exact equality.
  for (std::size_t k = 0; k < c.expected.size(); ++k)
    EXPECT_NEAR(r.outputs[k], c.expected[k], 1e-9 * (1.0 + std::fabs(c.expected[k]))) << c.what << ", output " << k + 1;
}

// Test names: the entry without its prefix and the row's description.
template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& i) {
  // The prefix KX77QB_ is seven characters long, so KX77QB_pvtvol leaves pvtvol; an entry shorter
  // than seven characters would make substr throw. The leading :: picks the helper at global
  // scope, because the plain name would find this template instead.
  return std::string(i.param.entry).substr(7) + "_" + ::CaseName(i.param.what);
}

// Each row runs through every TEST_P of the suite, including the derivative test defined further
// down: googletest joins rows and tests when it is initialised, not at this line.
INSTANTIATE_TEST_SUITE_P(KnownPoints, RoutineValueTest, ::testing::ValuesIn(kValues), CaseName<ValueCase>);

// Compares the derivatives of a call of type 4 with differences of the routine itself, input value
// by input value (array elements one by one); values of strings and integers have derivative 0.
// Inside the domain the differences are central, and pairs at a kink of a ramp or level (where the
// slopes of the two steps disagree) are passed over. At an end of the domain (an empty or a full
// vessel), where the routine refuses the step beyond, they are one-sided of second order towards
// the inside, (3 f(x) - 4 f(x-s) + f(x-2s)) / 2s with s = h or -h, compared only where the same
// difference over twice the step agrees (the value is smooth inside the end; a lying vessel's is
// not). Returns how many derivatives were compared.
int CompareDerivatives(QV_RoutineFunction routine, const std::vector<In>& inputs, const std::vector<long long>& outputs,
                       const std::string& what) {
  // This one call supplies the derivatives under test and the centre value f, while the moved
  // points below are calls of type 0. Both call types must therefore give the same outputs, or the
  // slopes on the two sides of x would disagree and the comparison would be passed over.
  const Result plain = CallRoutine(routine, inputs, outputs, 4);
  EXPECT_EQ(plain.ifail, 0) << what;
  // EXPECT_EQ records a failure but does not return, so the function leaves by hand. The test for
  // empty outputs also protects the division on the next line.
  if (plain.ifail != 0 || plain.outputs.empty()) return 0;
  // CallRoutine sizes the derivatives as input values times output values, so the number of input
  // values comes back by division. Two reals and two arrays of three make 8 input values; with 3
  // outputs there are 24 derivatives, and 24 / 3 = 8.
  const std::size_t nIn = plain.derivatives.size() / plain.outputs.size();
  int compared = 0;
  // It runs on across all arguments and is not reset for each one, because it is the column in a
  // derivative row: after two scalars, the last element of an array of three has j = 4. It is
  // advanced in the inner loop's header, so the continue statements below keep it in step.
  std::size_t j = 0;  // the input value
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::size_t elements = inputs[i].kind == In::A ? inputs[i].reals.size() : 1;
    for (std::size_t e = 0; e < elements; ++e, ++j) {
      // A string or an integer cannot be moved by a small step, so its column is compared with
      // exactly 0. These checks are not counted, so a routine can't satisfy its caller through
      // them alone.
      if (inputs[i].kind == In::S || inputs[i].kind == In::I) {
        for (std::size_t o = 0; o < plain.outputs.size(); ++o)
          EXPECT_EQ(plain.derivatives[o * nIn + j], 0.0) << what << ": input " << i + 1 << " is not real";
        continue;
      }
      const double x = inputs[i].kind == In::A ? inputs[i].reals[e] : inputs[i].real;
      // The step grows with the value, so that it is not lost in rounding: about 4e-4 at x = 400,
      // while at x = 0 it is still 1e-6.
      const double h = 1e-6 * (1.0 + std::fabs(x));
      // The routine with this input value moved by steps of h.
      const auto moved = [&](double steps) {
        // A copy for each call leaves the other inputs at their original values, so a difference
        // belongs to one input value alone.
        std::vector<In> at = inputs;
        (at[i].kind == In::A ? at[i].reals[e] : at[i].real) = x + steps * h;
        return CallRoutine(routine, at, outputs);
      };
      const Result up = moved(1), down = moved(-1);
      // With both neighbours refused there is no side from which to take a difference, so this
      // input value is passed over and adds nothing to the count.
      if (up.ifail != 0 && down.ifail != 0) continue;
      const bool central = up.ifail == 0 && down.ifail == 0;
      // At a full vessel the step up is refused and the step down accepted, which gives -1; at an
      // empty one it is the other way round and gives 1. When both are accepted the value also
      // comes out as -1, but then nothing below depends on it.
      const double inward = down.ifail == 0 ? -1.0 : 1.0;  // the side a one-sided difference takes
      const Result& near = inward < 0 ? down : up;
      // These two extra calls are made just at an end of the domain. The point two steps in serves
      // both differences, the one with step h and the one with step 2h; the point four steps in
      // serves the second.
      const Result twice = central ? Result{} : moved(2 * inward), fourTimes = central ? Result{} : moved(4 * inward);
      // The domain is narrower than four steps here, so the check of one difference against the
      // other can't be made.
      if (!central && (twice.ifail != 0 || fourTimes.ifail != 0)) continue;
      // Each output is judged separately: one can have a kink at this point while another is
      // smooth and still gets compared.
      for (std::size_t o = 0; o < plain.outputs.size(); ++o) {
        const double f = plain.outputs[o];
        double fd, one, other, tolerance;
        if (central) {
          fd = (up.outputs[o] - down.outputs[o]) / (2 * h);
          // The slopes to the right and to the left of x. Where the value is smooth they differ by
          // about h times the second derivative; at a kink they differ by the whole jump. For a
          // ramp 10 x / 2 that levels off at x = 2 they are 0 and 5, far outside the tolerance, so
          // that pair is dropped.
          one = (up.outputs[o] - f) / h;
          other = (f - down.outputs[o]) / h;
          tolerance = 1e-3;
        } else {
          // The sign turns the same formula towards either end: s = h at an upper end and -h at a
          // lower one. It is exact for a parabola: for x^2 at x = 1 with s = 0.1, (3 - 4 * 0.81 +
          // 0.64) / 0.2 = 2.
          const double s = -inward * h;  // the step of the difference formula, from inside to x
          fd = (3 * f - 4 * near.outputs[o] + twice.outputs[o]) / (2 * s);
          one = fd;
          // The same formula with 2s in place of s: the point two steps in takes the middle place,
          // the point four steps in the far one, and the divisor 2s becomes 4s.
          other = (3 * f - 4 * twice.outputs[o] + fourTimes.outputs[o]) / (4 * s);
          // Far tighter than the central case, and below the 1e-5 margin of the final comparison.
          // A value that starts as h^1.5 at x = 0 has slope 0, yet with h = 1e-6 the two
          // differences are about 5.9e-4 and 8.3e-4. They are 2.4e-4 apart, which a tolerance of
          // 1e-3 would let through to a comparison that must then fail.
          tolerance = 1e-6;
        }
        // Passing over is silent, so the count of comparisons is what tells the caller whether
        // anything was checked at all.
        if (std::fabs(one - other) > tolerance * (1.0 + std::fabs(fd))) continue;
        // A derivative row belongs to one output and has nIn columns, so the entry for output o
        // and input value j stands at o * nIn + j.
        EXPECT_NEAR(plain.derivatives[o * nIn + j], fd, 1e-5 * (1.0 + std::fabs(fd)))
            << what << ": d output " << o + 1 << " / d input value " << j + 1 << (central ? "" : " (one-sided)");
        ++compared;
      }
    }
  }
  return compared;
}

TEST_P(RoutineValueTest, DerivativesMatchFiniteDifferences) {
  const ValueCase& c = GetParam();
  QV_RoutineFunction routine = Routine(c.library, c.entry);
  ASSERT_NE(routine, nullptr);
  // This routine has no inputs, hence nothing to differentiate, and CompareDerivatives would
  // report its refusal as a failure. The entry is turned into a std::string because comparing two
  // const char* would compare addresses.
  if (std::string(c.entry) == "KX77QB_psolmode") {
    EXPECT_EQ(CallRoutine(routine, c.inputs, c.outputs, 4).ifail, QV_IFAIL_BAD_CALL_TYPE)
        << "a routine without derivatives refuses call type 4";
    return;
  }
  // Without this check a row whose differences were all passed over, at kinks or at ends of the
  // domain, would pass without testing anything.
  EXPECT_GT(CompareDerivatives(routine, c.inputs, c.outputs, c.what), 0) << c.what << ": no derivative compared";
}

struct FailureCase {
  const char* what;
  const char* library;
  const char* entry;
  std::vector<In> inputs;
  std::vector<long long> outputs;
  // The exact status expected, not just any failure, so a row must break one rule and keep the
  // others.
  long long ifail;
  // This and the next two members default to what CallRoutine itself assumes, so a row names them
  // only to break them. They are filled by position: a row ending in 0, 2 keeps call type 0 and
  // claims two inputs, and one ending in 0, -1, 7 keeps the true count and sets the mode to 7.
  long long callType = 0;
  long long nIn = -1;
  long long mode = 2;
};

// Two rows turn on overflow: 1e308 / 1e-10 = 1e318 is beyond the largest double, about 1.8e308, at
// call type 0 already. But 1 / 1e-200 = 1e200 is finite, and it is the derivative by the divisor,
// of size 1e400, that overflows, so that row needs call type 4. In the LMTD row the differences
// are 400 - 350 = 50 and 340 - 350 = -10, whose ratio has no logarithm. The last row relies on no
// properties call being open when it runs.
const FailureCase kFailures[] = {
    {"negative diameter", "Quillet", "KX77QB_pvtvol", {Real(4), Real(-2), Str("Flat")}, {-1}, QV_IFAIL_OUT_OF_RANGE},
    {"unknown head", "Quillet", "KX77QB_pvtvol", {Real(4), Real(2), Str("Conical")}, {-1}, QV_IFAIL_BAD_OPTION},
    {"head cut short", "Quillet", "KX77QB_pvtvol", {Real(4), Real(2), Str("Ellipt")}, {-1}, QV_IFAIL_BAD_OPTION},
    {"head run on", "Quillet", "KX77QB_pvtvol", {Real(4), Real(2), Str("Flats")}, {-1}, QV_IFAIL_BAD_OPTION},
    {"orientation cut short", "Quillet", "KX77QB_plevves", {Real(1), Real(4), Real(2), Str("Vertica"), Str("Flat")}, {-1},
     QV_IFAIL_BAD_OPTION},
    {"NaN length", "Quillet", "KX77QB_pvtvol", {Real(NAN), Real(2), Str("Flat")}, {-1}, QV_IFAIL_NOT_FINITE},
    {"input count short", "Quillet", "KX77QB_pvtvol", {Real(4), Real(2), Str("Flat")}, {-1}, QV_IFAIL_BAD_COUNTS, 0, 2},
    {"call type 3 never reaches a routine", "Quillet", "KX77QB_pvtvol", {Real(4), Real(2), Str("Flat")}, {-1},
     QV_IFAIL_BAD_CALL_TYPE, 3},
    {"an output array where a scalar belongs", "Quillet", "KX77QB_pvtvol", {Real(4), Real(2), Str("Flat")}, {2},
     QV_IFAIL_BAD_COUNTS},
    {"level above a standing vessel", "Quillet", "KX77QB_plevves", {Real(6.1), Real(4), Real(2), Str("Vertical"), Str("Flat")},
     {-1}, QV_IFAIL_OUT_OF_RANGE},
    {"level above a lying vessel", "Quillet", "KX77QB_pwetareaves",
     {Real(2.5), Real(4), Real(2), Str("Horizontal"), Str("Flat")}, {-1}, QV_IFAIL_OUT_OF_RANGE},
    {"negative level", "Quillet", "KX77QB_plevves", {Real(-0.1), Real(4), Real(2), Str("Vertical"), Str("Flat")}, {-1},
     QV_IFAIL_OUT_OF_RANGE},
    {"unknown orientation", "Quillet", "KX77QB_plevves", {Real(1), Real(4), Real(2), Str("Slanted"), Str("Flat")}, {-1},
     QV_IFAIL_BAD_OPTION},
    {"division by zero", "Quillet", "KX77QB_pdivide", {Real(1), Real(0)}, {-1}, QV_IFAIL_SINGULAR},
    {"a quotient beyond the largest double", "Quillet", "KX77QB_pdivide", {Real(1e308), Real(1e-10)}, {-1},
     QV_IFAIL_SINGULAR},
    {"a derivative beyond the largest double", "Quillet", "KX77QB_pdivide", {Real(1), Real(1e-200)}, {-1},
     QV_IFAIL_SINGULAR, 4},
    {"temperature differences of both signs", "quillet", "KX77QB_plmtd",
     {Real(350), Real(400), Real(350), Real(340), Str("Countercurrent")}, {-1}, QV_IFAIL_SINGULAR},
    {"unknown flow direction", "quillet", "KX77QB_plmtd", {Real(350), Real(400), Real(350), Real(380), Str("Sideways")}, {-1},
     QV_IFAIL_BAD_OPTION},
    {"vent shape not 0 or 1", "Quillet", "KX77QB_pchairx",
     {Real(1), Real(3), Real(100), Real(1), Real(2), Real(4), Real(4), Int(7)}, {-1, -1}, QV_IFAIL_BAD_OPTION},
    {"ramp minimum of 0", "Quillet", "KX77QB_pminramp", {Real(10), Real(3), Real(0)}, {-1}, QV_IFAIL_OUT_OF_RANGE},
    {"solution mode not 1 or 2", "quillet", "KX77QB_psolmode", {}, {-1}, QV_IFAIL_OUT_OF_RANGE, 0, -1, 7},
    {"molecular weights outside a properties call", "vandrix", "KX77QB_pmolweights", {}, {3}, QV_IFAIL_NO_COMPONENTS},
};

class RoutineFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RoutineFailureTest, ReportsItsStatusInsteadOfANumber) {
  const FailureCase& c = GetParam();
  QV_RoutineFunction routine = Routine(c.library, c.entry);
  // The routine must be found even in a row that expects a failure: a missing entry is the
  // loader's status, not the routine's, and is tested further down.
  ASSERT_NE(routine, nullptr);
  const Result r = CallRoutine(routine, c.inputs, c.outputs, c.callType, c.mode, c.nIn);
  // Only the status is compared. The outputs after a refusal are left unchecked, and a caller has
  // to look at ifail before reading them.
  EXPECT_EQ(r.ifail, c.ifail) << c.what;
}

INSTANTIATE_TEST_SUITE_P(BadCalls, RoutineFailureTest, ::testing::ValuesIn(kFailures), CaseName<FailureCase>);

// The molecular weights of the components of the properties call in progress.
TEST(PropertyRoutines, MolecularWeightsFollowTheCallsComponentList) {
  // The component list belongs to the flowsheet's single instance, so it is set before the list
  // object is made and the call begins. The second name is a lower-case short form, and the weight
  // expected for it is nitrogen's.
  qv::Flowsheet::Instance().SetComponents({"WATER", "n2", "TOLUENE"});
  QV_COMPONENTLISTNAME list;
  QV_RoutineFunction routine = Routine("vandrix", "KX77QB_pmolweights");
  ASSERT_NE(routine, nullptr);
  // The routine has no inputs: what it knows of the components comes from the properties call open
  // between this line and EndPropertiesCall. Outside such a pair it answers
  // QV_IFAIL_NO_COMPONENTS.
  list.BeginPropertiesCall();
  Result r = CallRoutine(routine, {}, {3});
  EXPECT_EQ(r.ifail, 0);
  // Exact equality works because the weights are expected as stored, with no arithmetic done on
  // them, and in the order of the component list.
  EXPECT_EQ(r.outputs, (std::vector<double>{18.01528, 28.0134, 92.13842}));
  r = CallRoutine(routine, {}, {2});
  EXPECT_EQ(r.ifail, QV_IFAIL_BAD_EXTENTS) << "one output element per component";
  list.EndPropertiesCall();

  // The unknown name is expected to come to light in the routine's status, so setting the
  // components and beginning the call have to accept it. A new list object is made after the
  // change.
  qv::Flowsheet::Instance().SetComponents({"WATER", "UNOBTAINIUM"});
  QV_COMPONENTLISTNAME other;
  other.BeginPropertiesCall();
  EXPECT_EQ(CallRoutine(routine, {}, {2}).ifail, QV_IFAIL_UNKNOWN_COMPONENT);
  other.EndPropertiesCall();
  // The flowsheet outlives this test, so the list is put back to the one the property tests use;
  // otherwise a later test in the same process would start with the unknown component.
  qv::Flowsheet::Instance().SetComponents({"WATER", "TOLUENE", "NITROGEN"});
}

// ---- Finding libraries and entries ---------------------------------------------------------------

struct LookupCase {
  const char* library;
  const char* entry;
  int status;
};

// Library names are matched without regard to case, entry names are not. The name with a directory
// part expects the same status as a library that does not exist, so the name can't be used to step
// out of the search directory. The table needs the default routine path, which the tests that
// change the path have to give back.
const LookupCase kLookups[] = {
    {"Quillet", "KX77QB_pvtvol", QV_PROC_OK},
    {"quillet", "KX77QB_plmtd", QV_PROC_OK},  // the file is libQuillet.so
    {"QUILLET", "KX77QB_psolmode", QV_PROC_OK},
    {"VANDRIX", "KX77QB_pmolweights", QV_PROC_OK},
    {"Quillet", "KX77QB_nosuchroutine", QV_PROC_NO_ROUTINE},
    {"Quillet", "kx77qb_pvtvol", QV_PROC_NO_ROUTINE},  // entries match exactly
    {"Nosuchlibrary", "KX77QB_pvtvol", QV_PROC_NO_LIBRARY},
    {"../lib/Quillet", "KX77QB_pvtvol", QV_PROC_NO_LIBRARY},
    {"", "KX77QB_pvtvol", QV_PROC_NO_LIBRARY},
};

TEST(RoutineLoader, FindsLibrariesIgnoringCaseAndEntriesExactly) {
  for (const LookupCase& c : kLookups) {
    int status = 1;
    const char* why = nullptr;
    QV_RoutineFunction f = qv::FindRoutine(c.library, c.entry, &status, &why);
    EXPECT_EQ(status, c.status) << c.library << " " << c.entry;
    // The pointer and the status must tell the same story: a routine exactly when the status is
    // QV_PROC_OK, null for the other statuses.
    EXPECT_EQ(f != nullptr, c.status == QV_PROC_OK) << c.library << " " << c.entry;
    // The message pointer is required even on success, so a caller can make a string of it without
    // a test of its own.
    ASSERT_NE(why, nullptr);
    if (c.status != QV_PROC_OK) {
      EXPECT_STRNE(why, "") << "a failure says why";
    }
  }
  EXPECT_EQ(Routine("quillet", "KX77QB_pvtvol"), Routine("Quillet", "KX77QB_pvtvol")) << "one library, loaded once";
}

// Two files that differ only in case, neither of the exact name, are ambiguous: the message names
// both.
TEST(RoutineLoader, TwoFilesThatDifferOnlyInCaseAreAmbiguous) {
  namespace fs = std::filesystem;
  // The process number in the name keeps test programs that run at the same time out of each
  // other's directory.
  const fs::path dir = fs::temp_directory_path() / ("qv_routines_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path quillet = fs::path(ROUTINE_DIRECTORY) / "libQuillet.so";
  // The two copies differ in nothing but the case of their names, so this test needs a file system
  // that tells upper and lower case apart; elsewhere the second copy would overwrite the first and
  // nothing would be ambiguous.
  fs::copy_file(quillet, dir / "libTwin.so", fs::copy_options::overwrite_existing);
  fs::copy_file(quillet, dir / "libTWIN.so", fs::copy_options::overwrite_existing);
  fs::copy_file(quillet, dir / "Solo.so", fs::copy_options::overwrite_existing);
  // The path holds for the whole process, so from here until it is set again every lookup goes by
  // this directory.
  qv::SetRoutinePath(dir.c_str());
  int status = 0;
  const char* why = nullptr;
  // Neither file is spelled exactly this way and both match once case is ignored, so the loader
  // has to refuse rather than take whichever the directory lists first.
  EXPECT_EQ(qv::FindRoutine("twin", "KX77QB_pdivide", &status, &why), nullptr);
  EXPECT_EQ(status, QV_PROC_NO_LIBRARY);
  // The names are expected in a fixed order, libTWIN.so first because W sorts before w. Directory
  // listings come in no particular order, so the loader has to sort them for this message to be
  // stable.
  EXPECT_NE(std::string(why).find("ignoring case (libTWIN.so, libTwin.so)"), std::string::npos) << why;
  EXPECT_NE(qv::FindRoutine("Twin", "KX77QB_pdivide", &status, &why), nullptr) << "an exact name wins";
  // Two rules at once: the file is called Solo.so, so it is found both without the prefix and in
  // spite of the different case.
  EXPECT_NE(qv::FindRoutine("SOLO", "KX77QB_pdivide", &status, &why), nullptr) << "a file without the lib prefix";
  qv::SetRoutinePath("");
  // The path is set away from the directory before the files go. Linux lets a file be removed
  // while it is mapped, so a library still loaded from here does not stand in the way.
  fs::remove_all(dir);
}

}  // namespace

// ---- The property routines: the ideal model at known points, and flashes that agree -----------

namespace {

// Each test runs inside one open properties call for three components, which is why compositions
// and K values in these tests have three elements, in the order water, toluene, nitrogen.
class PropertyRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set anew for each test rather than trusted to be left over, since other tests change the
    // flowsheet's components.
    qv::Flowsheet::Instance().SetComponents({"WATER", "TOLUENE", "NITROGEN"});
    list_ = std::make_unique<QV_COMPONENTLISTNAME>();
    list_->BeginPropertiesCall();
  }
  // Googletest calls this even when an assertion has ended the test early, so the properties call
  // is closed in that case too, and before the list object is destroyed.
  void TearDown() override { list_->EndPropertiesCall(); }
  static Result Call(const char* library, const char* entry, const std::vector<In>& in, const std::vector<long long>& out,
                     long long type = 0) {
    QV_RoutineFunction f = Routine(library, entry);
    EXPECT_NE(f, nullptr) << entry;
    // If the entry is missing the caller gets an empty Result, whose ifail is 1, so a check of the
    // status that follows fails instead of a null pointer being called.
    return f ? CallRoutine(f, in, out, type) : Result{};
  }
  std::unique_ptr<QV_COMPONENTLISTNAME> list_;
};

TEST_F(PropertyRoutineTest, TheIdealModelAtKnownPoints) {
  // Water and toluene boil at 100 C and 110.6 C under 1.01325 bar: K close to 1.
  Result r = Call("vandrix", "KX77QB_pkvalues", {Real(100), Real(1.01325), Reals({0, 0, 0}), Reals({0, 0, 0})}, {3});
  // The compositions are all 0 and still accepted, because the ideal K is vapour pressure over
  // pressure and needs none. The density and enthalpy routines below refuse such a composition.
  ASSERT_EQ(r.ifail, 0);
  EXPECT_NEAR(r.outputs[0], 1.0, 0.01);
  EXPECT_GT(r.outputs[2], 100.0) << "nitrogen is far above its critical point";
  r = Call("vandrix", "KX77QB_pkvalues", {Real(110.6), Real(1.01325), Reals({0, 0, 0}), Reals({0, 0, 0})}, {3});
  EXPECT_NEAR(r.outputs[1], 1.0, 0.01);

  r = Call("vandrix", "KX77QB_pdens_mol_vap", {Real(27), Real(1), Reals({0, 0, 1})}, {-1});
  // The gas constant is in m3 bar/(kmol K) and 27 C is 300.15 K, so the result is about 0.0401
  // kmol/m3.
  EXPECT_NEAR(r.outputs[0], 1.0 / (0.08314462618 * 300.15), 1e-12) << "P / RT";
  r = Call("vandrix", "KX77QB_pdens_mol_liq", {Real(27), Real(1), Reals({0.5, 0.5, 0})}, {-1});
  // Volumes are averaged, not densities: 0.5 / 55.3 + 0.5 / 9.4 = 0.0622 m3/kmol, which gives
  // 16.07 kmol/m3, whereas the mean of the two densities would be 32.35.
  EXPECT_NEAR(r.outputs[0], 1.0 / (0.5 / 55.3 + 0.5 / 9.4), 1e-12) << "ideal mixing of volumes";
  r = Call("vandrix", "KX77QB_pmolweight", {Reals({0.5, 0.5, 0})}, {-1});
  EXPECT_NEAR(r.outputs[0], 0.5 * 18.01528 + 0.5 * 92.13842, 1e-12);
  r = Call("vandrix", "KX77QB_penth_mol_vap", {Real(125), Real(1), Reals({0, 0, 1})}, {-1});
  // Enthalpy counts from 25 C, so 125 C is 100 K above it: 29.1 kJ/(kmol K) * 100 K = 2910
  // kJ/kmol, and 1e-6 turns that into 0.00291 GJ/kmol.
  EXPECT_NEAR(r.outputs[0], 29.1 * 100 * 1e-6, 1e-15) << "Cp (T - 25 C) in GJ/kmol";
  // Compositions are taken normalised, as a flash takes its feed; a negative fraction or none at
  // all is a failure.
  r = Call("vandrix", "KX77QB_pdens_mol_liq", {Real(27), Real(1), Reals({0.15, 0.1, 0.25})}, {-1});
  // The fractions given add up to 0.5, and dividing by that sum gives 0.3, 0.2 and 0.5. Used as
  // they stand they would give half the volume and so twice the density.
  EXPECT_NEAR(r.outputs[0], 1.0 / (0.3 / 55.3 + 0.2 / 9.4 + 0.5 / 28.9), 1e-12) << "(0.3, 0.2, 0.5) in halves";
  r = Call("vandrix", "KX77QB_pmolweight", {Reals({1, 1, 0})}, {-1});
  EXPECT_NEAR(r.outputs[0], 0.5 * 18.01528 + 0.5 * 92.13842, 1e-12);
  // These fractions add up to 1, so a check of the sum would let them through; the negative one
  // has to be noticed by itself.
  EXPECT_EQ(Call("vandrix", "KX77QB_pdens_mol_liq", {Real(27), Real(1), Reals({0.6, -0.1, 0.5})}, {-1}).ifail,
            QV_IFAIL_OUT_OF_RANGE);
  // A sum of 0 can't be divided by, so normalising has to refuse before it tries.
  EXPECT_EQ(Call("vandrix", "KX77QB_pmolweight", {Reals({0, 0, 0})}, {-1}).ifail, QV_IFAIL_OUT_OF_RANGE);
  EXPECT_EQ(Call("vandrix", "KX77QB_penth_mol_liq", {Real(27), Real(1), Reals({0, 0, 0})}, {-1}).ifail,
            QV_IFAIL_OUT_OF_RANGE);
  // The arrays agree with each other but not with the three components of the open call, and it is
  // the call that decides.
  r = Call("vandrix", "KX77QB_pkvalues", {Real(27), Real(1), Reals({0, 0}), Reals({0, 0})}, {2});
  EXPECT_EQ(r.ifail, QV_IFAIL_BAD_EXTENTS) << "one element per component of the call";
}

// Each feed at one (T, P) inside its two-phase region; the water-rich one has its dew point close
// to where water's vapour pressure equation stops holding, which the flashes that seek T avoid.
TEST_F(PropertyRoutineTest, FlashesBalanceAndAgreeWithEachOther) {
  struct Feed {
    std::vector<double> z;
    double T, P;
  };
  for (const Feed& feed : {Feed{{0.3, 0.2, 0.5}, 87.0, 1.2}, Feed{{0.9, 0.0, 0.1}, 87.0, 1.0}}) {
    const std::vector<double>& z = feed.z;
    const double T = feed.T, P = feed.P;
    SCOPED_TRACE("water " + std::to_string(z[0]));
    // The outputs form one flat list: the three arrays of three take places 0 to 8 and the five
    // scalars 9 to 13. The indices below follow from that.
    const Result tp = Call("vandrix", "KX77QB_ptarvo3p_mol", {Real(T), Real(P), Reals(z), Real(0), Reals({}), Real(0)},
                           {3, 3, 3, -1, -1, -1, -1, -1});
    ASSERT_EQ(tp.ifail, 0);
    const double* y = &tp.outputs[0];
    const double* x = &tp.outputs[3];
    const double vf = tp.outputs[9], hv = tp.outputs[11], hl = tp.outputs[12];
    // Both phases must be present, strictly. With one phase y = K x need not hold, and flashing
    // back from a vapour fraction of 0 or 1 would lead to the bubble or dew point rather than to
    // this state.
    ASSERT_GT(vf, 0.0);
    ASSERT_LT(vf, 1.0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(vf * y[i] + (1 - vf) * x[i], z[i], 1e-9) << "component balance " << i;
    EXPECT_EQ(tp.outputs[10], 0.0) << "no second liquid";
    const Result k = Call("vandrix", "KX77QB_pkvalues", {Real(T), Real(P), Reals({0, 0, 0}), Reals({0, 0, 0})}, {3});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], k.outputs[i] * x[i], 1e-9) << "equilibrium " << i;
    // The enthalpy of the whole feed, each phase weighted by its share. Two terms are enough
    // because the second liquid was just found to be absent. Handing it back to a flash at the
    // same P must return the T that started it.
    const double h = vf * hv + (1 - vf) * hl;

    // The same state from the other given pairs.
    const Result ph = Call("vandrix", "KX77QB_ptarvo3phkc",
                           {Real(P), Real(h), Reals(z), Str("Yes"), Str("Default"), Reals({})},
                           {-1, -1, 3, 3, 3, -1, -1, -1, -1});
    ASSERT_EQ(ph.ifail, 0);
    // This flash has its scalars T and vapour fraction first and the phase compositions after
    // them, the reverse of the first flash, so the places differ.
    EXPECT_NEAR(ph.outputs[0], T, 1e-6);
    EXPECT_NEAR(ph.outputs[1], vf, 1e-8);
    const Result pv = Call("vandrix", "KX77QB_ptarvo3pvp", {Real(P), Real(vf), Reals(z), Real(0), Reals({}), Real(0)},
                           {-1, 3, 3, 3, -1, -1, -1, -1});
    ASSERT_EQ(pv.ifail, 0);
    EXPECT_NEAR(pv.outputs[0], T, 1e-6);
    const Result tv = Call("vandrix", "KX77QB_ptarvo3tvp", {Real(T), Real(vf), Reals(z), Real(0), Reals({}), Real(0)},
                           {-1, 3, 3, 3, -1, -1, -1, -1});
    ASSERT_EQ(tv.ifail, 0);
    EXPECT_NEAR(tv.outputs[0], P, 1e-7);
    // One rule is broken here, the range of the vapour fraction; T and the feed are those that
    // just worked.
    const Result bad = Call("vandrix", "KX77QB_ptarvo3tvkc", {Real(T), Real(1.5), Reals(z), Str(""), Str(""), Reals({})},
                            {-1, 3, 3, 3, -1, -1, -1, -1});
    EXPECT_EQ(bad.ifail, QV_IFAIL_OUT_OF_RANGE) << "a vapour fraction above 1";
  }
}

// Heats of vaporization as measured (MJ/kmol): at the normal boiling point, and water's at 25 C.
struct Vaporization {
  const char* component;
  double celsius;
  // In MJ/kmol, whereas the routines give GJ/kmol, hence the factor 1000 where the two are
  // compared.
  double heat;
};
const Vaporization kVaporizations[] = {
    {"WATER", 99.97, 40.66}, {"TOLUENE", 110.6, 33.18}, {"BENZENE", 80.1, 30.72}, {"ETHANOL", 78.3, 38.56},
    {"METHANE", -161.5, 8.19}, {"NITROGEN", -195.8, 5.57}, {"AIR", -194.35, 5.60}, {"WATER", 25.0, 43.99},
};

// The vapour's and the liquid's enthalpy of one component at T (C), GJ/kmol.
std::pair<double, double> PureEnthalpies(double celsius) {
  // The composition has a single element, so the caller must have opened a properties call with
  // exactly one component.
  const Result hv = CallRoutine(Routine("vandrix", "KX77QB_penth_mol_vap"), {Real(celsius), Real(1), Reals({1})}, {-1});
  const Result hl = CallRoutine(Routine("vandrix", "KX77QB_penth_mol_liq"), {Real(celsius), Real(1), Reals({1})}, {-1});
  EXPECT_EQ(hv.ifail, 0);
  EXPECT_EQ(hl.ifail, 0);
  // NaN fails every comparison made on it, so a missing output shows up as a failed check rather
  // than as a read past the end of the list.
  return {hv.outputs.empty() ? NAN : hv.outputs[0], hl.outputs.empty() ? NAN : hl.outputs[0]};
}

// HV - HL is the measured heat of vaporization within 1% at the normal boiling point (2% at 25 C,
// where Watson's law carries it); it falls to 0 at the critical point and never below.
TEST(PropertyRoutines, HeatsOfVaporizationAsMeasured) {
  for (const Vaporization& v : kVaporizations) {
    SCOPED_TRACE(std::string(v.component) + " at " + std::to_string(v.celsius) + " C");
    // Each substance gets its own component list and its own properties call, closed at the end of
    // the turn before the next one changes the flowsheet.
    qv::Flowsheet::Instance().SetComponents({v.component});
    QV_COMPONENTLISTNAME list;
    list.BeginPropertiesCall();
    const auto [hv, hl] = PureEnthalpies(v.celsius);
    // Comparing doubles for equality is sound here, because the table holds the same literal 25.0.
    // It picks water's second row, whose margin becomes 0.02 * 43.99 = 0.88 MJ/kmol.
    EXPECT_NEAR((hv - hl) * 1000, v.heat, (v.celsius == 25.0 ? 0.02 : 0.01) * v.heat);
    double last = hv - hl;
    // The walk starts at the tabled point itself, so its first turn compares a value with itself,
    // and it ends far above the critical temperature of every substance in the table.
    for (double T = v.celsius; T < 1500; T += 7.3) {
      const auto [hvT, hlT] = PureEnthalpies(T);
      EXPECT_GE(hvT - hlT, 0.0) << "T = " << T;
      // Falling or equal, not strictly falling, because the heat stays at 0 from the critical
      // point up.
      EXPECT_LE(hvT - hlT, last) << "the heat falls as T rises, T = " << T;
      last = hvT - hlT;
    }
    // Exactly 0, so above the critical point the two routines must return the very same number,
    // not two close ones.
    EXPECT_EQ(last, 0.0) << "none above the critical point";
    list.EndPropertiesCall();
  }
  qv::Flowsheet::Instance().SetComponents({"WATER", "TOLUENE", "NITROGEN"});
}

// The local models are fitted to the ideal model at the state the fitting routine is given,
// whatever the properties it is handed: at the fit point each equals the ideal model's value,
// each liquid its own.
TEST_F(PropertyRoutineTest, LocalModelsAreFittedToTheIdealModel) {
  // Three different compositions, each adding up to 1, so that a model fitted to the wrong phase
  // gives a visibly different value.
  const std::vector<double> x1 = {0.7, 0.2, 0.1}, x2 = {0.05, 0.9, 0.05}, y = {0.3, 0.3, 0.4};
  // Every property input far from the ideal model's values, K1(WATER) at 123.
  std::vector<In> state = {Real(80), Real(1), Reals(x1), Reals(x2), Reals(y), Real(0.5), Real(0.2),
                           Reals({123, 5, 5}), Reals({7, 7, 7}), Real(9), Real(9), Real(9), Real(9), Real(9), Real(9),
                           Real(9), Real(9), Real(9), Real(9), Real(9), Int(0), Str("DEFAULT"), Reals({})};
  const Result fit = CallRoutine(Routine("Zelvorm", "KX77QB_ptarvo3kc_par"), state, {-1, -1, -1});
  ASSERT_EQ(fit.ifail, 0);
  // The fitted coefficients stay inside the library. This number names their data set, and each
  // local routine takes it as an ordinary real input.
  const double dsid = fit.outputs[0];
  EXPECT_EQ(fit.outputs[1], 0.0) << "liquid 1 present";
  EXPECT_EQ(fit.outputs[2], 0.0) << "liquid 2 present";
  // Checks the status for each call, so the comparisons below can name values alone. The default
  // of one scalar output suits all but the K values, which pass {3}.
  auto ideal = [&](const char* entry, std::vector<In> in, std::vector<long long> out = {-1}) {
    const Result r = Call("vandrix", entry, in, out);
    EXPECT_EQ(r.ifail, 0) << entry;
    return r.outputs;
  };
  auto local = [&](const char* entry, std::vector<In> in, std::vector<long long> out = {-1}) {
    const Result r = Call("Zelvorm", entry, in, out);
    EXPECT_EQ(r.ifail, 0) << entry;
    return r.outputs;
  };
  // An ASSERT leaves only this lambda, not the test. The margin is purely relative, so a tolerance
  // of 0, as used for the density far below, demands identical numbers.
  auto expectNear = [](const std::vector<double>& got, const std::vector<double>& want, double tolerance, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance * std::fabs(want[i])) << what << " " << i;
  };
  const std::vector<double> k = ideal("KX77QB_pkvalues", {Real(80), Real(1), Reals(x1), Reals(y)}, {3});
  // At 1 bar K equals the vapour pressure in bar. The fitting routine was handed 123 for this K,
  // so the local model can match only if that input was set aside.
  EXPECT_NEAR(k[0], 0.4737, 5e-5) << "water's vapour pressure at 80 C, bar";
  // Both liquids have the same K although their compositions differ, as the ideal K does not
  // depend on composition.
  for (const long long liquid : {1, 2})
    expectNear(local("KX77QB_pkvaluesl", {Real(80), Real(1), Real(dsid), Int(liquid)}, {3}), k, 1e-12, "K");
  for (const auto& [x, liquid] : {std::pair{x1, 1LL}, std::pair{x2, 2LL}}) {
    expectNear(local("KX77QB_penth_mol_liql", {Real(80), Reals(x), Real(dsid), Int(liquid)}),
               ideal("KX77QB_penth_mol_liq", {Real(80), Real(1), Reals(x)}), 1e-12, "HL");
    // The local routine gives mass density while the ideal one gives molar density, so the
    // expected value is kmol/m3 times kg/kmol. The local one takes no composition either: the
    // liquid's number selects the one it was fitted to.
    const double rho = ideal("KX77QB_pdens_mol_liq", {Real(80), Real(1), Reals(x)})[0];
    const double mw = ideal("KX77QB_pmolweight", {Reals(x)})[0];
    expectNear(local("KX77QB_pdens_mass_liql", {Real(80), Real(dsid), Int(liquid)}), {rho * mw}, 1e-12, "RHOML");
    expectNear(local("KX77QB_pmolweightl", {Reals(x), Real(dsid)}), {mw}, 1e-12, "MW");
  }
  expectNear(local("KX77QB_penth_mol_vapl", {Real(80), Real(1), Reals(y), Real(dsid)}),
             ideal("KX77QB_penth_mol_vap", {Real(80), Real(1), Reals(y)}), 1e-12, "HV");
  // The local vapour density takes no composition, and needs none to be exact: P / RT is the same
  // for any mixture.
  expectNear(local("KX77QB_pdens_mol_vapl", {Real(80), Real(1), Real(dsid)}),
             ideal("KX77QB_pdens_mol_vap", {Real(80), Real(1), Reals(y)}), 1e-12, "RHOV");

  // Away from the fit point the models stay close to the ideal one: the vapour's exactly, K within
  // a few per cent 15 K off, the liquid density without any change.
  expectNear(local("KX77QB_pdens_mol_vapl", {Real(95), Real(2), Real(dsid)}),
             ideal("KX77QB_pdens_mol_vap", {Real(95), Real(2), Reals(y)}), 1e-12, "RHOV at 95 C");
  expectNear(local("KX77QB_pkvaluesl", {Real(95), Real(2), Real(dsid), Int(1)}, {3}),
             ideal("KX77QB_pkvalues", {Real(95), Real(2), Reals(x1), Reals(y)}, {3}), 0.03, "K at 95 C");
  // Tolerance 0 states that the local liquid density has no temperature term at all.
  expectNear(local("KX77QB_pdens_mass_liql", {Real(-40), Real(dsid), Int(1)}),
             local("KX77QB_pdens_mass_liql", {Real(80), Real(dsid), Int(1)}), 0.0, "RHOML 120 K below");

  // The local routines refuse what the ideal ones refuse.
  for (const auto& [entry, in] : std::vector<std::pair<const char*, std::vector<In>>>{
           {"KX77QB_pdens_mol_vapl", {Real(80), Real(0), Real(dsid)}},
           {"KX77QB_pdens_mol_vapl", {Real(-273.15), Real(1), Real(dsid)}},
           {"KX77QB_pkvaluesl", {Real(80), Real(-1), Real(dsid), Int(1)}},
           {"KX77QB_penth_mol_liql", {Real(-300), Reals(x1), Real(dsid), Int(1)}},
           {"KX77QB_penth_mol_vapl", {Real(80), Real(1), Reals({0.5, -0.1, 0.6}), Real(dsid)}},
           {"KX77QB_pmolweightl", {Reals({0, 0, 0}), Real(dsid)}},
           {"KX77QB_pdens_mass_liql", {Real(80), Real(dsid), Int(3)}},
           {"KX77QB_pdens_mol_vapl", {Real(80), Real(1), Real(dsid + 1e6)}},
       }) {
    // The K routine has one output per component and the others a single scalar. With the wrong
    // extents each row would be refused for that reason and prove nothing about its own input.
    const Result r = Call("Zelvorm", entry, in, entry == std::string("KX77QB_pkvaluesl") ? std::vector<long long>{3}
                                                                                         : std::vector<long long>{-1});
    EXPECT_NE(r.ifail, 0) << entry;
  }
  // The component is given by name here, so a name outside the list of the open call has to be
  // noticed by the routine itself.
  EXPECT_EQ(Call("Zelvorm", "KX77QB_pykxl",
                 {Real(0.8), Real(0.1), Real(1), Real(0), Real(80), Real(1), Str("ARGON"), Real(dsid), Int(1)}, {-1})
                .ifail,
            QV_IFAIL_UNKNOWN_COMPONENT);
}

// The damping flag: 0 replaces the coefficients with each fit; 1 moves them half way from those
// last accepted (the first fit, then those in force at each post-call). Liquid densities show it:
// they are fitted to each liquid's composition.
TEST_F(PropertyRoutineTest, DampedFitsMoveHalfWay) {
  // The same routine is called directly with a word kept by the test, because that word is what
  // makes several calls belong to one fitting object.
  QV_RoutineFunction par = Routine("Zelvorm", "KX77QB_ptarvo3kc_par");
  // The word is taken by reference, so what the routine stores there is found again at the next
  // fit. Both liquids get the same composition, and reading liquid 1 is then enough.
  auto fitAt = [&](long long& word, const std::vector<double>& x1, long long damping, long long type = 0) {
    const std::vector<In> state = {Real(80), Real(1), Reals(x1), Reals(x1), Reals({0.3, 0.3, 0.4}), Real(0.5),
                                   Real(0.0), Reals({1, 1, 1}), Reals({1, 1, 1}), Real(0), Real(0), Real(0),
                                   Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0),
                                   Int(damping), Str("DEFAULT"), Reals({})};
    const Result r = CallRoutine(par, state, {-1, -1, -1}, type, 2, -1, &word);
    EXPECT_EQ(r.ifail, 0);
    return r.outputs.empty() ? 0.0 : r.outputs[0];
  };
  auto density = [&](double dsid) {
    return Call("Zelvorm", "KX77QB_pdens_mass_liql", {Real(80), Real(dsid), Int(1)}, {-1}).outputs[0];
  };
  // What an undamped fit to this composition must give: molar density times molecular weight, from
  // the ideal routines at the same 80 C and 1 bar.
  auto ideal = [&](const std::vector<double>& x) {
    return Call("vandrix", "KX77QB_pdens_mol_liq", {Real(80), Real(1), Reals(x)}, {-1}).outputs[0] *
           Call("vandrix", "KX77QB_pmolweight", {Reals(x)}, {-1}).outputs[0];
  };
  const std::vector<double> water = {1, 0, 0}, toluene = {0, 1, 0}, mixed = {0.5, 0.5, 0};
  // The third value is not (a + b) / 2, because mixing averages volumes and not densities, so a
  // fit to the mixture can be told from a damped step between the first two.
  const double a = ideal(water), b = ideal(toluene), c = ideal(mixed);

  long long undamped = 0;
  fitAt(undamped, water, 0);
  EXPECT_NEAR(density(fitAt(undamped, toluene, 0)), b, 1e-9 * b) << "replaced";

  // A fresh word starts a new object, so nothing of the undamped fits above takes part in the
  // damping.
  long long damped = 0;
  const double dsid = fitAt(damped, water, 1);
  EXPECT_NEAR(density(dsid), a, 1e-9 * a) << "the first fit is accepted as it is";
  EXPECT_EQ(fitAt(damped, toluene, 1), dsid) << "one data set per object";
  EXPECT_NEAR(density(dsid), (a + b) / 2, 1e-9 * a) << "half way from the accepted fit";
  // A repeated fit starts again from the accepted a, not from the last result; otherwise it would
  // give (a + 3b) / 4. A solver can therefore call at the same state as often as it likes.
  EXPECT_NEAR(density(fitAt(damped, toluene, 1)), (a + b) / 2, 1e-9 * a) << "the same state, the same models";
  // Call type 2 makes the coefficients in force, (a + b) / 2, the accepted ones. The next fit
  // moves half way from there, which gives a/4 + b/4 + c/2.
  fitAt(damped, toluene, 1, 2);  // a post-call
  EXPECT_NEAR(density(fitAt(damped, mixed, 1)), ((a + b) / 2 + c) / 2, 1e-9 * a) << "from the accepted, after a post-call";
}

// Data sets are never shared: the first object's models outlive many later fitting objects.
TEST_F(PropertyRoutineTest, EveryFittingObjectKeepsItsOwnDataSet) {
  QV_RoutineFunction par = Routine("Zelvorm", "KX77QB_ptarvo3kc_par");
  // The temperature is the one input that varies, so data sets fitted by different objects have
  // different coefficients and an overwritten one would show.
  auto fit = [&](double celsius, long long& word) {
    const std::vector<In> state = {Real(celsius), Real(1), Reals({0.2, 0.3, 0.5}), Reals({0.2, 0.3, 0.5}),
                                   Reals({0.3, 0.3, 0.4}), Real(0.5), Real(0.0), Reals({1, 1, 1}), Reals({1, 1, 1}),
                                   Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0), Real(0),
                                   Real(0), Real(0), Int(0), Str("DEFAULT"), Reals({})};
    const Result r = CallRoutine(par, state, {-1, -1, -1}, 0, 2, -1, &word);
    EXPECT_EQ(r.ifail, 0);
    return r.outputs.empty() ? 0.0 : r.outputs[0];
  };
  long long first = 0;
  const double dsid = fit(20.0, first);
  const double k = Call("Zelvorm", "KX77QB_pkvaluesl", {Real(20), Real(1), Real(dsid), Int(1)}, {3}).outputs[0];
  std::vector<double> later;
  // Each turn has a new word set to 0 and so stands for a new object. The temperatures run from 60
  // to 259 C, away from the 20 C of the first fit.
  for (int object = 0; object < 200; ++object) {
    long long word = 0;
    later.push_back(fit(60.0 + object, word));
  }
  // Sorting brings equal numbers side by side, which adjacent_find needs to see a duplicate.
  std::sort(later.begin(), later.end());
  EXPECT_EQ(std::adjacent_find(later.begin(), later.end()), later.end()) << "no DSID given twice";
  EXPECT_EQ(std::find(later.begin(), later.end(), dsid), later.end());
  // The same coefficients and the same inputs must give the same bits, so this is compared without
  // a margin.
  EXPECT_EQ(Call("Zelvorm", "KX77QB_pkvaluesl", {Real(20), Real(1), Real(dsid), Int(1)}, {3}).outputs[0], k);
}

}  // namespace

namespace {

// Every property routine that returns derivatives, at a point inside its domain, against central
// differences of itself; the local models on a data set fitted first.
TEST_F(PropertyRoutineTest, DerivativesMatchFiniteDifferences) {
  // A plausible state with both liquids present. The damping flag is 1, which changes nothing
  // here: the object is new, and its first fit is taken whole.
  std::vector<In> state = {Real(77), Real(2), Reals({0.2, 0.3, 0.5}), Reals({0.6, 0.3, 0.1}), Reals({0.1, 0.1, 0.8}),
                           Real(0.4), Real(0.2), Reals({0.4, 0.1, 90}), Reals({0.5, 0.2, 80}), Real(-0.28),
                           Real(-0.27), Real(0.001), Real(950), Real(940), Real(40), Real(41), Real(0.07),
                           Real(60), Real(61), Real(25), Int(1), Str("DEFAULT"), Reals({})};
  const Result fitted = Call("Zelvorm", "KX77QB_ptarvo3kc_par", state, {-1, -1, -1});
  ASSERT_EQ(fitted.ifail, 0);
  const double dsid = fitted.outputs[0];
  struct Case {
    const char* library;
    const char* entry;
    std::vector<In> inputs;
    std::vector<long long> outputs;
  };
  // The local models are mostly evaluated at 79 or 82 C although they were fitted at 77 C, so
  // their slopes are tested away from the fit point as well. The data set number is a real input
  // and gets stepped like the others; where both moved numbers are refused, its column is passed
  // over.
  const Case cases[] = {
      {"vandrix", "KX77QB_pdens_mol_liq", {Real(57), Real(2), Reals({0.2, 0.3, 0.5})}, {-1}},
      {"vandrix", "KX77QB_pdens_mol_vap", {Real(57), Real(2), Reals({0.2, 0.3, 0.5})}, {-1}},
      {"vandrix", "KX77QB_penth_mol_liq", {Real(57), Real(2), Reals({0.2, 0.3, 0.5})}, {-1}},
      {"vandrix", "KX77QB_penth_mol_vap", {Real(57), Real(2), Reals({0.2, 0.3, 0.5})}, {-1}},
      {"vandrix", "KX77QB_pkvalues", {Real(57), Real(2), Reals({0.2, 0.3, 0.5}), Reals({0.1, 0.1, 0.8})}, {3}},
      {"Zelvorm", "KX77QB_pdens_mass_liql", {Real(82), Real(dsid), Int(2)}, {-1}},
      {"Zelvorm", "KX77QB_pdens_mol_vapl", {Real(82), Real(2.5), Real(dsid)}, {-1}},
      {"Zelvorm", "KX77QB_penth_mol_liql", {Real(82), Reals({0.2, 0.3, 0.5}), Real(dsid), Int(1)}, {-1}},
      {"Zelvorm", "KX77QB_penth_mol_vapl", {Real(82), Real(2.5), Reals({0.2, 0.3, 0.5}), Real(dsid)}, {-1}},
      {"Zelvorm", "KX77QB_pkvaluesl", {Real(82), Real(2.5), Real(dsid), Int(2)}, {3}},
      {"Zelvorm", "KX77QB_pmolweightl", {Reals({0.2, 0.3, 0.5}), Real(dsid)}, {-1}},
      {"Zelvorm", "KX77QB_pykx",
       {Reals({0.1, 0.1, 0.8}), Reals({0.6, 0.3, 0.1}), Reals({0.9, 0.8, 1}), Real(0.25), Real(77), Real(2), Str("L1-L2")},
       {3}},
      {"Zelvorm", "KX77QB_pykx_murphree",
       {Reals({0.1, 0.1, 0.8}), Reals({0.6, 0.3, 0.1}), Reals({0.9, 0.8, 1}), Real(0.25), Reals({0.2, 0.2, 0.6}), Real(77),
        Real(2), Str("L1-L2")},
       {3}},
      {"Zelvorm", "KX77QB_pykxl",
       {Real(0.1), Real(0.6), Real(0.9), Real(0.25), Real(79), Real(2.2), Str("WATER"), Real(dsid), Int(1)}, {-1}},
      {"Zelvorm", "KX77QB_pykx_murphreel",
       {Real(0.1), Real(0.6), Real(0.9), Real(0.25), Real(0.2), Real(79), Real(2.2), Str("toluene"), Real(dsid), Int(2)},
       {-1}},
      {"Quillet", "KX77QB_pphasefac", {Real(0.2), Real(0.1)}, {-1}},
  };
  for (const Case& c : cases) {
    QV_RoutineFunction f = Routine(c.library, c.entry);
    ASSERT_NE(f, nullptr) << c.entry;
    // The count matters here too: it shows that at least one slope of each routine was really
    // compared.
    EXPECT_GT(CompareDerivatives(f, c.inputs, c.outputs, c.entry), 0) << c.entry;
  }
}

// A truncated library would kill the process inside dlopen (its segments reach beyond the file):
// the loader refuses it before mapping it.
TEST(RoutineLoader, ATruncatedLibraryIsRefusedBeforeItIsMapped) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qv_cut_routines_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The copy is cut inside its last segment, so its beginning is still there and the damage shows
  // only when the segments are held against the length of the file.
  CopyCutInItsLastSegment(fs::path(ROUTINE_DIRECTORY) / "libQuillet.so", dir / "libCut.so");
  qv::SetRoutinePath(dir.c_str());
  int status = 0;
  const char* why = nullptr;
  // Getting an answer at all is part of the test, since mapping this file would end the whole test
  // program rather than fail one check.
  EXPECT_EQ(qv::FindRoutine("Cut", "KX77QB_pdivide", &status, &why), nullptr);
  EXPECT_EQ(status, QV_PROC_NO_LIBRARY);
  // The status is the same as for a library that does not exist, so the message is what proves
  // that the file was found and refused for its length.
  EXPECT_NE(std::string(why).find("beyond the end of the file"), std::string::npos) << why;
  qv::SetRoutinePath("");
  fs::remove_all(dir);
}

}  // namespace
