// The vessel model's members: what it registers and in which order, how its ports face the host,
// which index sets its arrays run over, and that a model gives back every block it took.
#include <iterator>
#include <string>
#include <vector>

#include "host/value_text.h"
#include "library_fixture.h"
#include "qormexp/container.h"
#include "qormexp/global.h"
#include "qormexp/matrix.h"
#include "qormexp/multiport.h"
#include "tarvo3_registrations.h"

namespace {

class Tarvo3MembersTest : public LibraryTest {
 protected:
  // Runs the whole lifecycle of a vessel with the given feeds and user values.
  void Run(std::vector<std::pair<std::string, std::string>> sets, const char* feeds = "F1") {
    qvhost::Options options;
    options.model = "Tarvo3";
    options.defaultFeed = false;
    if (*feeds) options.connects.push_back({"IN_F", feeds});
    options.sets = std::move(sets);
    ASSERT_TRUE(session_.Create("Tarvo3").ok());
    const qvhost::Status status = session_.Run(options);
    ASSERT_TRUE(status.ok()) << status.message;
  }
  std::size_t ElementCount(const char* path) const {
    const QV_Type* array = session_.Find(path);
    EXPECT_NE(array, nullptr) << path;
    return array ? array->ChildCount() : 0;
  }

  qvhost::Session session_{*library_};
};

// "QV_ARRAY_S<QV_YESNO, QV_YESNO>": the element "QV_YESNO"; a plain class has no element.
std::string ElementOf(const std::string& type) {
  const std::size_t open = type.find('<');
  if (open == std::string::npos) return "";
  return type.substr(open + 1, type.find_first_of(",>", open) - open - 1);
}

const Registration* RegistrationOf(const char* name) {
  for (const Registration& r : kTarvo3Registrations)
    if (std::string(r.name) == name) return &r;
  return nullptr;
}

TEST_F(Tarvo3MembersTest, RegistersEveryMemberInOrderUnderItself) {
  QV_ModelType* m = Create("Tarvo3");
  ASSERT_NE(m, nullptr);
  const std::size_t expected = std::size(kTarvo3Registrations);
  ASSERT_EQ(m->PropertyCount(), expected);
  for (std::size_t i = 0; i < expected; ++i) {
    const Registration& r = kTarvo3Registrations[i];
    const QV_Type* p = m->Property(i);
    SCOPED_TRACE("registration " + std::to_string(i + 1) + " " + r.name);
    EXPECT_STREQ(p->Name(), r.name);
    EXPECT_STREQ(p->Kind(), r.kind);
    EXPECT_STREQ(p->ClassName(), r.type);
    EXPECT_STREQ(p->Description(), r.description);
    EXPECT_EQ(p->Owner(), m);
    // A link reaches a flowsheet global of the linked type.
    if (auto* link = dynamic_cast<const QV_GlobalBase*>(p)) {
      ASSERT_NE(link->GlobalLink(), nullptr);
      EXPECT_EQ(link->GlobalLink()->ClassName(), ElementOf(r.type));
    }
  }
  m->Release();
}

struct PortCase {
  const char* name;
  int direction;
  int hostPortType;
  bool exported;
};

// Every member but these registers without a direction.
const PortCase kPorts[] = {
    {"IN_F", QV_DIR_INPUT, 1, true},        {"OUT_V", QV_DIR_OUTPUT, 0, true},
    {"OUT_L1", QV_DIR_OUTPUT, 1, true},     {"OUT_L2", QV_DIR_OUTPUT, 1, true},
    {"OUT_RELIEF", QV_DIR_OUTPUT, 0, true}, {"IN_HS", QV_DIR_INPUT, 2, true},
    {"OUT_HS", QV_DIR_OUTPUT, 2, true},     {"OUTPUTSIGNAL2", QV_DIR_OUTPUT, 0, false},
};

TEST_F(Tarvo3MembersTest, OnlyThePortsFaceTheHost) {
  QV_ModelType* m = Create("Tarvo3");
  ASSERT_NE(m, nullptr);
  int ports = 0;
  for (std::size_t i = 0; i < m->PropertyCount(); ++i) {
    const QV_Type* p = m->Property(i);
    SCOPED_TRACE(p->Name());
    const PortCase* port = nullptr;
    for (const PortCase& c : kPorts)
      if (std::string(c.name) == p->Name()) port = &c;
    if (!port) {
      EXPECT_EQ(p->Direction(), QV_DIR_NONE);
      EXPECT_EQ(p->HostPortTypeValue(), 0);
      EXPECT_TRUE(p->IsToBeExported());
      continue;
    }
    ++ports;
    EXPECT_EQ(p->Direction(), port->direction);
    EXPECT_EQ(p->HostPortTypeValue(), port->hostPortType);
    EXPECT_EQ(p->IsToBeExported(), port->exported);
  }
  EXPECT_EQ(ports, 8);
  m->Release();
}

TEST_F(Tarvo3MembersTest, ReleaseGivesBackEveryBlock) {
  const long before = qv::LiveBlocks();
  QV_ModelType* m = Create("Tarvo3");
  ASSERT_NE(m, nullptr);
  EXPECT_GT(qv::LiveBlocks(), before);
  EXPECT_EQ(m->Release(), 0);
  EXPECT_EQ(qv::LiveBlocks(), before);
}

// Every index set of the model's arrays, each of a size of its own, so that an array over the
// wrong sets or in the wrong index order shows in its element paths.
const std::vector<std::pair<std::string, std::string>> kIndexSets = {
    {"SEGMENTS", R"({"S1", "S2"})"},    {"SEGATTS", R"({"SA"})"},        {"SITES", "{7, 8, 9}"},
    {"SITEATTS", R"({"TA", "TB", "TC", "TD"})"}, {"CATSITEATTS", R"({"CA"})"}, {"SITESEGATTS", R"({"GA"})"},
    {"RSET", "{5, 6, 11, 12, 13}"},     {"ATTS", R"({"AT"})"},           {"CATATTS", R"({"CT"})"},
    {"POLSCALESET", R"({"PS"})"},
};

struct IndexCase {
  const char* array;
  std::size_t firstIndexKeys;  // elements (or slices) directly under the array
  const char* element;         // one element, keys in index order
};

const IndexCase kIndexOrders[] = {
    {"X", 3, "X(WATER)"},
    {"X1", 3, "X1(TOLUENE)"},
    {"X2", 3, "X2(NITROGEN)"},
    {"Y", 3, "Y(WATER)"},
    {"Z", 3, "Z(WATER)"},
    {"MC", 3, "MC(WATER)"},
    {"POLSCALES", 1, "POLSCALES(PS)"},
    {"MWS", 3, "MWS(NITROGEN)"},
    {"POLSCALAR", 1, "POLSCALAR(AT)"},
    {"MSCALAR", 1, "MSCALAR(AT)"},
    {"POLSEG", 2, "POLSEG(S2,SA)"},
    {"MSEG", 2, "MSEG(S1,SA)"},
    {"POLSITE", 3, "POLSITE(7,TD)"},
    {"MSITE", 3, "MSITE(9,TA)"},
    {"POLSITESEG", 2, "POLSITESEG(S1,8,GA)"},
    {"MSITESEG", 2, "MSITESEG(S2,9,GA)"},
    {"CATSCALAR", 1, "CATSCALAR(CT)"},
    {"MCATSCALAR", 1, "MCATSCALAR(CT)"},
    {"CATSITE", 3, "CATSITE(8,CA)"},
    {"MCATSITE", 3, "MCATSITE(7,CA)"},
    {"SFLOWC", 2, "SFLOWC(S2)"},
    {"N", 5, "N(13)"},
    {"W", 5, "W(5)"},
    {"WC_INST", 5, "WC_INST(6)"},
    {"WINST", 3, "WINST(9,12)"},
};

TEST_F(Tarvo3MembersTest, ArraysRunOverTheirSetsInIndexOrder) {
  Run(kIndexSets);
  for (const IndexCase& c : kIndexOrders) {
    SCOPED_TRACE(c.array);
    EXPECT_EQ(ElementCount(c.array), c.firstIndexKeys);
    EXPECT_NE(session_.Find(c.element), nullptr) << c.element;
  }
}

// A model that has been through the whole lifecycle, with elements in every array, gives back
// every block when it is released.
TEST_F(Tarvo3MembersTest, ReleaseAfterTheLifecycleGivesBackEveryBlock) {
  Run(kIndexSets);  // builds the defaults that live until unload
  session_.Release();
  const long before = qv::LiveBlocks();
  Run(kIndexSets);
  EXPECT_GT(qv::LiveBlocks(), before);
  session_.Release();
  EXPECT_EQ(qv::LiveBlocks(), before);
}

// The arrays in the order the model dimensions them: its own in declaration order, the mixer's
// last.
const char* const kDimensionOrder[] = {
    "RFLOWPHASE", "X",          "X1",        "X2",      "Y",       "Z",         "MC",
    "PTARVO3_INSTANT", "PTARVO3_DYN", "FIRELOADS", "POLYMER_IN_FEED", "CATALYST_IN_FEED", "POLARRAY",
    "CATARRAY",   "POLSCALES",  "MWS",       "POLSCALAR", "MSCALAR", "POLSEG",  "MSEG",
    "POLSITE",    "MSITE",      "POLSITESEG", "MSITESEG", "CATSCALAR", "MCATSCALAR", "CATSITE",
    "MCATSITE",   "SFLOWC",     "RARRAY",    "N",       "W",       "WC_INST", "WINST",
    "ZIN",
};

// A model straight from its factory whose every index set has keys before SetDims runs: the
// sets above, one feed, and the generated sets of the submodel and RARRAY arrays.
QV_ModelType* KeyedModel(QV_ModelType* m) {
  std::vector<std::pair<std::string, std::string>> sets = kIndexSets;
  for (const char* generated :
       {"QV_PTARVO3_INSTANT_SET1", "QV_PTARVO3_DYN_SET1", "QV_FIRELOADS_SET1", "QV_RARRAY_SET1"})
    sets.push_back({generated, "{1}"});
  for (const auto& [name, text] : sets) {
    auto* set = dynamic_cast<QV_VarParam*>(m->FindProperty(name.c_str()));
    KXValue value;
    EXPECT_TRUE(set && qvhost::ParseValueFor(set, text, value)) << name;
    if (set) {
      EXPECT_EQ(set->VALUE().AssignUser(value), QV_ASSIGN_OK) << name;
    }
  }
  auto* feeds = dynamic_cast<QV_MULTIPORT_BaseType*>(m->FindProperty("IN_F"));
  EXPECT_NE(feeds, nullptr);
  if (feeds) {
    EXPECT_NE(feeds->CreateConnectionPort("F1", 0), nullptr);
  }
  return m;
}

int ElementsOf(const QV_ModelType* m, const char* array) {
  auto* matrix = dynamic_cast<const QV_Matrix*>(m->FindProperty(array));
  return matrix ? matrix->ElementCount() : -1;
}

// Fails each allocation of SetDims in turn: the array left one element short walks through the
// arrays in the order they are dimensioned. Without a failure every array makes elements of its
// own element type.
TEST_F(Tarvo3MembersTest, DimensionsItsArraysInDeclarationOrderThenTheMixers) {
  QV_ModelType* full = KeyedModel(Create("Tarvo3"));
  full->SetDims();
  ASSERT_EQ(qv::TakeFailure(), nullptr);
  std::vector<int> complete;
  for (const char* array : kDimensionOrder) {
    SCOPED_TRACE(array);
    complete.push_back(ElementsOf(full, array));
    EXPECT_GT(complete.back(), 0);
    auto* matrix = dynamic_cast<const QV_Matrix*>(full->FindProperty(array));
    const Registration* r = RegistrationOf(array);
    if (matrix && r && matrix->ElementAt(0)) {
      EXPECT_EQ(matrix->ElementAt(0)->ClassName(), ElementOf(r->type));
    }
  }
  full->Release();

  std::vector<std::string> shortOrder;
  for (long n = 1;; ++n) {
    QV_ModelType* m = KeyedModel(Create("Tarvo3"));
    qv::FailAllocationAt(n);
    m->SetDims();
    const bool failed = qv::InjectedFailureHappened();
    qv::FailAllocationAt(0);
    qv::TakeFailure();
    for (std::size_t i = 0; failed && i < complete.size(); ++i) {
      if (ElementsOf(m, kDimensionOrder[i]) == complete[i]) continue;
      if (shortOrder.empty() || shortOrder.back() != kDimensionOrder[i]) shortOrder.push_back(kDimensionOrder[i]);
      break;
    }
    m->Release();
    if (!failed) break;
  }
  EXPECT_EQ(shortOrder, std::vector<std::string>(std::begin(kDimensionOrder), std::end(kDimensionOrder)));
}

// The arrays over the feed multiport's connections follow its connection names.
TEST_F(Tarvo3MembersTest, FeedArraysFollowTheConnections) {
  struct FeedCase {
    const char* feeds;
    std::size_t elements;
  };
  for (const FeedCase& c : {FeedCase{"", 0}, FeedCase{"F1", 1}, FeedCase{"F1,F2", 2}}) {
    SCOPED_TRACE(std::string("feeds '") + c.feeds + "'");
    Run({}, c.feeds);
    for (const char* array : {"RFLOWPHASE", "POLYMER_IN_FEED", "CATALYST_IN_FEED", "POLARRAY", "CATARRAY"})
      EXPECT_EQ(ElementCount(array), c.elements) << array;
    session_.Release();
  }
}

}  // namespace
