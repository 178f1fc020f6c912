#include "qormexp/matrix.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "qormexp/container.h"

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

long long g_arrayElements = 0;

void AppendKey(std::string& joined, const std::string& key, bool first) {
  if (!first) joined += kKeySeparator;
  joined += key;
}

std::string Joined(const std::string* keys, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) AppendKey(out, keys[i], i == 0);
  return out;
}

// The keys of a set from element `from` on, as the array names its elements.
std::vector<std::string> KeysOf(const KXValue& set, std::size_t from = 0) {
  std::vector<std::string> keys;
  if (set.kind() == KXValue::KStringSet) {
    const auto elements = set.StringElements();
    for (std::size_t i = from; i < elements.size(); ++i) keys.push_back(elements[i]);
  }
  if (set.kind() == KXValue::KIntegerSet) {
    const auto elements = set.IntegerElements();
    for (std::size_t i = from; i < elements.size(); ++i) keys.push_back(std::to_string(elements[i]));
  }
  return keys;
}

std::size_t KeyCount(const KXValue& set) { return static_cast<std::size_t>(set.SetSize()); }

bool KindFits(char kind, const QV_VarParam& set) {
  if (kind == 'S') return set.valueKind() == QV_VarParam::StringSetKind;
  return set.valueKind() == QV_VarParam::IntegerSetKind;
}
}  // namespace

namespace qv {
long long ArrayElementCount() { return g_arrayElements; }
}  // namespace qv

QV_Matrix::QV_Matrix(const char* kinds) : kinds_(kinds ? kinds : "") {}

QV_Matrix::~QV_Matrix() {
  slices_.clear();
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) DestroyElement(it->element);
}

// Elements come from the model library's allocator.
void QV_Matrix::DestroyElement(QV_Type* element) {
  if (element) --g_arrayElements;
  qv::DestroyLibraryObject(element);
}

bool QV_Matrix::Stale() const {
  bool changed = false;
  for (Dimension& d : dims_) {
    if (d.set && d.stamp->gone) d.set = nullptr;
    if (!d.set) return false;
    changed = changed || d.stamp->changes != d.seen;
  }
  return changed;
}

bool QV_Matrix::SetsUnchanged() const {
  for (const Dimension& d : dims_) {
    if (!d.set) return false;
    const KXValue& now = d.set->CurrentValue();
    if (!(now.Extends(d.made) && KeyCount(now) == KeyCount(d.made)) && !(now == d.made)) return false;
  }
  return true;
}

void QV_Matrix::SetDimensions(QV_VarParam* const* sets, int count) {
  bool fits = count == Rank();
  for (int i = 0; fits && i < count; ++i) fits = sets[i] && KindFits(kinds_[static_cast<std::size_t>(i)], *sets[i]);
  // Sized again over the same sets: only what changed since is made or dropped.
  bool same = fits && static_cast<int>(dims_.size()) == count;
  for (int i = 0; same && i < count; ++i) same = dims_[static_cast<std::size_t>(i)].set == sets[i];
  if (same) {
    if (missing_ > 0 || Stale() || !SetsUnchanged()) NewElements();
    return;
  }
  dims_.clear();
  if (fits) {
    dims_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Dimension& d = dims_[static_cast<std::size_t>(i)];
      d.set = sets[i];
      d.stamp = sets[i]->Follow();
    }
  } else {
    qv::ReportFailure(("array " + Path() + ": index sets do not fit the array").c_str());
  }
  NewElements();
}

void QV_Matrix::Update() const {
  if (checked_ == qv::FollowedChanges()) return;
  if (Stale()) const_cast<QV_Matrix*>(this)->NewElements();
  else checked_ = qv::FollowedChanges();
}

bool QV_Matrix::AppendNewKeys(int& failed) {
  if (dims_.size() != 1 || missing_ > 0) return false;
  Dimension& d = dims_[0];
  const KXValue& now = d.set->CurrentValue();
  if (!now.Extends(d.made)) return false;
  for (std::string& key : KeysOf(now, KeyCount(d.made))) {
    QV_Type* element = CreateMissingArrayElement(std::vector<std::string>{key});
    if (!element) {
      ++failed;
      continue;
    }
    positions_[key] = entries_.size();
    entries_.push_back(Entry{{std::move(key)}, element});
  }
  d.made = now;
  return true;
}

int QV_Matrix::NewElements() {
  checked_ = qv::FollowedChanges();
  for (const Dimension& d : dims_)
    if (!d.set) return 0;  // a set went away: keep the elements as they are
  for (Dimension& d : dims_) d.seen = d.stamp->changes;
  if (const int refused = ElementsBeyondLimit(); refused > 0) return refused;

  int failed = 0;
  if (!AppendNewKeys(failed)) {
    // Every combination of keys, the first index varying slowest.
    std::size_t total = dims_.empty() ? 0 : 1;
    for (Dimension& d : dims_) {
      d.made = d.set->CurrentValue();
      total *= KeyCount(d.made);
    }
    std::vector<std::vector<std::string>> keys;
    if (total > 0)
      for (const Dimension& d : dims_) keys.push_back(KeysOf(d.made));

    std::vector<Entry> kept;
    kept.reserve(total);
    std::unordered_map<std::string, std::size_t> positions;
    if (total > 0) positions.reserve(total);
    std::vector<bool> reused(entries_.size(), false);
    std::vector<std::size_t> digit(keys.size(), 0);
    for (std::size_t n = 0; n < total; ++n) {
      std::vector<std::string> combination;
      std::string joined;
      for (std::size_t d = 0; d < keys.size(); ++d) {
        combination.push_back(keys[d][digit[d]]);
        AppendKey(joined, combination.back(), d == 0);
      }
      for (std::size_t d = keys.size(); d-- > 0;) {
        if (++digit[d] < keys[d].size()) break;
        digit[d] = 0;
      }
      QV_Type* element = nullptr;
      auto old = positions_.find(joined);
      if (old != positions_.end()) {
        element = entries_[old->second].element;
        reused[old->second] = true;
      } else {
        element = CreateMissingArrayElement(combination);
        if (!element) {
          ++failed;
          continue;
        }
      }
      positions.emplace(std::move(joined), kept.size());
      kept.push_back(Entry{std::move(combination), element});
    }
    // Elements whose keys left the sets go, the last first.
    for (std::size_t i = entries_.size(); i-- > 0;)
      if (!reused[i]) DestroyElement(entries_[i].element);
    entries_ = std::move(kept);
    positions_ = std::move(positions);
    RebuildSlices();
  }
  missing_ = failed;
  if (failed > 0)
    qv::ReportFailure(("array " + Path() + ": " + std::to_string(failed) + " element(s) could not be made").c_str());
  return failed;
}

int QV_Matrix::ElementsBeyondLimit() const {
  // The product of the sets' sizes; one beyond a long long is as good as any beyond the limit.
  long long wanted = dims_.empty() ? 0 : 1;
  bool overflow = false;
  for (const Dimension& d : dims_)
    overflow = overflow || __builtin_mul_overflow(wanted, static_cast<long long>(d.set->CurrentValue().SetSize()), &wanted);
  if (overflow) wanted = std::numeric_limits<long long>::max();
  const long long others = g_arrayElements - static_cast<long long>(entries_.size());
  if (others + wanted <= qv::kMaxArrayElements) return 0;
  std::string counts;
  for (const Dimension& d : dims_)
    counts += (counts.empty() ? "" : " x ") + std::string(d.set->Name()) + " (" +
              std::to_string(d.set->CurrentValue().SetSize()) + ")";
  const std::string limit = std::to_string(qv::kMaxArrayElements);
  qv::ReportFailure(("array " + Path() + " over " + counts + ": " +
                     (overflow ? "more than " + std::to_string(wanted) : std::to_string(wanted)) +
                     " elements, which with the " + std::to_string(others) +
                     " of the other arrays exceed the " + limit + " elements all arrays may hold together")
                        .c_str());
  return static_cast<int>(std::min<long long>(wanted, std::numeric_limits<int>::max()));
}

QV_Type* QV_Matrix::CreateMissingArrayElement(const std::vector<std::string>& keys) {
  QV_Type* element = CreateElement();
  if (element) ++g_arrayElements;
  if (element && keys.size() == 1) element->SetElementOf(this, keys.front());
  return element;
}

void QV_Matrix::RebuildSlices() {
  slices_.clear();
  topSlices_.clear();
  if (Rank() < 2) return;
  std::unordered_map<std::string, QV_MatrixSlice*> byPrefix;
  for (const Entry& e : entries_) {
    QV_Type* holder = this;
    std::string prefix;
    for (std::size_t i = 0; i + 1 < e.keys.size(); ++i) {
      prefix += e.keys[i];
      prefix += kKeySeparator;
      QV_MatrixSlice*& slice = byPrefix[prefix];
      if (!slice) {
        slices_.push_back(std::make_unique<QV_MatrixSlice>());
        slice = slices_.back().get();
        slice->SetElementOf(holder, e.keys[i]);
        if (holder == this) topSlices_.push_back(slice);
        else static_cast<QV_MatrixSlice*>(holder)->children.push_back(slice);
      }
      holder = slice;
    }
    static_cast<QV_MatrixSlice*>(holder)->children.push_back(e.element);
    e.element->SetElementOf(holder, e.keys.back());
  }
}

QV_Type* QV_Matrix::FindKeys(const std::string* keys, int count) const {
  Update();
  if (count != Rank()) return nullptr;
  auto it = count == 1 ? positions_.find(keys[0]) : positions_.find(Joined(keys, static_cast<std::size_t>(count)));
  return it == positions_.end() ? nullptr : entries_[it->second].element;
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
  const std::string k(key);
  return FindKeys(&k, 1);
}

QV_BASE_I::QV_BASE_I() : QV_Matrix("I") {}
QV_BASE_I::~QV_BASE_I() = default;
void QV_BASE_I::SetDim(QV_VarParam& set) {
  QV_VarParam* sets[] = {&set};
  SetDimensions(sets, 1);
}
QV_Type* QV_BASE_I::Find(int key) const {
  const std::string k = std::to_string(key);
  return FindKeys(&k, 1);
}
