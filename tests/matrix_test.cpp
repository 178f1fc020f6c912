// Arrays of the framework and the base library: elements follow their index sets, lookups by key
// in index order, null for missing keys, failed element allocations, sets that go away first.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "kelmoda/arrays.h"
#include "qormexp/container.h"
#include "qormexp/flowsheet.h"
#include "qormexp/matrix.h"
#include "qormexp/memory.h"

namespace {

// An array base with an element factory that allocates as a model library does.
template <class Base>
class Array : public Base {
 protected:
  QV_Type* CreateElement() override {
    void* block = MyAllocate(sizeof(QV_REALPARAMETER));
    return block ? new (block) QV_REALPARAMETER(true) : nullptr;
  }
};

void Assign(QV_VarParam& set, const KXValue& value) {
  QV_Value record(value, 0u, 0u, 1);
  set.VALUE().Retract();
  set.Assign(&record);
}

class MatrixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::FailAllocationAt(0);
    qv::TakeFailure();
    live_ = qv::LiveBlocks();
  }
  void TearDown() override { qv::FailAllocationAt(0); }
  long live_ = 0;
};

TEST_F(MatrixTest, ElementsFollowTheSetAndKeepTheirIdentity) {
  QV_STRINGSET set;
  Assign(set, QV_StrSetValue("A\"B\""));
  {
    Array<QV_BASE_S> z;
    z.AddProperty(nullptr, "Z", nullptr, 0, false);
    z.SetDim(set);
    ASSERT_EQ(z.ElementCount(), 2);
    QV_Type* b = z.Find("B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Path(), "Z(B)");
    EXPECT_EQ(z.Find("C"), nullptr);
    EXPECT_EQ(z.Find(nullptr), nullptr);
    EXPECT_EQ(z.Find("b"), nullptr);  // keys match exactly

    Assign(set, QV_StrSetValue("B\"C\""));
    EXPECT_EQ(z.Find("A"), nullptr);
    EXPECT_EQ(z.Find("B"), b);  // a key that stays keeps its element
    ASSERT_NE(z.Find("C"), nullptr);
    EXPECT_EQ(z.ChildAt(0), b);
    EXPECT_EQ(qv::LiveBlocks(), live_ + 2);

    // Emptied and filled again before anyone looks: the element and its value survive.
    QV_Value v(4.5, 0u, 0u, 1);
    static_cast<QV_REALPARAMETER*>(b)->Assign(&v);
    set.VALUE().Retract();
    Assign(set, QV_StrSetValue("B\"C\""));
    EXPECT_EQ(z.Find("B"), b);
    EXPECT_EQ(static_cast<QV_REALPARAMETER*>(b)->v(), 4.5);

    Assign(set, QV_StrSetValue());
    EXPECT_EQ(z.ElementCount(), 0);
    EXPECT_EQ(qv::LiveBlocks(), live_);
    Assign(set, QV_StrSetValue("X\""));
    EXPECT_EQ(z.ElementCount(), 1);
  }
  EXPECT_EQ(qv::LiveBlocks(), live_);  // the array's destruction freed its elements
  EXPECT_EQ(qv::TakeFailure(), nullptr);
}

TEST_F(MatrixTest, KeysGoInIndexOrderAndPathsNestPerIndex) {
  QV_STRINGSET segments, atts;
  QV_INTEGERSET sites;
  Assign(segments, QV_StrSetValue("A\"B\""));
  Assign(sites, QV_IntSetValue({1, 2, 3}));
  Assign(atts, QV_StrSetValue("X\""));
  Array<QV_BASE_SIS> pol;
  pol.AddProperty(nullptr, "POLSITESEG", nullptr, 0, false);
  pol.SetDim(segments, sites, atts);
  EXPECT_EQ(pol.ElementCount(), 6);
  QV_Type* e = pol.Find("B", 2, "X");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Path(), "POLSITESEG(B)(2)(X)");
  EXPECT_EQ(pol.Find("X", 2, "B"), nullptr);
  EXPECT_EQ(pol.Find("B", 4, "X"), nullptr);
  // The tree: one slice per segment, one per site under it, the element under that.
  ASSERT_EQ(pol.ChildCount(), 2u);
  EXPECT_EQ(pol.ChildAt(1)->ChildCount(), 3u);
  EXPECT_EQ(pol.ChildAt(1)->ChildAt(1)->ChildAt(0), e);
  // The first index varies slowest.
  EXPECT_EQ(pol.ElementAt(0)->Path(), "POLSITESEG(A)(1)(X)");
  EXPECT_EQ(pol.ElementAt(5)->Path(), "POLSITESEG(B)(3)(X)");

  Array<QV_BASE_IS> site;
  site.SetDim(sites, atts);
  EXPECT_EQ(site.ElementCount(), 3);
  EXPECT_NE(site.Find(3, "X"), nullptr);
  EXPECT_EQ(site.Find(3, nullptr), nullptr);

  Array<QV_BASE_II> psd;
  QV_INTEGERSET empty;
  psd.SetDim(sites, empty);  // an empty index set: no elements
  EXPECT_EQ(psd.ElementCount(), 0);
  EXPECT_EQ(psd.Find(1, 1), nullptr);
}

// Arrays past a few elements find their elements through a hashed index: every key pair of a
// 12 x 12 array finds its own element, also where the keys' digits run together ((1, 12) and
// (11, 2)), and the index follows the sets when they change.
TEST_F(MatrixTest, ManyElementsAreFoundByTheirKeysAlone) {
  QV_INTEGERSET rows, columns;
  std::vector<long long> twelve;
  for (long long i = 1; i <= 12; ++i) twelve.push_back(i);
  Assign(rows, QV_IntSetValue(twelve));
  Assign(columns, QV_IntSetValue(twelve));
  Array<QV_BASE_II> psd;
  psd.AddProperty(nullptr, "PSD", nullptr, 0, false);
  psd.SetDim(rows, columns);
  ASSERT_EQ(psd.ElementCount(), 144);
  for (int i = 1; i <= 12; ++i)
    for (int j = 1; j <= 12; ++j) {
      QV_Type* e = psd.Find(i, j);
      ASSERT_NE(e, nullptr) << i << "," << j;
      EXPECT_EQ(e->Path(), "PSD(" + std::to_string(i) + ")(" + std::to_string(j) + ")");
    }
  EXPECT_NE(psd.Find(1, 12), psd.Find(11, 2));
  EXPECT_EQ(psd.Find(13, 1), nullptr);
  EXPECT_EQ(psd.Find(1, 112), nullptr);

  QV_Type* kept = psd.Find(12, 12);
  Assign(rows, QV_IntSetValue(std::vector<long long>{12, 13}));
  EXPECT_EQ(psd.ElementCount(), 24);
  EXPECT_EQ(psd.Find(12, 12), kept);
  EXPECT_EQ(psd.Find(1, 1), nullptr);
  ASSERT_NE(psd.Find(13, 5), nullptr);
  EXPECT_EQ(psd.Find(13, 5)->Path(), "PSD(13)(5)");
}

// Lookups in any order find the element of their key, in a few elements (read in order) and in
// many (hashed), also after the set changed under a run of lookups in key order.
TEST_F(MatrixTest, LookupsInAnyOrderFindTheirOwnElement) {
  struct Case {
    const char* what;
    const char* keys;  // the set, each key followed by a double quote
    std::vector<const char*> lookups;
    const char* changed;  // the set after the lookups
  };
  const Case cases[] = {
      {"few, in order then backwards", "A\"B\"C\"", {"A", "B", "C", "C", "B", "A", "A"}, "B\"C\""},
      {"few, skipping", "A\"B\"C\"", {"B", "A", "C", "D", "C", "A"}, "C\"A\"B\""},
      {"many, in order twice", "K1\"K2\"K3\"K4\"K5\"K6\"K7\"", {"K1", "K2", "K3", "K4", "K5", "K6", "K7", "K1", "K2"},
       "K2\"K7\"K1\""},
      {"many, every other", "K1\"K2\"K3\"K4\"K5\"K6\"K7\"", {"K7", "K1", "K3", "K5", "K4", "K8", "K5"}, "K5\""},
  };
  for (const Case& c : cases) {
    QV_STRINGSET set;
    Assign(set, QV_StrSetValue(c.keys));
    Array<QV_BASE_S> z;
    z.AddProperty(nullptr, "Z", nullptr, 0, false);
    z.SetDim(set);
    const auto check = [&](const KXValue& now, const std::vector<const char*>& lookups) {
      for (const char* key : lookups) {
        QV_Type* e = z.Find(key);
        if (!now.Contains(key)) {
          EXPECT_EQ(e, nullptr) << c.what << ": " << key;
          continue;
        }
        ASSERT_NE(e, nullptr) << c.what << ": " << key;
        EXPECT_EQ(e->Path(), std::string("Z(") + key + ")") << c.what;
      }
    };
    check(set.v(), c.lookups);
    Assign(set, QV_StrSetValue(c.changed));
    check(set.v(), c.lookups);
  }
}

TEST_F(MatrixTest, AFailedElementIsReportedAndMadeAtTheNextUpdate) {
  QV_INTEGERSET set;
  Array<QV_BASE_I> w;
  w.AddProperty(nullptr, "W", nullptr, 0, false);
  w.SetDim(set);
  qv::FailAllocationAt(2);
  Assign(set, QV_IntSetValue({1, 2, 3}));
  EXPECT_EQ(w.ElementCount(), 2);
  EXPECT_EQ(w.Find(2), nullptr);  // the one whose allocation failed
  const char* why = qv::TakeFailure();
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("W"), std::string::npos) << why;
  EXPECT_EQ(qv::LiveBlocks(), live_ + 2);

  w.SetDim(set);  // the next sizing makes what is missing
  EXPECT_EQ(w.ElementCount(), 3);
  EXPECT_NE(w.Find(2), nullptr);
  EXPECT_EQ(qv::TakeFailure(), nullptr);
}

// A set that grows by one key at a time, as a multiport's connections do: each lookup makes only
// the new element, the earlier ones keep their identity and the elements stay in key order.
TEST_F(MatrixTest, ASetGrownOneKeyAtATimeKeepsItsElements) {
  QV_STRINGSET set;
  Array<QV_BASE_S> ports;
  ports.AddProperty(nullptr, "CONNECTION", nullptr, 0, false);
  ports.SetDim(set);
  std::vector<QV_Type*> made;
  for (int i = 1; i <= 300; ++i) {
    const std::string key = "F" + std::to_string(i);
    QV_SetValue names(set.v());
    names.AddElement(key.c_str());
    const QV_Value record(names, 0u);
    set.VALUE().Assign(&record);
    made.push_back(ports.Find(key.c_str()));
    ASSERT_NE(made.back(), nullptr) << key;
  }
  ASSERT_EQ(ports.ElementCount(), 300);
  for (int i = 0; i < 300; i += 37) {
    EXPECT_EQ(ports.ElementAt(i), made[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(made[static_cast<std::size_t>(i)]->Path(), "CONNECTION(F" + std::to_string(i + 1) + ")");
  }
  EXPECT_EQ(qv::LiveBlocks(), live_ + 300);
}

// A component list that follows the flowsheet's changes without an assignment: sizing again
// brings the array to the new components.
TEST_F(MatrixTest, SizingAgainFollowsASetThatChangedUntold) {
  qv::Flowsheet& flowsheet = qv::Flowsheet::Instance();
  flowsheet.SetComponents({"A", "B"});
  QV_COMPONENTLISTNAME components;
  Array<QV_BASE_S> z;
  z.AddProperty(nullptr, "Z", nullptr, 0, false);
  z.SetDim(components);
  QV_Type* b = z.Find("B");
  ASSERT_NE(b, nullptr);
  flowsheet.SetComponents({"B", "C"});
  z.SetDim(components);
  EXPECT_EQ(z.Find("A"), nullptr);
  EXPECT_EQ(z.Find("B"), b);
  EXPECT_NE(z.Find("C"), nullptr);
  flowsheet.Reset();
  flowsheet.SetComponents({"WATER", "TOLUENE", "NITROGEN"});
}

// An array over more elements than all arrays may hold together is refused before any element is
// made, and the message names each index set with its size: the container's component list,
// which it holds without registering it, as the component list.
TEST_F(MatrixTest, AnArrayBeyondTheLimitNamesItsSetsAndMakesNothing) {
  qv::Flowsheet& flowsheet = qv::Flowsheet::Instance();
  flowsheet.SetComponents({"A", "B", "C"});
  QV_COMPONENTLISTNAME components;
  QV_INTEGERSET points;
  points.AddProperty(nullptr, "POINTS", nullptr, 0, false);
  Assign(points, QV_IntSetValue(1, 200000));
  Array<QV_BASE_IS> psd;
  psd.AddProperty(nullptr, "PSD", nullptr, 0, false);
  psd.SetDim(points, components);
  EXPECT_EQ(psd.ElementCount(), 0);
  const char* why = qv::TakeFailure();
  ASSERT_NE(why, nullptr);
  EXPECT_NE(std::string(why).find("array PSD over POINTS (200000) x the component list (3): 600000 elements"),
            std::string::npos)
      << why;
  EXPECT_EQ(qv::LiveBlocks(), live_);
  flowsheet.Reset();
  flowsheet.SetComponents({"WATER", "TOLUENE", "NITROGEN"});
}

// Paths made once follow a renaming of any object above: an array registered under another name.
TEST_F(MatrixTest, PathsFollowARenaming) {
  QV_STRINGSET set;
  Assign(set, QV_StrSetValue("A\""));
  Array<QV_BASE_S> z;
  z.AddProperty(nullptr, "Z", nullptr, 0, false);
  z.SetDim(set);
  QV_Type* a = z.Find("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Path(), "Z(A)");
  z.AddProperty(nullptr, "W", nullptr, 0, false);
  EXPECT_EQ(a->Path(), "W(A)");
}

TEST_F(MatrixTest, WrongSetKindsAndSetsThatGoFirstAreSafe) {
  QV_STRINGSET names;
  Assign(names, QV_StrSetValue("A\""));
  Array<QV_BASE_I> byNumber;
  byNumber.SetDim(names);  // a string set for an integer index
  EXPECT_EQ(byNumber.ElementCount(), 0);
  EXPECT_NE(qv::TakeFailure(), nullptr);

  Array<QV_BASE_S> z;
  {
    QV_STRINGSET shortLived;
    Assign(shortLived, QV_StrSetValue("A\"B\""));
    z.SetDim(shortLived);
  }
  EXPECT_EQ(z.ElementCount(), 2);  // kept as they stood
  EXPECT_NE(z.Find("A"), nullptr);
}

}  // namespace

namespace {

struct Box : QV_Container {
  const char* Kind() const override { return "model"; }
};

// An index set that a model generates takes each pass's record whatever the level before it, keeps
// the elements of the keys that stay, and refuses a value of another kind without losing its own.
TEST_F(MatrixTest, AnInternalIndexSetTakesEachPassAndKeepsItsElements) {
  Box box;
  QV_INTEGERSET set;
  set.AddProperty(&box, "QV_W_SET1", nullptr, 0, false);
  Array<QV_BASE_I> w;
  w.SetDim(set);
  box.InitialiseInternalIndexSet(set, QV_Value(QV_IntSetValue(1, 2), 0u, 5u, 22), 0);
  ASSERT_EQ(w.ElementCount(), 2);
  QV_Type* first = w.Find(1);

  box.InitialiseInternalIndexSet(set, QV_Value(QV_IntSetValue(1, 3), 0u, static_cast<unsigned>(-3), 7), 1);
  ASSERT_NE(set.VALUE().Record(), nullptr);
  EXPECT_EQ(set.VALUE().Record()->level(), -3);  // a lower level than before, still this pass's value
  EXPECT_EQ(set.VALUE().Record()->statement(), 7);
  EXPECT_EQ(w.ElementCount(), 3);
  EXPECT_EQ(w.Find(1), first);

  box.InitialiseInternalIndexSet(set, QV_Value(QV_StrSetValue("A\""), 0u, 0u, 8), 0);
  EXPECT_NE(qv::TakeFailure(), nullptr);
  EXPECT_EQ(set.v().Text(), "{1, 2, 3}");
  EXPECT_EQ(set.VALUE().Record()->statement(), 7);
  EXPECT_EQ(w.Find(1), first);
}

}  // namespace
