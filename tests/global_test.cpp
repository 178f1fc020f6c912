// Global links of the framework: links of one name share one flowsheet object, the last link
// destroys it, a link of an unrelated type or a failed allocation leaves the link unlinked and is
// reported, and a user value given before any link holds the global reaches it.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "qormexp/container.h"
#include "qormexp/flowsheet.h"
#include "qormexp/global.h"
#include "qormexp/memory.h"

// The links' factories allocate with the nothrow operator new, as a model library does: from the
// framework's allocator, which the flowsheet frees into.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return MyAllocate(size); }
void operator delete(void* block, const std::nothrow_t&) noexcept { MyFree(block); }

namespace {

class GlobalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::FailAllocationAt(0);
    qv::TakeFailure();
    live_ = qv::LiveBlocks();
  }
  void TearDown() override {
    qv::FailAllocationAt(0);
    qv::Flowsheet::Instance().Reset();
  }
  long live_ = 0;
};

TEST_F(GlobalTest, LinksOfOneNameShareOneObjectUntilTheLastGoes) {
  {
    QV_Global<QV_REALPARAMETER> a;
    a.AddProperty(nullptr, "GT_TOL", nullptr, 0, false);
    {
      QV_Global<QV_REALPARAMETER> b;
      b.AddProperty(nullptr, "gt_tol", nullptr, 0, false);  // names ignore case
      ASSERT_NE(a.GlobalLink(), nullptr);
      EXPECT_EQ(a.GlobalLink(), b.GlobalLink());
      EXPECT_EQ(&*a, a.GlobalLink());  // operator* is the linked object, not the link
    }
    EXPECT_NE(qv::Flowsheet::Instance().Find("GT_TOL"), nullptr);
    EXPECT_EQ(qv::LiveBlocks(), live_ + 1);
  }
  EXPECT_EQ(qv::Flowsheet::Instance().Find("GT_TOL"), nullptr);
  EXPECT_EQ(qv::LiveBlocks(), live_);
  EXPECT_EQ(qv::TakeFailure(), nullptr);
}

// Links registered again from one text: after the last link of a name went, the same text makes a
// new global, and a buffer that now holds another name finds that name's global.
TEST_F(GlobalTest, ANameTextGivenAgainFindsWhatItNamesNow) {
  char name[16] = "GT_FIRST";
  {
    QV_Global<QV_REALPARAMETER> a;
    a.AddProperty(nullptr, name, nullptr, 0, false);
    ASSERT_NE(a.GlobalLink(), nullptr);
  }
  QV_Global<QV_REALPARAMETER> b;
  b.AddProperty(nullptr, name, nullptr, 0, false);
  ASSERT_NE(b.GlobalLink(), nullptr);
  EXPECT_EQ(qv::Flowsheet::Instance().Find("GT_FIRST"), b.GlobalLink());
  std::strcpy(name, "GT_SECOND");
  QV_Global<QV_REALPARAMETER> c;
  c.AddProperty(nullptr, name, nullptr, 0, false);
  ASSERT_NE(c.GlobalLink(), nullptr);
  EXPECT_NE(c.GlobalLink(), b.GlobalLink());
  EXPECT_EQ(qv::Flowsheet::Instance().Find("GT_SECOND"), c.GlobalLink());
  EXPECT_EQ(qv::LiveBlocks(), live_ + 2);
}

TEST_F(GlobalTest, ALinkOfAnUnrelatedTypeStaysUnlinked) {
  QV_Global<QV_COMPONENTLISTNAME> list;
  list.AddProperty(nullptr, "GT_LIST", nullptr, 0, false);
  QV_Global<QV_STRINGSET> asSet;  // a base of the held type: linked
  asSet.AddProperty(nullptr, "GT_LIST", nullptr, 0, false);
  EXPECT_EQ(asSet.GlobalLink(), list.GlobalLink());
  EXPECT_EQ(qv::TakeFailure(), nullptr);

  QV_Global<QV_INTEGERPARAMETER> asInteger;
  asInteger.AddProperty(nullptr, "GT_LIST", nullptr, 0, false);
  EXPECT_EQ(asInteger.GlobalLink(), nullptr);
  const char* why = qv::TakeFailure();
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("GT_LIST"), std::string::npos) << why;
  EXPECT_NE(list.GlobalLink(), nullptr);  // the holders keep it
}

TEST_F(GlobalTest, AFailedAllocationLeavesTheLinkUnlinkedAndReported) {
  QV_Global<QV_REALPARAMETER> a;
  qv::FailAllocationAt(1);
  a.AddProperty(nullptr, "GT_FAIL", nullptr, 0, false);
  EXPECT_EQ(a.GlobalLink(), nullptr);
  EXPECT_NE(qv::TakeFailure(), nullptr);
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

TEST_F(GlobalTest, AUserValueGivenBeforeAnyLinkReachesTheGlobal) {
  ASSERT_EQ(qv::Flowsheet::Instance().SetUserValue("GT_T", KXValue(42.0)), 0);
  QV_Global<QV_REALPARAMETER> a;
  a.AddProperty(nullptr, "GT_T", nullptr, 0, false);
  QV_Value record(7.0, 0u, 3u, 1);
  (*a).Assign(&record);
  EXPECT_EQ((*a).v(), 42.0);  // the user's value outranks the model's
}

}  // namespace
