#include "qormexp/container.h"

#include <string>

#include "qormexp/model.h"

QV_Container::QV_Container() = default;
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

void QV_Container::AddRegistration(QV_Type* member) {
  for (QV_Type*& t : registered_)
    if (t == member) return;
  registered_.push_back(member);
}

int QV_Container::SetUpEquations() { return 0; }
int QV_Container::JacPattern(long long*&, long long*&, QV_EquationType**) { return 0; }
bool QV_Container::ContainerDerivesFrom(const char*) { return false; }

void QV_Container::InitialiseInternalIndexSet(QV_VarParam& set, const QV_Value& value, int) {
  set.VALUE().Retract();
  set.Assign(&value);
}

namespace {
std::string g_failure;
bool g_failed = false;
}  // namespace

namespace qv {
void ReportFailure(const char* what) {
  if (g_failed) return;
  g_failed = true;
  g_failure = what ? what : "failure";
}
const char* TakeFailure() {
  static std::string taken;
  if (!g_failed) return nullptr;
  g_failed = false;
  taken = g_failure;
  return taken.c_str();
}
}  // namespace qv
