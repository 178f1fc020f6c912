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

std::string Joined(const std::vector<std::string>& keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += kKeySeparator;
    out += keys[i];
  }
  return out;
}

std::vector<std::string> KeysOf(const KXValue& set) {
  std::vector<std::string> keys;
  if (set.kind() == KXValue::KStringSet) keys = set.StringElements();
  if (set.kind() == KXValue::KIntegerSet)
    for (long long k : set.IntegerElements()) keys.push_back(std::to_string(k));
  return keys;
}

bool KindFits(char kind, const QV_VarParam& set) {
  if (kind == 'S') return set.valueKind() == QV_VarParam::StringSetKind;
  return set.valueKind() == QV_VarParam::IntegerSetKind;
}
}  // namespace

namespace qv {
long long ArrayElementCount() { return g_arrayElements; }
}  // namespace qv

QV_Matrix::QV_Matrix(const char* kinds) {
  for (const char* k = kinds; k && *k; ++k) kinds_.push_back(*k);
}

QV_Matrix::~QV_Matrix() {
  Detach();
  slices_.clear();
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) DestroyElement(it->element);
}

void QV_Matrix::Detach() {
  for (QV_VarParam* s : sets_)
    if (s) s->RemoveListener(this);
  sets_.clear();
}

// Elements come from the model library's allocator.
void QV_Matrix::DestroyElement(QV_Type* element) {
  if (element) --g_arrayElements;
  qv::DestroyLibraryObject(element);
}

void QV_Matrix::SetDimensions(QV_VarParam* const* sets, int count) {
  Detach();
  bool fits = count == Rank();
  for (int i = 0; fits && i < count; ++i) fits = sets[i] && KindFits(kinds_[static_cast<std::size_t>(i)], *sets[i]);
  if (fits) {
    for (int i = 0; i < count; ++i) {
      sets_.push_back(sets[i]);
      sets[i]->AddListener(this);
    }
  } else {
    qv::ReportFailure(("array " + Path() + ": index sets do not fit the array").c_str());
  }
  NewElements();
}

void QV_Matrix::ValueChanged(QV_VarParam&) { dirty_ = true; }

// A set that goes away leaves the array as it stands: its elements stay until the array is
// dimensioned again or destroyed.
void QV_Matrix::HolderGone(QV_VarParam& holder) {
  for (QV_VarParam*& s : sets_)
    if (s == &holder) s = nullptr;
  dirty_ = false;
}

void QV_Matrix::Update() const {
  if (dirty_) const_cast<QV_Matrix*>(this)->NewElements();
}

int QV_Matrix::NewElements() {
  dirty_ = false;
  for (QV_VarParam* s : sets_)
    if (!s) return 0;  // a set went away: keep the elements as they are
  if (const int refused = ElementsBeyondLimit(); refused > 0) return refused;

  // Every combination of keys, the first index varying slowest.
  std::vector<std::vector<std::string>> wanted;
  if (!sets_.empty()) wanted.emplace_back();
  for (QV_VarParam* s : sets_) {
    std::vector<std::vector<std::string>> next;
    const std::vector<std::string> keys = KeysOf(s->CurrentValue());
    for (const auto& prefix : wanted)
      for (const std::string& k : keys) {
        next.push_back(prefix);
        next.back().push_back(k);
      }
    wanted = std::move(next);
  }

  std::vector<Entry> kept;
  std::map<std::string, std::size_t> positions;
  std::vector<bool> reused(entries_.size(), false);
  int failed = 0;
  for (auto& keys : wanted) {
    const std::string joined = Joined(keys);
    QV_Type* element = nullptr;
    auto old = positions_.find(joined);
    if (old != positions_.end()) {
      element = entries_[old->second].element;
      reused[old->second] = true;
    } else {
      element = CreateMissingArrayElement(keys);
      if (!element) {
        ++failed;
        continue;
      }
    }
    positions[joined] = kept.size();
    kept.push_back(Entry{std::move(keys), element});
  }
  // Elements whose keys left the sets go, the last first.
  for (std::size_t i = entries_.size(); i-- > 0;)
    if (!reused[i]) DestroyElement(entries_[i].element);
  entries_ = std::move(kept);
  positions_ = std::move(positions);
  RebuildSlices();
  if (failed > 0)
    qv::ReportFailure(("array " + Path() + ": " + std::to_string(failed) + " element(s) could not be made").c_str());
  return failed;
}

int QV_Matrix::ElementsBeyondLimit() const {
  // The product of the sets' sizes; one beyond a long long is as good as any beyond the limit.
  long long wanted = sets_.empty() ? 0 : 1;
  bool overflow = false;
  std::string counts;
  for (const QV_VarParam* s : sets_) {
    const long long size = s->CurrentValue().SetSize();
    overflow = overflow || __builtin_mul_overflow(wanted, size, &wanted);
    counts += (counts.empty() ? "" : " x ") + std::string(s->Name()) + " (" + std::to_string(size) + ")";
  }
  if (overflow) wanted = std::numeric_limits<long long>::max();
  const long long others = g_arrayElements - static_cast<long long>(entries_.size());
  if (others + wanted <= qv::kMaxArrayElements) return 0;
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
  std::map<std::string, QV_MatrixSlice*> byPrefix;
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
  std::vector<std::string> k(keys, keys + count);
  auto it = positions_.find(Joined(k));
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
