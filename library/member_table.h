// Members as data. A model lists its members once, in registration order, in a .def file whose
// rows are
//   QV_MEMBER(build, type, name, description, direction)
//   QV_INDEXED_MEMBER(build, type, name, description, direction, set type, set name)
// and expands the list twice: for the field declarations and for the registration.
//   build GLOBAL:  a link to the flowsheet global of that name, which holds a `type`
//                  (the field is a QV_Global<type>);
//         ARRAY_S: an array of `type` over one string set (QV_ARRAY_S<type, type>), dimensioned
//                  by the model's SetDims; likewise ARRAY_I, ARRAY_II, ARRAY_IS, ARRAY_SS and
//                  ARRAY_SIS over the index sets their names give;
//         INIT:    a type class constructed with its construct flag set;
//         PLAIN:   constructed without arguments (integer sets, multiports);
//         PORT:    a port constructed with its construct flag set and no parent container.
//   QV_INDEXED_MEMBER: an array over an index set that the model generates. The array is
//                  declared first and the set after it, but the set is registered first, without
//                  a description and with no direction.
//   QV_PORT_MEMBER(build, type, name, description, direction, call): a port or multiport; `call`
//                  (HostPortType(1), UnsetIsToBeExported()) is made on the registered object.
// A description of nullptr registers none. Every registration names the frame's
// RegistrationOwner() and the flag false.
#pragma once
#include "qormexp/global.h"
#include "types/arrays.h"

#define QV_FIELD_GLOBAL(type, name) QV_Global<type> name;
#define QV_FIELD_ARRAY_S(type, name) QV_ARRAY_S<type, type> name;
#define QV_FIELD_ARRAY_I(type, name) QV_ARRAY_I<type, type> name;
#define QV_FIELD_ARRAY_II(type, name) QV_ARRAY_II<type, type> name;
#define QV_FIELD_ARRAY_IS(type, name) QV_ARRAY_IS<type, type> name;
#define QV_FIELD_ARRAY_SS(type, name) QV_ARRAY_SS<type, type> name;
#define QV_FIELD_ARRAY_SIS(type, name) QV_ARRAY_SIS<type, type> name;
#define QV_FIELD_INIT(type, name) type name{true};
#define QV_FIELD_PLAIN(type, name) type name;
#define QV_FIELD_PORT(type, name) type name{true, nullptr};

#define QV_MEMBER_FIELDS(build, type, name, description, direction) QV_FIELD_##build(type, name)
#define QV_INDEXED_MEMBER_FIELDS(build, type, name, description, direction, setType, setName) \
  QV_FIELD_##build(type, name) setType setName{};
#define QV_PORT_MEMBER_FIELDS(build, type, name, description, direction, call) QV_FIELD_##build(type, name)

#define QV_MEMBER_REGISTRATION(build, type, name, description, direction) \
  name.AddProperty(RegistrationOwner(), #name, description, direction, false);
#define QV_INDEXED_MEMBER_REGISTRATION(build, type, name, description, direction, setType, setName) \
  setName.AddProperty(RegistrationOwner(), #setName, nullptr, QV_DIR_NONE, false);                 \
  name.AddProperty(RegistrationOwner(), #name, description, direction, false);
#define QV_PORT_MEMBER_REGISTRATION(build, type, name, description, direction, call)                  \
  if (QV_Type* registered = name.AddProperty(RegistrationOwner(), #name, description, direction, false)) \
    registered->call;
