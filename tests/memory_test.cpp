// Every object of the library comes from the framework's allocator: failed allocations give a null
// or a negative status and leak nothing, and releasing a model frees all it took.
#include <string>

#include "library_fixture.h"

namespace {

class MemoryTest : public LibraryTest {};

const char* const kModels[] = {"Tarvo3", "INLETMIXER", "PROPS_TARVO3", "FIRECALCS"};

TEST_F(MemoryTest, ReleaseReturnsEveryBlock) {
  for (const char* model : kModels) {
    SCOPED_TRACE(model);
    const long before = qv::LiveBlocks();
    QV_ModelType* m = Create(model);
    ASSERT_NE(m, nullptr);
    EXPECT_GT(qv::LiveBlocks(), before);
    m->Release();
    EXPECT_EQ(qv::LiveBlocks(), before);
  }
}

TEST_F(MemoryTest, FactoryWhoseAllocationFailsReturnsNull) {
  for (const char* model : kModels) {
    SCOPED_TRACE(model);
    const long before = qv::LiveBlocks();
    qv::FailAllocationAt(1);
    EXPECT_EQ(Create(model), nullptr);
    EXPECT_TRUE(qv::InjectedFailureHappened());
    EXPECT_EQ(qv::LiveBlocks(), before);
  }
}

// Fails each allocation of a whole describe run in turn: every run ends with a null or a negative
// status (exit 1) or succeeds when the failure fell after the last allocation; nothing leaks.
TEST_F(MemoryTest, EveryAllocationFailureOfTheLifecycleIsReported) {
  for (const char* model : kModels) {
    SCOPED_TRACE(model);
    qvhost::Options options;
    options.model = model;
    options.library = QV_MODEL_LIBRARY;
    std::vector<std::string> out;
    std::string error;
    // Warm up the caches that live until unload.
    ASSERT_EQ(qvhost::DescribeCommand(options, out, error), 0) << error;
    const long before = qv::LiveBlocks();
    for (long n = 1;; ++n) {
      qv::FailAllocationAt(n);
      out.clear();
      error.clear();
      const int code = qvhost::DescribeCommand(options, out, error);
      const bool failed = qv::InjectedFailureHappened();
      qv::FailAllocationAt(0);
      EXPECT_EQ(qv::LiveBlocks(), before) << "failing allocation " << n;
      if (!failed) {
        EXPECT_EQ(code, 0) << error;
        break;
      }
      EXPECT_EQ(code, 1) << "failing allocation " << n << ": " << error;
      EXPECT_FALSE(error.empty());
    }
  }
}

}  // namespace
