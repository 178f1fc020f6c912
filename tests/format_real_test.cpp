// The canonical text of a real: the shortest decimal that reads back to the same double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <limits>

#include "qormexp/value.h"

namespace {

struct Case {
  double value;
  const char* text;
};

TEST(FormatRealTest, ShortestRoundTripWithPointOnWholeValues) {
  const Case cases[] = {
      {1.0, "1.0"},          {10.0, "10.0"},       {5000.0, "5000.0"},   {-246.0, "-246.0"},
      {1e6, "1000000.0"},    {1e-5, "1e-05"},      {1e35, "1e+35"},      {0.690086499, "0.690086499"},
      {0.1, "0.1"},          {1e-4, "0.0001"},     {1e16, "1e+16"},      {-0.05, "-0.05"},
      {0.0, "0.0"},          {2.5e-30, "2.5e-30"}, {5e-324, "5e-324"},   {1.7976931348623157e308, "1.7976931348623157e+308"},
      // Powers of two whose shortest decimal lies above them while the nearest of that length
      // lies below and does not read back: the fewest correctly rounded digits that do.
      {std::ldexp(1.0, -1017), "7.1202363472230444e-307"}, {std::ldexp(1.0, -957), "8.2090736025967525e-289"},
      {-std::ldexp(1.0, -1007), "-7.2911220195563975e-304"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qv::FormatReal(c.value), c.text);
    EXPECT_EQ(std::strtod(qv::FormatReal(c.value).c_str(), nullptr), c.value) << c.text;
  }
  EXPECT_EQ(qv::FormatReal(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(qv::FormatReal(-std::numeric_limits<double>::infinity()), "-inf");
}

// The digits of a decimal text, without its sign, point, exponent and the zeros before and after.
std::string SignificantDigits(const std::string& text) {
  std::string digits;
  for (char c : text.substr(0, text.find('e')))
    if (c >= '0' && c <= '9') digits += c;
  digits.erase(0, digits.find_first_not_of('0'));
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits;
}

// Every power of two and its neighbours, the values where the spacing of the doubles changes: the
// digits are those of the correctly rounded decimal with the fewest digits that reads back, as a
// search over "%.*e" finds it.
TEST(FormatRealTest, PowersOfTwoTakeTheFewestCorrectlyRoundedDigits) {
  for (int e = -1074; e < 1024; ++e) {
    const double p = std::ldexp(1.0, e);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)}) {
      if (v == 0.0 || std::isinf(v)) continue;
      char buf[40];
      for (int precision = 0; precision <= 16; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*e", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
      }
      const std::string text = qv::FormatReal(v);
      ASSERT_EQ(SignificantDigits(text), SignificantDigits(buf)) << "2^" << e << ": " << text << " against " << buf;
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    }
  }
}

}  // namespace
