// A fixture that loads the model library as the host does.
#pragma once
#include <gtest/gtest.h>

#include "host/model_library.h"
#include "host/session.h"
#include "qormexp/flowsheet.h"
#include "qormexp/memory.h"
#include "qormexp/model.h"

class LibraryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = new qvhost::ModelLibrary;
    ASSERT_TRUE(library_->Open(QV_MODEL_LIBRARY)) << library_->error();
  }
  static void TearDownTestSuite() {
    delete library_;
    library_ = nullptr;
  }
  void SetUp() override {
    qv::FailAllocationAt(0);
    qv::Flowsheet::Instance().SetComponents({"WATER", "TOLUENE", "NITROGEN"});
  }
  void TearDown() override { qv::FailAllocationAt(0); }

  // A model straight from its factory, holding the factory's reference.
  QV_ModelType* Create(const char* model) { return library_->FactoryOf(model)(); }

  static qvhost::ModelLibrary* library_;
};

inline qvhost::ModelLibrary* LibraryTest::library_ = nullptr;

// A library test on a flowsheet of its own: no user values, component-list options or globals
// of an earlier test reach it, and none of its own stay behind.
class FreshFlowsheetTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    qv::Flowsheet::Instance().Reset();
  }
  void TearDown() override {
    qv::Flowsheet::Instance().Reset();
    LibraryTest::TearDown();
  }
};
