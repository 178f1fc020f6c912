#include "qormexp/type.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "qormexp/container.h"
#include "qormexp/exhaustion.h"
#include "qormexp/matrix.h"
#include "qormexp/memory.h"

namespace {
// Counts the namings and placings of objects: a path made since the last one still stands.
std::atomic<unsigned long long> g_namings{1};
void Renamed() { g_namings.fetch_add(1, std::memory_order_relaxed); }

// Descriptions are the texts of the member tables, given again for every object made: each text
// is kept once, for the life of the process (never freed, so that objects destroyed late still
// hold it), and objects point to it.
class DescriptionTexts {
 public:
  const char* Keep(const char* text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = kept_.find(text);
    if (it != kept_.end()) return it->data();
    texts_.emplace_back(text);
    kept_.insert(texts_.back());
    return texts_.back().c_str();
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> texts_;
  std::unordered_set<std::string_view> kept_;
};

// The kept copy of a description; a thread remembers the texts it was given lately by their
// address, and compares them before it trusts one (a caller may reuse its buffer).
const char* KeptDescription(const char* text) {
  static DescriptionTexts* const texts = new DescriptionTexts;
  struct Recent {
    const char* given = nullptr;
    const char* kept = nullptr;
  };
  // Room for the member tables of a few port types, so that making one port after another finds
  // every text here.
  constexpr int kBits = 10;
  static_assert(std::is_trivially_destructible_v<Recent>, "a thread-local (thread_owned.h)");
  thread_local Recent recent[1 << kBits];
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(text);
  Recent& r = recent[(address * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
  if (r.given != text || std::strcmp(r.kept, text) != 0) r = Recent{text, texts->Keep(text)};
  return r.kept;
}
}  // namespace

QV_Type::~QV_Type() = default;

QV_Type* QV_Type::AddProperty(QV_Container* owner, const char* name, const char* description, int direction,
                              bool) {
  qv::Guarded([&] {
    // Most objects are registered once: their name is appended to an empty one.
    const char* text = name ? name : "";
    if (name_.empty()) name_.append(text);
    else name_.assign(text);
    Renamed();
    description_ = description ? KeptDescription(description) : nullptr;
    direction_ = direction;
    owner_ = owner;
    holder_ = owner;
    element_ = false;
    if (owner) owner->AddRegistration(this);
  });
  return this;
}

void QV_Type::HostPortType(int type) { hostPortType_ = type; }
void QV_Type::UnsetIsToBeExported() { exported_ = false; }
const char* QV_Type::Description() const { return description_; }

void QV_Type::SetElementOf(QV_Type* array, std::string_view key) {
  holder_ = array;
  element_ = true;
  name_.clear();
  if (key.size() + 2 > name_.capacity()) name_.reserve(key.size() + 2);
  name_ += '(';
  name_ += key;
  name_ += ')';
  Renamed();
}

void QV_Type::SetFlowsheetName(const std::string& name) {
  name_ = name;
  Renamed();
}

std::string QV_Type::Path() const {
  std::string out;
  AppendPath(out);
  return out;
}

void QV_Type::AppendPath(std::string& out) const {
  if (!holder_) {
    out += name_;
    return;
  }
  // A container or an array keeps its path, which all its members' or elements' paths begin
  // with; any other object adds its step to its holder's.
  qv::KeptPath* kept = Kept();
  if (!kept) {
    const std::size_t start = out.size();
    holder_->AppendPath(out);
    AppendPathStep(out, out.size() - start);
    return;
  }
  const unsigned long long namings = g_namings.load(std::memory_order_relaxed);
  if (kept->made != namings) {
    kept->path.clear();
    holder_->AppendPath(kept->path);
    AppendPathStep(kept->path, kept->path.size());
    kept->made = namings;
  }
  out += kept->path;
}

qv::KeptPath* QV_Type::Kept() const {
  if (HasTraits(QV_TRAIT_CONTAINER)) return &static_cast<const QV_Container*>(this)->path_;
  if (HasTraits(QV_TRAIT_ARRAY)) return &static_cast<const QV_Matrix*>(this)->path_;
  return nullptr;
}

namespace qv {
void DestroyLibraryObject(QV_Type* object) {
  if (!object) return;
  void* block = dynamic_cast<void*>(object);
  object->~QV_Type();
  MyFree(block);
}
}  // namespace qv
