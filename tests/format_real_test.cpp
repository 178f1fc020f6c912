// The canonical text of a real: the shortest decimal that reads back to the same double.
#include <gtest/gtest.h>

#include <cstdlib>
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qv::FormatReal(c.value), c.text);
    EXPECT_EQ(std::strtod(qv::FormatReal(c.value).c_str(), nullptr), c.value) << c.text;
  }
  EXPECT_EQ(qv::FormatReal(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(qv::FormatReal(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
