// A fixture for the submodels: creates a model through the loaded library, runs it the way the
// host does or calls its assignments directly, and reads the value records that its statements
// left on members, linked flowsheet globals and array elements, by registered path.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "library_fixture.h"
#include "qormexp/global.h"
#include "qormexp/varparam.h"

// The attribute of a value holder that a statement assigns.
enum class Attr { Value, Lower, Upper, Spec };

// One statement's effect on one target: the value it leaves and its statement number.
struct StatementCase {
  const char* path;
  Attr attribute;
  KXValue value;
  int statement;
};

// User values (path, text) given to a run of the model, and what they lead one statement to.
struct OptionCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> sets;
  StatementCase expected;
};

class SubmodelTest : public LibraryTest {
 protected:
  void TearDown() override {
    session_.reset();
    qv::Flowsheet::Instance().Reset();
    LibraryTest::TearDown();
  }

  // Creates the model through its factory.
  QV_ModelType* Start(const char* model) {
    session_ = std::make_unique<qvhost::Session>(*library_);
    qvhost::Status s = session_->Create(model);
    EXPECT_TRUE(s.ok()) << s.message;
    return session_->model();
  }

  // Creates the model and runs the host's lifecycle with the user's values (path, text).
  QV_ModelType* Run(const char* model, std::vector<std::pair<std::string, std::string>> sets = {}) {
    QV_ModelType* m = Start(model);
    qvhost::Options options;
    options.model = model;
    options.sets = std::move(sets);
    qvhost::Status s = session_->Run(options);
    EXPECT_TRUE(s.ok()) << s.message;
    return m;
  }

  // The holder at a path: a member, an array element, or the flowsheet global a link names.
  QV_VarParam* Holder(const char* path) const {
    QV_Type* t = session_->Find(path);
    if (auto* link = dynamic_cast<QV_GlobalBase*>(t)) return link->GlobalLink();
    return dynamic_cast<QV_VarParam*>(t);
  }

  const QV_VarParamProp* Attribute(const char* path, Attr attribute) const {
    QV_VarParam* holder = Holder(path);
    if (!holder || attribute == Attr::Value) return holder ? &holder->VALUE() : nullptr;
    auto* variable = dynamic_cast<QV_Variable*>(holder);
    if (!variable) return nullptr;
    switch (attribute) {
      case Attr::Lower: return &variable->LOWER();
      case Attr::Upper: return &variable->UPPER();
      default: return &variable->SPEC();
    }
  }

  // The model record in force on the case's target carries its value, the level and context
  // given, and its statement number.
  void ExpectRecord(const StatementCase& c, int level, int context) const {
    SCOPED_TRACE(std::string(c.path) + " statement " + std::to_string(c.statement));
    const QV_VarParamProp* attribute = Attribute(c.path, c.attribute);
    ASSERT_NE(attribute, nullptr) << "no such target";
    const QV_Value* record = attribute->Record();
    ASSERT_NE(record, nullptr) << "no model assignment";
    EXPECT_EQ(record->value(), c.value) << record->value().Text() << " instead of " << c.value.Text();
    EXPECT_EQ(record->statement(), c.statement);
    EXPECT_EQ(record->level(), level);
    EXPECT_EQ(record->context(), context);
    EXPECT_EQ(attribute->Value(), c.value) << "the value in force is " << attribute->Value().Text();
  }

  // The lines of `qvhost describe model --components ...`; empty when the command fails.
  static std::vector<std::string> Describe(const char* model, std::vector<std::string> components) {
    qvhost::Options options;
    options.model = model;
    options.library = QV_MODEL_LIBRARY;
    options.components = std::move(components);
    std::vector<std::string> out;
    std::string error;
    EXPECT_EQ(qvhost::DescribeCommand(options, out, error), 0) << error;
    return out;
  }

  static int CountPrefixed(const std::vector<std::string>& lines, const char* prefix) {
    int n = 0;
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  // Runs the model once per case with the case's user values; the host runs it at level 0 and
  // context 0.
  void ExpectOptionCases(const char* model, const std::vector<OptionCase>& cases) {
    for (const OptionCase& c : cases) {
      SCOPED_TRACE(c.what);
      Run(model, c.sets);
      ExpectRecord(c.expected, 0, 0);
      session_.reset();
      qv::Flowsheet::Instance().Reset();
    }
  }

  // The number of registered members of each kind; every member is registered with no direction
  // and with the model itself as owner.
  static std::map<std::string, int> MemberKinds(const QV_Container& model) {
    std::map<std::string, int> kinds;
    for (std::size_t i = 0; i < model.PropertyCount(); ++i) {
      const QV_Type* member = model.Property(i);
      ++kinds[member->Kind()];
      EXPECT_EQ(member->Direction(), QV_DIR_NONE) << member->Name();
      EXPECT_EQ(member->Owner(), &model) << member->Name();
    }
    return kinds;
  }

  // Names of the model's registered members, in registration order, separated by blanks.
  static std::string MemberNames(const QV_Container& model) {
    std::string names;
    for (std::size_t i = 0; i < model.PropertyCount(); ++i) {
      if (i) names += ' ';
      names += model.Property(i)->Name();
    }
    return names;
  }

  std::unique_ptr<qvhost::Session> session_;
};
