// What the port classes share besides the assignment form (library/assigner.h): registration of
// their members in one call, and the flowsheet object of a global link, which is null when it
// could not be made (statements then skip it).
#pragma once
#include <initializer_list>

#include "qormexp/container.h"
#include "qormexp/global.h"

namespace qvports {

struct MemberRow {
  QV_Type* member;
  const char* name;
  const char* description;  // null: none
};

// Registers each member with the owner, direction 0 and the flag false; a global link through its
// own registration, which ties it to the flowsheet global of that name.
inline void RegisterMembers(QV_Container* owner, std::initializer_list<MemberRow> rows) {
  for (const MemberRow& row : rows) row.member->AddProperty(owner, row.name, row.description, QV_DIR_NONE, false);
}

// The flowsheet object of a link, or null when it could not be made.
template <class T>
T* Linked(const QV_Global<T>& link) {
  return static_cast<T*>(link.GlobalLink());
}

}  // namespace qvports
