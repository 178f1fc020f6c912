// The frame every model follows: factories, type keys, derivation by key, the chaining of
// assignments and equation passes, property-info records.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "host/commands.h"
#include "host/session.h"
#include "library_fixture.h"
#include "qormexp/container.h"
#include "qormexp/equations.h"

namespace {

struct ModelCase {
  const char* model;
  const char* factory;
  const char* propertyInfo;
  const char* key;
};

const ModelCase kModels[] = {
    {"Tarvo3", "Factory", "PropertyInfo", "Model TARVO3\tV12"},
    {"INLETMIXER", "INLETMIXERFactory", "INLETMIXERPropertyInfo", "Model INLETMIXER\tV12"},
    {"PROPS_TARVO3", "PROPS_TARVO3Factory", "PROPS_TARVO3PropertyInfo", "Model PROPS_TARVO3\tV12"},
    {"FIRECALCS", "FIRECALCSFactory", "FIRECALCSPropertyInfo", "Model FIRECALCS\tV12"},
};

class FrameTest : public LibraryTest {};

TEST_F(FrameTest, EachFactoryMakesItsModelWithOneReference) {
  for (const ModelCase& c : kModels) {
    SCOPED_TRACE(c.model);
    auto factory = reinterpret_cast<QV_ModelType* (*)()>(library_->Symbol(c.factory));
    ASSERT_NE(factory, nullptr);
    QV_ModelType* m = factory();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->RefCount(), 1);
    EXPECT_STREQ(m->QV_DefaultDESCRIPTION(), c.key);
    EXPECT_TRUE(m->ContainerDerivesFrom(c.key));
    EXPECT_EQ(m->Release(), 0);
  }
}

TEST_F(FrameTest, PropertyInfoRecordsAreStaticAndZero) {
  for (const ModelCase& c : kModels) {
    SCOPED_TRACE(c.propertyInfo);
    auto info = reinterpret_cast<const unsigned char* (*)()>(library_->Symbol(c.propertyInfo));
    ASSERT_NE(info, nullptr);
    const unsigned char* a = info();
    EXPECT_EQ(a, info());
    const unsigned char zero[8] = {};
    EXPECT_EQ(std::memcmp(a, zero, 8), 0);
  }
}

// The library's own allocation operators and classes stay inside it: a lookup through its handle
// finds them, if at all, in another object (the runtime or the framework).
TEST_F(FrameTest, OnlyTheEntryPointsAreExported) {
  Dl_info library{};
  ASSERT_TRUE(dladdr(library_->Symbol("Factory"), &library));
  for (const char* hidden : {"_Znwm", "_ZdlPv", "_ZN9QV_TARVO3C1EbP12QV_Container", "_ZN13QV_INLETMIXERD0Ev"}) {
    void* found = library_->Symbol(hidden);
    Dl_info info{};
    if (found && dladdr(found, &info)) {
      EXPECT_NE(info.dli_fbase, library.dli_fbase) << hidden;
    }
  }
}

struct DerivesCase {
  const char* model;
  const char* key;
  bool derives;
};

TEST_F(FrameTest, ContainerDerivesFromIgnoresCaseAndFollowsTheBases) {
  const DerivesCase cases[] = {
      {"Tarvo3", "model inletmixer\tv12", true},     // the base's key, any case
      {"Tarvo3", "MODEL TARVO3\tV12", true},
      {"Tarvo3", "Model INLETMIXER", false},         // without TAB and version: the base library's answer
      {"INLETMIXER", "Model FIRECALCS\tV12", false}, // an unrelated class
      {"INLETMIXER", "Model TARVO3\tV12", false},    // a derived class's key is not the base's
      {"FIRECALCS", "Model GENERICMODEL\tV12", true},  // the base library's own key
      {"FIRECALCS", "model firecalcs\tv12", true},
      {"FIRECALCS", "Model FIRECALCS V12", false},     // a blank for the TAB: the base library's answer
      {"PROPS_TARVO3", "model props_tarvo3\tv12", true},
      {"PROPS_TARVO3", "Model PROPS_TARVO3\tV11", false},
      {"PROPS_TARVO3", nullptr, false},
  };
  for (const DerivesCase& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " / " + (c.key ? c.key : "null"));
    QV_ModelType* m = Create(c.model);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->ContainerDerivesFrom(c.key), c.derives);
    m->Release();
  }
}

TEST_F(FrameTest, ResidualsAndJacobianReturnZeroForAnyArguments) {
  for (const ModelCase& c : kModels) {
    QV_ModelType* m = Create(c.model);
    double buffer[4] = {};
    EXPECT_EQ(m->Residuals(nullptr, 0, 0), 0);
    EXPECT_EQ(m->Jacobian(nullptr, -1, 7), 0);
    EXPECT_EQ(m->Residuals(buffer, 4, 4), 0);
    m->Release();
  }
}

TEST_F(FrameTest, StructurePassContinuesTheBaseCount) {
  for (const ModelCase& c : kModels) {
    SCOPED_TRACE(c.model);
    // The host's lifecycle over the whole tree sizes the arrays and gives the submodel arrays the
    // elements the equations name; then the two passes run again on the model.
    qvhost::Session session(*library_);
    ASSERT_TRUE(session.Create(c.model).ok());
    qvhost::Options options;
    options.model = c.model;
    options.library = QV_MODEL_LIBRARY;
    const qvhost::Status s = session.Run(options);
    ASSERT_TRUE(s.ok()) << s.message;
    QV_ModelType* m = session.model();
    m->Equations().ClearStructure();
    QV_ModelType::m_stLastGroup = 0;
    const int count = m->SetUpEquations();
    const char* why = qv::TakeFailure();
    EXPECT_GE(count, 0) << (why ? why : "");
    long long buffer[4096];
    long long* rows = buffer;
    long long* columns = buffer + 2048;
    EXPECT_EQ(m->JacPattern(rows, columns, nullptr), count);
  }
}

TEST_F(FrameTest, DescribeRunsTheLifecycleForEveryModel) {
  for (const ModelCase& c : kModels) {
    SCOPED_TRACE(c.model);
    qvhost::Options options;
    options.model = c.model;
    options.library = QV_MODEL_LIBRARY;
    std::vector<std::string> out;
    std::string error;
    ASSERT_EQ(qvhost::DescribeCommand(options, out, error), 0) << error;
    ASSERT_FALSE(out.empty());
    std::string key = c.key;
    key.replace(key.find('\t'), 1, "\\t");
    EXPECT_EQ(out.front(), "key \"" + key + "\"");
    EXPECT_EQ(out.back().rfind("summary members ", 0), 0u) << out.back();
  }
}

TEST_F(FrameTest, DescribeRejectsUnknownModelsAndLibraries) {
  qvhost::Options options;
  options.model = "Tarvo4";
  options.library = QV_MODEL_LIBRARY;
  std::vector<std::string> out;
  std::string error;
  EXPECT_EQ(qvhost::DescribeCommand(options, out, error), 2);
  EXPECT_NE(error.find("Tarvo4"), std::string::npos);

  options.model = "firecalcs";
  options.library = "/nonexistent/Tarvo3.so";
  EXPECT_EQ(qvhost::DescribeCommand(options, out, error), 2);
  EXPECT_NE(error.find("/nonexistent/Tarvo3.so"), std::string::npos);
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;  // the loader's own reason
}

}  // namespace

namespace {

// A user value names a member's path or a flowsheet global that the model links; anything else is
// a usage error.
TEST(UserPathTest, UnknownPathsAndGlobalsAreUsageErrors) {
  struct Case {
    const char* set;
    int code;
  };
  const Case cases[] = {
      {"EPS=1e-06", 0},            // a flowsheet global the vessel links
      {"MODE=Dynamic", 0},         // a member
      {"NOSUCHGLOBAL=3", 2},
      {"NOSUCH.MEMBER=3", 2},
      {"PTARVO3_DYN(7).T=3", 2},   // an element that never exists
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    std::vector<std::string> out;
    std::string error;
    const int code =
        qvhost::RunCommandLine({"describe", "Tarvo3", "--library", QV_MODEL_LIBRARY, "--set", c.set}, out, error);
    EXPECT_EQ(code, c.code) << error;
    if (c.code) {
      const std::string name = std::string(c.set).substr(0, std::string(c.set).find('='));
      EXPECT_NE(error.find(name), std::string::npos) << error;
    }
  }
}

}  // namespace
