#include "qormexp/type.h"

#include <atomic>

#include "qormexp/container.h"
#include "qormexp/memory.h"

namespace {
// Counts the namings and placings of objects: a path made since the last one still stands.
std::atomic<unsigned long long> g_namings{1};
void Renamed() { g_namings.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

QV_Type::QV_Type() = default;
QV_Type::~QV_Type() = default;

QV_Type* QV_Type::AddProperty(QV_Container* owner, const char* name, const char* description, int direction,
                              bool) {
  name_ = name ? name : "";
  Renamed();
  hasDescription_ = description != nullptr;
  description_ = description ? description : "";
  direction_ = direction;
  owner_ = owner;
  holder_ = owner;
  element_ = false;
  if (owner) owner->AddRegistration(this);
  return this;
}

void QV_Type::HostPortType(int type) { hostPortType_ = type; }
void QV_Type::UnsetIsToBeExported() { exported_ = false; }
const char* QV_Type::Description() const { return hasDescription_ ? description_.c_str() : nullptr; }

void QV_Type::SetElementOf(QV_Type* array, std::string_view key) {
  holder_ = array;
  element_ = true;
  name_.clear();
  name_.reserve(key.size() + 2);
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
  const unsigned long long namings = g_namings.load(std::memory_order_relaxed);
  if (pathMade_ != namings) {
    path_.clear();
    holder_->AppendPath(path_);
    AppendPathStep(path_, path_.size());
    pathMade_ = namings;
  }
  out += path_;
}

// An element follows its array's path directly ("Z(WATER)"), a member follows a dot, and the
// members of the top object (whose path is empty) stand alone.
void QV_Type::AppendPathStep(std::string& out, std::size_t holderPathLength) const {
  if (!element_ && holderPathLength > 0) out += '.';
  out += name_;
}

namespace qv {
void DestroyLibraryObject(QV_Type* object) {
  if (!object) return;
  void* block = dynamic_cast<void*>(object);
  object->~QV_Type();
  MyFree(block);
}
}  // namespace qv
