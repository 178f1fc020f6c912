// The submodels as elements of the vessel model's arrays: made by the array with no parent and no
// reference when their key enters the index set, each its own registration owner, run by the host
// one level below the vessel, and freed with it.
#include <string>

#include "qormexp/memory.h"
#include "submodel_fixture.h"

namespace {

class SubmodelElementsTest : public SubmodelTest {};

struct ElementCase {
  const char* path;
  const char* className;
  const char* key;
  std::size_t members;
  StatementCase statement;  // one of the element's own statements, at level -1
};

TEST_F(SubmodelElementsTest, ElementsAreSubmodelsOwningTheirMembersAndRunOneLevelDown) {
  const long before = qv::LiveBlocks();
  // The elements' index sets are the model's own, which the host refuses as user values; the
  // framework takes them here, so that two fire loads exist.
  Start("Tarvo3");
  ASSERT_EQ(Holder("QV_PTARVO3_INSTANT_SET1")->VALUE().AssignUser(QV_IntSetValue(std::vector<long long>{1})), QV_ASSIGN_OK);
  ASSERT_EQ(Holder("QV_FIRELOADS_SET1")->VALUE().AssignUser(QV_IntSetValue(std::vector<long long>{1, 2})), QV_ASSIGN_OK);
  qvhost::Options options;
  options.model = "Tarvo3";
  options.sets = {{"FIRELOADS(2).FIRESTANDARD", "NFPA-30"}};
  const qvhost::Status s = session_->Run(options);
  ASSERT_TRUE(s.ok()) << s.message;
  const ElementCase cases[] = {
      {"PTARVO3_INSTANT(1)", "QV_PROPS_TARVO3", "Model PROPS_TARVO3\tV12", 61,
       {"PTARVO3_INSTANT(1).X1(WATER)", Attr::Value, KXValue(1.0 / 3.0), 25}},
      {"FIRELOADS(1)", "QV_FIRECALCS", "Model FIRECALCS\tV12", 80,
       {"FIRELOADS(1).DISCHARGE_COEFFICIENT", Attr::Spec, KXValue(QV_SPEC_FIXED), 57}},
      {"FIRELOADS(2)", "QV_FIRECALCS", "Model FIRECALCS\tV12", 80,
       {"FIRELOADS(2).H_TYPE", Attr::Value, KXValue("Elliptical"), 54}},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.path);
    auto* element = dynamic_cast<QV_ModelType*>(session_->Find(c.path));
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->ClassName(), c.className);
    EXPECT_STREQ(element->QV_DefaultDESCRIPTION(), c.key);
    EXPECT_EQ(element->RefCount(), 0);  // the array holds it without a reference
    ASSERT_EQ(element->PropertyCount(), c.members);
    EXPECT_EQ(element->Property(0)->Owner(), element);
    EXPECT_EQ(element->Property(c.members - 1)->Owner(), element);
    ExpectRecord(c.statement, -1, 0);
  }
  EXPECT_EQ(session_->Find("PTARVO3_DYN(1)"), nullptr);
  EXPECT_STREQ(Holder("FIRELOADS(2).FIRESTANDARD")->CurrentValue().Str(), "NFPA-30");
  EXPECT_STREQ(Holder("FIRELOADS(1).FIRESTANDARD")->CurrentValue().Str(), "API-521");

  session_.reset();
  EXPECT_EQ(qv::LiveBlocks(), before);
}

}  // namespace
