#include "qormexp/type.h"

#include "qormexp/container.h"
#include "qormexp/memory.h"

QV_Type::QV_Type() = default;
QV_Type::~QV_Type() = default;

QV_Type* QV_Type::AddProperty(QV_Container* owner, const char* name, const char* description, int direction,
                              bool) {
  name_ = name ? name : "";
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

void QV_Type::SetElementOf(QV_Type* array, const std::string& key) {
  holder_ = array;
  element_ = true;
  name_ = "(" + key + ")";
}

std::string QV_Type::Path() const {
  if (!holder_) return name_;
  std::string head = holder_->Path();
  if (element_ || head.empty()) return head + name_;
  return head + "." + name_;
}

namespace qv {
void DestroyLibraryObject(QV_Type* object) {
  if (!object) return;
  void* block = dynamic_cast<void*>(object);
  object->~QV_Type();
  MyFree(block);
}
}  // namespace qv
