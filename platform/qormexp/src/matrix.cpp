#include "qormexp/matrix.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <limits>
#include <memory_resource>
#include <unordered_map>
#include <utility>

#include "qormexp/container.h"
#include "qormexp/exhaustion.h"
#include "qormexp/varparam.h"

// One key of a multi-index array: the elements (or deeper slices) under it, in key order.
class QV_MatrixSlice : public QV_Type {
 public:
  const char* Kind() const override { return "array"; }
  const char* ClassName() const override { return "QV_MatrixSlice"; }
  std::size_t ChildCount() const override { return children.size(); }
  QV_Type* ChildAt(std::size_t i) const override { return i < children.size() ? children[i] : nullptr; }
  std::vector<QV_Type*> children;
};

namespace {
constexpr char kKeySeparator = '\x1f';
// Up to this many elements a lookup compares the keys in order.
constexpr std::size_t kLinear = 4;

long long g_arrayElements = 0;
const QV_Matrix* g_refusedArray = nullptr;

// FNV-1a over the joined keys, so that keys given apart and joined keys hash alike.
constexpr std::uint64_t kHashStart = 14695981039346656037ull;
std::uint64_t HashMore(std::uint64_t h, std::string_view bytes) {
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}
std::uint64_t HashKeys(const std::string_view* keys, int count) {
  std::uint64_t h = kHashStart;
  for (int i = 0; i < count; ++i) {
    if (i > 0) h = HashMore(h, std::string_view(&kKeySeparator, 1));
    h = HashMore(h, keys[i]);
  }
  return h;
}

// Whether joined holds exactly these keys.
bool SameKeys(const std::string& joined, const std::string_view* keys, int count) {
  if (count == 1) return std::string_view(joined) == keys[0];
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (at >= joined.size() || joined[at] != kKeySeparator) return false;
      ++at;
    }
    if (joined.compare(at, keys[i].size(), keys[i]) != 0) return false;
    at += keys[i].size();
    if (at > joined.size()) return false;
  }
  return at == joined.size();
}

// Element i of a set value, as the array names its element.
std::string_view KeyAt(const KXValue& set, std::size_t i, qv::IntegerKey& number) {
  if (set.kind() == KXValue::KStringSet) return set.StringElements()[i];
  number = qv::IntegerKey(set.IntegerElements()[i]);
  return number.view();
}

std::size_t KeyCount(const KXValue& set) { return static_cast<std::size_t>(set.SetSize()); }

bool KindFits(char kind, const QV_VarParam& set) {
  if (kind == 'S') return set.valueKind() == QV_VarParam::StringSetKind;
  return set.valueKind() == QV_VarParam::IntegerSetKind;
}
}  // namespace

namespace qv {
long long ArrayElementCount() { return g_arrayElements; }
const QV_Matrix* TakeRefusedArray() { return std::exchange(g_refusedArray, nullptr); }

IntegerKey::IntegerKey(long long key) {
  length_ = static_cast<std::size_t>(std::to_chars(text_, text_ + sizeof text_, key).ptr - text_);
}
}  // namespace qv

QV_Matrix::QV_Matrix(const char* kinds) {
  AddTraits(QV_TRAIT_ARRAY);
  while (kinds && rank_ < kMaxRank && kinds[rank_]) {
    kinds_[rank_] = kinds[rank_];
    ++rank_;
  }
}

QV_Matrix::~QV_Matrix() {
  if (g_refusedArray == this) g_refusedArray = nullptr;
  slices_.clear();
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) DestroyElement(it->element);
}

// Elements come from the model library's allocator.
void QV_Matrix::DestroyElement(QV_Type* element) {
  if (element) --g_arrayElements;
  qv::DestroyLibraryObject(element);
}

const KXValue& QV_Matrix::Made(const Dimension& d) {
  static const KXValue none;
  return d.made ? *d.made : none;
}

void QV_Matrix::Record(Dimension& d, const KXValue& now) {
  if (KeyCount(now) == 0) d.made.reset();
  else if (d.made) *d.made = now;
  else d.made = qv::MakePooled<KXValue>(now);
}

void QV_Matrix::ForgetDimensions() {
  for (int i = 0; i < dimCount_; ++i) dims_[i] = Dimension();
  dimCount_ = 0;
}

bool QV_Matrix::Stale() const {
  bool changed = false;
  for (int i = 0; i < dimCount_; ++i) {
    Dimension& d = dims_[i];
    if (d.set && d.stamp->gone) d.set = nullptr;
    if (!d.set) return false;
    changed = changed || d.stamp->changes != d.seen;
  }
  return changed;
}

bool QV_Matrix::SetsUnchanged() const {
  for (int i = 0; i < dimCount_; ++i) {
    const Dimension& d = dims_[i];
    if (!d.set) return false;
    const KXValue& now = d.set->CurrentValue();
    if (!d.made) {
      if (KeyCount(now) != 0) return false;
      continue;
    }
    if (!(now.Extends(*d.made) && KeyCount(now) == KeyCount(*d.made)) && !(now == *d.made)) return false;
  }
  return true;
}

void QV_Matrix::SetDimensions(QV_VarParam* const* sets, int count) {
  // Sized again over the sets it follows, while no followed value changed and nothing is missing:
  // the elements stand (sets that were taken fitted, and a set's kind never changes).
  if (count == dimCount_ && missing_ == 0 && checked_ == qv::FollowedChanges()) {
    bool same = true;
    for (int i = 0; same && i < count; ++i) same = dims_[i].set == sets[i];
    if (same) return;
  }
  qv::Guarded([&] { SizeOver(sets, count); });
}

void QV_Matrix::SizeOver(QV_VarParam* const* sets, int count) {
  bool fits = count == Rank();
  for (int i = 0; fits && i < count; ++i) fits = sets[i] && KindFits(kinds_[i], *sets[i]);
  // Sized again over the same sets: only what changed since is made or dropped.
  bool same = fits && dimCount_ == count;
  for (int i = 0; same && i < count; ++i) same = dims_[i].set == sets[i];
  if (same) {
    // While no followed value changed (the flowsheet's components count as one), the sets hold
    // what they held at the last look.
    if (missing_ == 0 && checked_ == qv::FollowedChanges()) return;
    if (missing_ > 0 || Stale() || !SetsUnchanged()) NewElements();
    else checked_ = qv::FollowedChanges();
    return;
  }
  ForgetDimensions();
  if (fits) {
    for (int i = 0; i < count; ++i) {
      dims_[i].set = sets[i];
      dims_[i].stamp = sets[i]->Follow();
    }
    dimCount_ = count;
  } else {
    qv::ReportFailure(("array " + Path() + ": index sets do not fit the array").c_str());
  }
  NewElements();
}

void QV_Matrix::Refresh() const {
  if (Stale()) const_cast<QV_Matrix*>(this)->NewElements();
  else checked_ = qv::FollowedChanges();
}

QV_Type* QV_Matrix::MakeElement(std::string_view key) {
  QV_Type* element = CreateElement();
  if (!element) return nullptr;
  ++g_arrayElements;
  if (Rank() == 1) {
    try {
      element->SetElementOf(this, key);
    } catch (...) {
      DestroyElement(element);
      throw;
    }
  }
  return element;
}

bool QV_Matrix::AppendNewKeys(const KXValue& now, int& failed) {
  if (dimCount_ != 1 || missing_ > 0) return false;
  Dimension& d = dims_[0];
  // Without a value noted the elements were made for the empty set, unless some are left over
  // from sets the array followed before.
  if (d.made ? !now.Extends(*d.made) : !entries_.empty()) return false;
  qv::IntegerKey number(0);
  const std::size_t first = KeyCount(Made(d)), n = KeyCount(now);
  // So that a made element always finds its place; growing by half at least, so that keys added
  // one at a time move the entries a few times in all.
  const std::size_t needed = entries_.size() + (n - first);
  if (needed > entries_.capacity()) entries_.reserve(std::max(needed, entries_.capacity() + entries_.capacity() / 2));
  for (std::size_t i = first; i < n; ++i) {
    const std::string_view key = KeyAt(now, i, number);
    std::string joined(key);
    QV_Type* element = MakeElement(key);
    if (!element) {
      ++failed;
      continue;
    }
    entries_.push_back(Entry{std::move(joined), element});
    Index(entries_.size() - 1);
  }
  Record(d, now);
  return true;
}

// When memory runs out the elements made so far are kept or destroyed, none is lost, and the next
// sizing makes them all again.
int QV_Matrix::NewElements() {
  const int failed = qv::Guarded(-1, [this] { return MakeElements(); });
  if (failed >= 0) return failed;
  missing_ = 1;
  return 1;
}

int QV_Matrix::MakeElements() {
  checked_ = qv::FollowedChanges();
  for (int i = 0; i < dimCount_; ++i)
    if (!dims_[i].set) return 0;  // a set went away: keep the elements as they are
  for (int i = 0; i < dimCount_; ++i) dims_[i].seen = dims_[i].stamp->changes;
  // The sets' values, read up to the first empty one: then there are no elements.
  const KXValue* now[kMaxRank] = {};
  bool empty = dimCount_ == 0;
  for (int i = 0; !empty && i < dimCount_; ++i) {
    now[i] = &dims_[i].set->CurrentValue();
    empty = KeyCount(*now[i]) == 0;
  }
  if (empty) {
    // No elements (most arrays of a port, over sets that nothing fills): those there were go, the
    // last first.
    for (int i = 0; i < dimCount_; ++i) dims_[i].made.reset();
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) DestroyElement(it->element);
    entries_.clear();
    slots_.clear();
    if (!slices_.empty()) RebuildSlices();
    missing_ = 0;
    return 0;
  }
  if (const int refused = ElementsBeyondLimit(now); refused > 0) return refused;

  int failed = 0;
  if (!AppendNewKeys(*now[0], failed)) {
    // Every combination of keys, the first index varying slowest.
    std::size_t total = 1;
    for (int i = 0; i < dimCount_; ++i) {
      Record(dims_[i], *now[i]);
      total *= KeyCount(*now[i]);
    }
    std::vector<Entry> kept;
    kept.reserve(total);
    std::vector<bool> reused(entries_.size(), false);
    // The elements this update makes, destroyed again when it cannot finish.
    std::vector<QV_Type*> made;
    made.reserve(total);
    struct Unfinished {
      std::vector<QV_Type*>& made;
      bool done = false;
      ~Unfinished() {
        if (!done)
          for (auto it = made.rbegin(); it != made.rend(); ++it) DestroyElement(*it);
      }
    } unfinished{made};
    std::size_t digit[kMaxRank] = {};
    qv::IntegerKey numbers[kMaxRank] = {qv::IntegerKey(0), qv::IntegerKey(0), qv::IntegerKey(0)};
    std::string_view keys[kMaxRank];
    for (std::size_t n = 0; n < total; ++n) {
      std::string joined;
      for (int d = 0; d < dimCount_; ++d) {
        keys[d] = KeyAt(Made(dims_[d]), digit[d], numbers[d]);
        if (d > 0) joined += kKeySeparator;
        joined += keys[d];
      }
      QV_Type* element = nullptr;
      const std::size_t old = Position(keys, dimCount_);
      if (old != npos) {
        element = entries_[old].element;
        reused[old] = true;
      } else {
        element = MakeElement(keys[dimCount_ - 1]);
        if (element) made.push_back(element);
      }
      for (int d = dimCount_; d-- > 0;) {
        if (++digit[d] < KeyCount(Made(dims_[d]))) break;
        digit[d] = 0;
      }
      if (!element) {
        ++failed;
        continue;
      }
      kept.push_back(Entry{std::move(joined), element});
    }
    // Elements whose keys left the sets go, the last first.
    unfinished.done = true;
    for (std::size_t i = entries_.size(); i-- > 0;)
      if (!reused[i]) DestroyElement(entries_[i].element);
    entries_ = std::move(kept);
    slots_.clear();
    RebuildSlices();
  }
  missing_ = failed;
  if (failed > 0)
    qv::ReportFailure(
        ("array " + Path() + ": " + std::to_string(failed) + " element(s) could not be made: out of memory").c_str());
  return failed;
}

int QV_Matrix::ElementsBeyondLimit(const KXValue* const* sets) const {
  // The product of the sets' sizes; one beyond a long long is as good as any beyond the limit.
  long long wanted = dimCount_ == 0 ? 0 : 1;
  bool overflow = false;
  for (int i = 0; i < dimCount_; ++i)
    overflow = overflow || __builtin_mul_overflow(wanted, static_cast<long long>(sets[i]->SetSize()), &wanted);
  if (overflow) wanted = std::numeric_limits<long long>::max();
  const long long others = g_arrayElements - static_cast<long long>(entries_.size());
  if (others + wanted <= qv::kMaxArrayElements) return 0;
  std::string counts;
  for (int i = 0; i < dimCount_; ++i) {
    // A container's component list is its own, held without a name.
    const QV_VarParam* set = dims_[i].set;
    const std::string name = *set->Name()                                       ? set->Name()
                             : dynamic_cast<const QV_COMPONENTLISTNAME*>(set) ? "the component list"
                                                                              : "an unnamed set";
    counts += (counts.empty() ? "" : " x ") + name + " (" + std::to_string(sets[i]->SetSize()) + ")";
  }
  const std::string limit = std::to_string(qv::kMaxArrayElements);
  g_refusedArray = this;
  qv::ReportFailure(("array " + Path() + " over " + counts + ": " +
                     (overflow ? "more than " + std::to_string(wanted) : std::to_string(wanted)) +
                     " elements, which with the " + std::to_string(others) +
                     " of the other arrays exceed the " + limit + " elements all arrays may hold together")
                        .c_str());
  return static_cast<int>(std::min<long long>(wanted, std::numeric_limits<int>::max()));
}

void QV_Matrix::RebuildSlices() {
  slices_.clear();
  topSlices_.clear();
  if (Rank() < 2 || entries_.empty()) return;
  // Room for what the index sets' keys make, so that no list grows one slice or element at a
  // time: the slices of each level, and under a slice one member for each key of the next set.
  std::size_t keys[kMaxRank] = {}, slices = 0, above = 1;
  for (int d = 0; d < dimCount_; ++d) {
    keys[d] = KeyCount(Made(dims_[d]));
    if (d + 1 < dimCount_) slices += above *= keys[d];
  }
  slices_.reserve(std::min(slices, entries_.size() * static_cast<std::size_t>(dimCount_)));
  topSlices_.reserve(std::min(keys[0], entries_.size()));
  // The slices by their keys' prefix, kept on the stack while they fit.
  std::byte room[2048];
  std::pmr::monotonic_buffer_resource arena(room, sizeof room);
  std::pmr::unordered_map<std::string_view, QV_MatrixSlice*> byPrefix(&arena);
  for (const Entry& e : entries_) {
    QV_Type* holder = this;
    std::size_t start = 0;
    int level = 0;
    for (std::size_t end; (end = e.key.find(kKeySeparator, start)) != std::string::npos; start = end + 1, ++level) {
      QV_MatrixSlice*& slice = byPrefix[std::string_view(e.key).substr(0, end + 1)];
      if (!slice) {
        slices_.push_back(std::make_unique<QV_MatrixSlice>());
        slice = slices_.back().get();
        if (level + 1 < dimCount_) slice->children.reserve(std::min(keys[level + 1], entries_.size()));
        slice->SetElementOf(holder, std::string_view(e.key).substr(start, end - start));
        if (holder == this) topSlices_.push_back(slice);
        else static_cast<QV_MatrixSlice*>(holder)->children.push_back(slice);
      }
      holder = slice;
    }
    static_cast<QV_MatrixSlice*>(holder)->children.push_back(e.element);
    e.element->SetElementOf(holder, std::string_view(e.key).substr(start));
  }
}

bool QV_Matrix::BuildIndex() const {
  std::size_t size = 16;
  while (size < entries_.size() * 2) size *= 2;
  try {
    slots_.assign(size, 0);
  } catch (const std::bad_alloc&) {
    slots_.clear();  // lookups read the keys in order
    return false;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) Index(i);
  return true;
}

void QV_Matrix::Index(std::size_t position) const {
  if (slots_.empty()) return;
  if ((position + 1) * 2 > slots_.size()) {
    BuildIndex();
    return;
  }
  const std::string_view key(entries_[position].key);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = HashMore(kHashStart, key) & mask;; s = (s + 1) & mask) {
    if (slots_[s] == 0) {
      slots_[s] = static_cast<std::uint32_t>(position + 1);
      return;
    }
  }
}

std::size_t QV_Matrix::Position(const std::string_view* keys, int count) const {
  // Lookups mostly follow the key order (a loop over the index set, begun again from its first
  // key), or ask again for the key just found: the element after the one found last (the first
  // after the last) is tried first, then that one.
  const std::size_t next = last_ + 1 < entries_.size() ? last_ + 1 : 0;
  for (const std::size_t guess : {next, last_})
    if (guess < entries_.size() && SameKeys(entries_[guess].key, keys, count)) return last_ = guess;
  const std::size_t at = Search(keys, count);
  if (at != npos) last_ = at;
  return at;
}

std::size_t QV_Matrix::Search(const std::string_view* keys, int count) const {
  if (entries_.size() > kLinear && (!slots_.empty() || BuildIndex())) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = HashKeys(keys, count) & mask; slots_[s] != 0; s = (s + 1) & mask)
      if (SameKeys(entries_[slots_[s] - 1].key, keys, count)) return slots_[s] - 1;
    return npos;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (SameKeys(entries_[i].key, keys, count)) return i;
  return npos;
}

QV_Type* QV_Matrix::FindKeys(const std::string_view* keys, int count) const {
  Update();
  if (count != Rank()) return nullptr;
  const std::size_t at = Position(keys, count);
  return at == npos ? nullptr : entries_[at].element;
}

int QV_Matrix::ElementCount() const {
  Update();
  return static_cast<int>(entries_.size());
}

QV_Type* QV_Matrix::ElementAt(int i) const {
  Update();
  if (i < 0 || static_cast<std::size_t>(i) >= entries_.size()) return nullptr;
  return entries_[static_cast<std::size_t>(i)].element;
}

std::size_t QV_Matrix::ChildCount() const {
  Update();
  return Rank() < 2 ? entries_.size() : topSlices_.size();
}

QV_Type* QV_Matrix::ChildAt(std::size_t i) const {
  Update();
  if (Rank() < 2) return i < entries_.size() ? entries_[i].element : nullptr;
  return i < topSlices_.size() ? topSlices_[i] : nullptr;
}

int QV_Matrix::PortCount(bool) const {
  Update();
  int count = 0;
  for (const Entry& e : entries_) count += e.element->PortCount(false);
  return count;
}

QV_Type* QV_Matrix::GetPort(int& k, bool) {
  Update();
  for (const Entry& e : entries_) {
    QV_Type* port = e.element->GetPort(k, false);
    if (k < 0) return port;
  }
  return nullptr;
}

// ---- one-index bases ----------------------------------------------------------------------------

QV_BASE_S::QV_BASE_S() : QV_Matrix("S") {}
QV_BASE_S::~QV_BASE_S() = default;
void QV_BASE_S::SetDim(QV_VarParam& set) {
  QV_VarParam* sets[] = {&set};
  SetDimensions(sets, 1);
}
QV_Type* QV_BASE_S::Find(const char* key) const {
  if (!key) return nullptr;
  const std::string_view k(key);
  return FindKeys(&k, 1);
}

QV_BASE_I::QV_BASE_I() : QV_Matrix("I") {}
QV_BASE_I::~QV_BASE_I() = default;
void QV_BASE_I::SetDim(QV_VarParam& set) {
  QV_VarParam* sets[] = {&set};
  SetDimensions(sets, 1);
}
QV_Type* QV_BASE_I::Find(int key) const {
  const qv::IntegerKey k(key);
  const std::string_view view = k.view();
  return FindKeys(&view, 1);
}
