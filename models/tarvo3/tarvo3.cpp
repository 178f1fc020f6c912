#include "models/tarvo3/tarvo3.h"

#include "library/script_table.h"

QV_TARVO3::QV_TARVO3(bool construct, QV_Container* parent) : Frame(construct, parent) {
  if (construct) Construct();
}

QV_TARVO3::~QV_TARVO3() = default;

QV_Type* QV_TARVO3::Register(QV_Type& member, const char* name, const char* description, int direction) {
  return member.AddProperty(RegistrationOwner(), name, description, direction, false);
}

// The owner is chosen afresh for every registration. A generated index set is registered just
// before the array it indexes; a port gets its host call right after its registration.
void QV_TARVO3::Construct() {
  QV_INLETMIXER::Construct();

#define TARVO3_GLOBAL(name, type, description) Register(name, #name, description);
#include "models/tarvo3/tarvo3_globals.def"

#define TARVO3_MEMBER(name, type, description) Register(name, #name, description);
#define TARVO3_INTSET(name, description) Register(name, #name, description);
#define TARVO3_ARRAY(name, array, element, description, sets) Register(name, #name, description);
#define TARVO3_INDEXED_ARRAY(name, array, element)                \
  Register(QV_##name##_SET1, "QV_" #name "_SET1", nullptr); \
  Register(name, #name, nullptr);
#define TARVO3_PORT(name, type, description, direction, call) \
  if (QV_Type* port = Register(name, #name, description, direction)) port->call;
#define TARVO3_MULTIPORT TARVO3_PORT
#include "models/tarvo3/tarvo3_members.def"
}

QV_STRINGSET& QV_TARVO3::ComponentSet() { return *ComponentList(); }

QV_STRINGSET& QV_TARVO3::FeedSet() { return *m_noFeeds; }

void QV_TARVO3::DimensionArrays() {
#define TARVO3_MEMBER(...)
#define TARVO3_INTSET(...)
#define TARVO3_ARRAY(name, array, element, description, sets) (*name).SetDim sets;
#define TARVO3_INDEXED_ARRAY(name, array, element) (*name).SetDim(QV_##name##_SET1);
#define TARVO3_PORT(...)
#define TARVO3_MULTIPORT(...)
#include "models/tarvo3/tarvo3_members.def"
}

const unsigned short* QV_TARVO3::Script(const unsigned short* name, int flag) {
  return qvlib::ScriptTableLookup(name, flag);
}
