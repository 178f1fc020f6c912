#include "qormexp/container.h"

#include <memory>
#include <string>

#include "qormexp/exhaustion.h"
#include "qormexp/model.h"
#include "qormexp/varparam.h"

QV_Container::~QV_Container() = default;

long QV_Container::AddRef() { return ++refs_; }
long QV_Container::Release() {
  long left = --refs_;
  if (left == 0) delete this;
  return left;
}

QV_Type* QV_Container::FindProperty(const char* name) const {
  for (QV_Type* t : registered_)
    if (qv::EqualsIgnoreCase(t->Name(), name)) return t;
  return nullptr;
}

// A member is registered once: the place it was given says at once whether it is here already;
// only a member registered elsewhere since is looked for in the list.
void QV_Container::AddRegistration(QV_Type* member) {
  if (member->registeredIn_ == this && member->registeredAt_ < registered_.size() &&
      registered_[member->registeredAt_] == member)
    return;
  if (member->registeredIn_)
    for (QV_Type* t : registered_)
      if (t == member) return;
  // A port registers dozens of members, the feed port of a mixer 85: room for them at once.
  if (registered_.capacity() == 0) registered_.reserve(96);
  registered_.push_back(member);
  member->registeredIn_ = this;
  member->registeredAt_ = registered_.size() - 1;
}

int QV_Container::SetUpEquations() { return 0; }
int QV_Container::JacPattern(long long*&, long long*&, QV_EquationType**) { return 0; }
bool QV_Container::ContainerDerivesFrom(const char*) { return false; }

// The record replaces the set's model value whatever the level of the one before; a record the set
// refuses (a value of another kind) leaves the set as it was and is reported.
void QV_Container::InitialiseInternalIndexSet(QV_VarParam& set, const QV_Value& value, int) {
  qv::Guarded([&] {
    if (set.VALUE().Replace(&value) == QV_ASSIGN_OK) return;
    qv::ReportFailure(("index set " + set.Path() + ": the value is not a set of its kind").c_str());
  });
}

namespace {
std::string g_failure;
bool g_failed = false;
constexpr char kExhausted[] = "out of memory";
bool g_exhausted = false;  // the failure's text could not be kept: memory ran out
}  // namespace

namespace qv {
void ReportFailure(const char* what) noexcept {
  if (g_failed) return;
  g_failed = true;
  try {
    g_failure = what ? what : "failure";
  } catch (const std::bad_alloc&) {
    g_exhausted = true;
  }
}
void ReportAlso(const char* what) noexcept {
  if (!g_failed) return ReportFailure(what);
  if (g_exhausted || !what) return;
  try {
    g_failure.append("; ").append(what);
  } catch (const std::bad_alloc&) {
    g_exhausted = true;
  }
}
void ReportExhaustion() noexcept {
  // A default record that could not be made is tried again at its next reading.
  CountBoundChange();
  ReportFailure(kExhausted);
}
const char* TakeFailure() noexcept {
  static std::string taken;
  if (!g_failed) return nullptr;
  g_failed = false;
  taken.swap(g_failure);
  g_failure.clear();
  if (!g_exhausted) return taken.c_str();
  g_exhausted = false;
  return kExhausted;
}
}  // namespace qv
