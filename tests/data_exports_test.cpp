// The static data the host reads by name: compatibility values and Jacobian data tables.
#include <cstdint>
#include <cstring>
#include <string>

#include "library_fixture.h"

namespace {

const char* const kSuffixes[] = {"", "INLETMIXER", "PROPS_TARVO3", "FIRECALCS"};

class DataExportsTest : public LibraryTest {
 protected:
  const std::int32_t* Data(const std::string& name) {
    return static_cast<const std::int32_t*>(library_->Symbol(name.c_str()));
  }
};

TEST_F(DataExportsTest, CompatibilityIsSixPaddedToTheTable) {
  for (const char* suffix : kSuffixes) {
    SCOPED_TRACE(suffix);
    const std::int32_t* compatibility = Data(std::string("_Compatibility") + suffix);
    const std::int32_t* table = Data(std::string("_JacData") + suffix);
    ASSERT_NE(compatibility, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(*compatibility, 6);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<const char*>(table) - reinterpret_cast<const char*>(compatibility), 16);
    EXPECT_EQ(compatibility[1], 0);
    EXPECT_EQ(compatibility[2], 0);
    EXPECT_EQ(compatibility[3], 0);
  }
}

TEST_F(DataExportsTest, TablesShareHeadAndTailAndDifferBetween) {
  const std::int32_t* first = Data("_JacData");
  ASSERT_NE(first, nullptr);
  for (const char* suffix : kSuffixes) {
    SCOPED_TRACE(suffix);
    const std::int32_t* t = Data(std::string("_JacData") + suffix);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 55; ++i) {
      EXPECT_GE(t[i], -128);
      EXPECT_LE(t[i], 255);
    }
    EXPECT_EQ(std::memcmp(t, first, 23 * sizeof(std::int32_t)), 0);
    EXPECT_EQ(std::memcmp(t + 39, first + 39, 16 * sizeof(std::int32_t)), 0);
    if (t != first) {
      EXPECT_NE(std::memcmp(t + 23, first + 23, 16 * sizeof(std::int32_t)), 0);
    }
  }
}

}  // namespace
