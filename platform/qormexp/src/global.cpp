/*
 * Ties a member to a flowsheet global shared by name: AddProperty acquires the object and the
 * destructor gives it back. linked_ is non-null only while a reference is held, which keeps
 * acquisitions and releases paired.
 */
#include "qormexp/global.h"

#include <string>

#include "qormexp/exhaustion.h"
#include "qormexp/flowsheet.h"

QV_GlobalBase::~QV_GlobalBase() {
  if (linked_) qv::Flowsheet::Instance().Release(name_, hold_);
}

QV_Type* QV_GlobalBase::AddProperty(QV_Container* owner, const char* name, const char* description, int direction,
                                    bool flag) {
  qv::Flowsheet& flowsheet = qv::Flowsheet::Instance();
  // A repeated registration gives up the earlier link first, while name_ and hold_ still describe
  // it.
  if (linked_) flowsheet.Release(name_, hold_);
  linked_ = nullptr;
  QV_Type::AddProperty(owner, name, description, direction, flag);
  qv::Guarded([&] {
    linked_ = flowsheet.Acquire(name, name_, [this] { return CreateGlobalObject(); }, hold_);
    if (!linked_) {
      qv::ReportFailure(("global " + name_ + ": out of memory").c_str());
    } else if (!Holds(*linked_)) {
      flowsheet.Release(name_, hold_);
      linked_ = nullptr;
      qv::ReportFailure(("global " + name_ + ": held by another link as a different type").c_str());
    }
  });
  return this;
}
