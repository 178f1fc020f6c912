// Arrays: one element per combination of keys over one to three index sets. An array follows its
// index sets: an element is made, through the array's own CreateElement, when its key enters the
// sets, and destroyed when it leaves. The array notes a change of a set at once and brings its
// elements up to date before they are next looked at (Find, the tree walk, the port count), so a
// set that is emptied and filled again within one assignment cycle keeps its elements and their
// values. Bringing an array up to date costs in proportion to its elements, and only to the new
// ones when its one index set merely grew (a multiport's connections, made one at a time); sizing
// an array again over unchanged sets costs nothing.
//
// An array of one index holds its elements directly ("Z(WATER)"); an array of several indices
// holds one slice per key of the first index, and so on, so an element's path reads
// "PSD_NC(1)(3)". A key that is not in the sets, or whose element could not be made, gives a null
// from Find. A failed element allocation is reported with qv::ReportFailure; the element is tried
// again at the next update.
//
// Counts that are harmless alone multiply (sites times chain-length points, segments times sites
// times attributes), so all arrays together hold at most qv::kMaxArrayElements elements: an update
// that would go beyond makes no element, is reported naming the array's sets and their sizes, and
// leaves the array as it was; the array is noted for the host (qv::TakeRefusedArray).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qormexp/block_pool.h"
#include "qormexp/type.h"
#include "qormexp/varparam.h"

class QV_Matrix;
class QV_MatrixSlice;

namespace qv {
constexpr long long kMaxArrayElements = 500000;
// The elements all arrays hold now.
long long ArrayElementCount();
// The last array refused for its size since the last call, or null (also once it is destroyed):
// a host names what sized its index sets (QV_Container::SizingCount).
const QV_Matrix* TakeRefusedArray();

// An integer key as arrays name their elements: in decimal.
class IntegerKey {
 public:
  explicit IntegerKey(long long key);
  std::string_view view() const { return {text_, length_}; }

 private:
  char text_[24];
  std::size_t length_;
};
}  // namespace qv

class QV_Matrix : public QV_Type {
 public:
  static constexpr unsigned kTrait = QV_TRAIT_ARRAY;
  using TraitOwner = QV_Matrix;
  ~QV_Matrix() override;
  const char* Kind() const override { return "array"; }
  const char* ClassName() const override { return "QV_Matrix"; }

  // Index sets and elements.
  int Rank() const { return rank_; }
  // The index sets given the array, in index order: how many, and each (null once it is gone).
  int IndexSetCount() const { return dimCount_; }
  const QV_VarParam* IndexSet(int i) const { return i >= 0 && i < dimCount_ ? dims_[i].set : nullptr; }
  int ElementCount() const;
  // The element at position i (0-based, in key order), or null.
  QV_Type* ElementAt(int i) const;

  // The array's ports: the sum of its elements' port counts; GetPort counts k down across them.
  int PortCount(bool flag) const override;
  QV_Type* GetPort(int& k, bool flag) override;

  std::size_t ChildCount() const override;
  QV_Type* ChildAt(std::size_t i) const override;

 protected:
  // kinds: one letter per index, 'S' a string set, 'I' an integer set.
  explicit QV_Matrix(const char* kinds);

  // Gives the array its index sets (one per index, in index order) and brings it up to date. A set
  // of the wrong kind leaves the array without elements and is reported.
  void SetDimensions(QV_VarParam* const* sets, int count);
  // The element at the keys (text of each key, in index order), or null.
  QV_Type* FindKeys(const std::string_view* keys, int count) const;

  // The element factory of the generated array: a new element, constructed, holding no
  // reference; null when the allocation fails.
  virtual QV_Type* CreateElement() = 0;
  // Brings the elements up to date with the index sets; returns the number of elements that
  // could not be made (0 when all exist).
  virtual int NewElements();

 private:
  static constexpr int kMaxRank = 3;
  // One index: its set, the set's stamp, and what the elements were last made for.
  struct Dimension {
    QV_VarParam* set = nullptr;  // null once the set is gone
    std::shared_ptr<const qv::ValueStamp> stamp;
    unsigned long long seen = 0;  // the set's changes when the elements were made
    // The set's value then; null when it was empty (as most index sets of a port stay), and
    // before the first update.
    qv::PoolPtr<KXValue> made;
  };
  // The value a dimension's elements were made for; the empty value when made is null.
  static const KXValue& Made(const Dimension& d);
  // Notes now as what the dimension's elements are made for; throws std::bad_alloc.
  static void Record(Dimension& d, const KXValue& now);
  // Whether a set changed since the elements were made; a set that went away leaves the
  // elements as they stand.
  bool Stale() const;
  // SetDimensions and NewElements without their guard: these throw std::bad_alloc.
  void SizeOver(QV_VarParam* const* sets, int count);
  int MakeElements();
  void Update() const {
    if (checked_ != qv::FollowedChanges()) Refresh();
  }
  void Refresh() const;
  // When the sets (their values, one per index) ask for more elements than the limit leaves room
  // for: reports that and answers how many they asked for (at most the largest int); else 0.
  int ElementsBeyondLimit(const KXValue* const* sets) const;
  // Whether every index set holds what the elements were made for (a set may change without
  // telling: a component list that follows the flowsheet's).
  bool SetsUnchanged() const;
  // Makes the elements of keys that the index set of a one-index array (its value now) appended
  // since the last update; false when the set changed otherwise.
  bool AppendNewKeys(const KXValue& now, int& failed);
  void RebuildSlices();
  // A new element; a rank-one array names it by its key. Null when CreateElement gives null.
  QV_Type* MakeElement(std::string_view key);
  static void DestroyElement(QV_Type* element);
  void ForgetDimensions();

  // The position of the element at the keys, or npos.
  static constexpr std::size_t npos = ~std::size_t{0};
  std::size_t Position(const std::string_view* keys, int count) const;
  std::size_t Search(const std::string_view* keys, int count) const;  // Position without the guess
  // The hashed index of the positions, kept once there are more than a few elements.
  void Index(std::size_t position) const;
  // False, with no index, when memory runs out: lookups then read the keys in order.
  bool BuildIndex() const;

  // One element: its keys in index order, joined by a separator that no key holds.
  struct Entry {
    std::string key;
    QV_Type* element;
  };

  char kinds_[kMaxRank + 1] = {};
  int rank_ = 0;
  // The index sets while sized over sets of the right kinds; none before or after.
  mutable Dimension dims_[kMaxRank];
  int dimCount_ = 0;
  // qv::FollowedChanges() when the stamps were last read: until it moves they need no reading.
  mutable unsigned long long checked_ = ~0ull;
  int missing_ = 0;  // elements that could not be made at the last update
  // Elements in key order. Past a few, an open-addressing index of their positions (plus one;
  // 0 is a free slot) is made at the first lookup and kept up as elements are appended.
  std::vector<Entry> entries_;
  mutable std::vector<std::uint32_t> slots_;
  mutable std::size_t last_ = npos;  // the position found last
  // Slices of a multi-index array, the first index's first.
  std::vector<std::unique_ptr<QV_MatrixSlice>> slices_;
  std::vector<QV_MatrixSlice*> topSlices_;
  // The path its elements' paths begin with.
  friend class QV_Type;
  mutable qv::KeptPath path_;
};

// Arrays over one string set and over one integer set.
class QV_BASE_S : public QV_Matrix {
 public:
  QV_BASE_S();
  ~QV_BASE_S() override;
  void SetDim(QV_VarParam& set);
  QV_Type* Find(const char* key) const;
};

class QV_BASE_I : public QV_Matrix {
 public:
  QV_BASE_I();
  ~QV_BASE_I() override;
  void SetDim(QV_VarParam& set);
  QV_Type* Find(int key) const;
};
