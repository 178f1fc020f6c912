// Links to flowsheet globals. A link registered under a name ties to the flowsheet global of that
// name; operator* gives the linked object. A link whose flowsheet object could not be made, or is
// held by another link as an unrelated type, stays unlinked (GlobalLink() is null) and the
// registration reports the failure.
#pragma once
#include <new>
#include <typeinfo>

#include "qormexp/class_name.h"
#include "qormexp/container.h"
#include "qormexp/flowsheet.h"

class QV_GlobalBase : public QV_Type {
 public:
  static constexpr unsigned kTrait = QV_TRAIT_GLOBALLINK;
  using TraitOwner = QV_GlobalBase;
  QV_GlobalBase() { AddTraits(kTrait); }
  ~QV_GlobalBase() override;
  QV_Type* AddProperty(QV_Container* owner, const char* name, const char* description, int direction,
                       bool flag) override;
  QV_VarParam* GlobalLink() const { return linked_; }
  const char* Kind() const override { return "global"; }

 protected:
  // Makes the flowsheet object when no model holds it yet; null when allocation fails.
  virtual QV_VarParam* CreateGlobalObject() const = 0;
  // Whether a flowsheet object is of the link's type (or derived from it).
  virtual bool Holds(const QV_VarParam& object) const = 0;

 private:
  QV_VarParam* linked_ = nullptr;
  qv::Flowsheet::Hold hold_ = nullptr;  // the flowsheet's entry for linked_
};

namespace qv {
inline constexpr char kGlobalName[] = "QV_Global";
}  // namespace qv

// A link to a flowsheet global of type T; its class name is the instance's: QV_Global<QV_TEMPERATURE>.
template <class T>
class QV_Global : public QV_GlobalBase {
 public:
  QV_Global() = default;
  ~QV_Global() override = default;
  T& operator*() const { return static_cast<T&>(*GlobalLink()); }
  const char* ClassName() const override { return qv::InstanceName<qv::kGlobalName, T>::Get(); }

 protected:
  QV_VarParam* CreateGlobalObject() const override {
    void* block = ::operator new(sizeof(T), std::nothrow);
    return block ? new (block) T(true) : nullptr;
  }
  // The exact type first: a single comparison where the cast searches the class tree.
  bool Holds(const QV_VarParam& object) const override {
    return typeid(object) == typeid(T) || dynamic_cast<const T*>(&object) != nullptr;
  }
};
