// The three-phase flash vessel: vapour and two liquids, instantaneous or dynamic.
#pragma once
#include "kelmoda/generic.h"
#include "models/firecalcs/firecalcs.h"
#include "models/props_tarvo3/props_tarvo3.h"
#include "models/tarvo3/inletmixer.h"
#include "qormexp/global.h"
#include "types/arrays.h"
#include "types/types.h"

class QV_TARVO3 : public QV_ModelFrame<QV_TARVO3, QV_INLETMIXER> {
  using Frame = QV_ModelFrame<QV_TARVO3, QV_INLETMIXER>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model TARVO3\tV12";
  QV_TARVO3(bool construct, QV_Container* parent);
  ~QV_TARVO3() override;
  const char* ClassName() const override { return "QV_TARVO3"; }
  const unsigned short* Script(const unsigned short* name, int flag) override;

 protected:
  // Registers the mixer's members, then the links to flowsheet globals and the own members.
  void Construct();

  // The links to flowsheet globals, then the own members, each held by value and destroyed in
  // reverse declaration order.
#define TARVO3_GLOBAL(name, type, description) QV_Global<type> name;
#include "models/tarvo3/tarvo3_globals.def"

#define TARVO3_MEMBER(name, type, description) type name{true};
#define TARVO3_INTSET(name, description) QV_INTEGERSET name;
#define TARVO3_ARRAY(name, array, element, description, sets) array<element, element> name;
#define TARVO3_INDEXED_ARRAY(name, array, element) \
  array<element, element> name;                    \
  QV_INTEGERSET QV_##name##_SET1;
#define TARVO3_PORT(name, type, description, direction, call) type name{true, nullptr};
#define TARVO3_MULTIPORT(name, type, description, direction, call) type name;
#include "models/tarvo3/tarvo3_members.def"

 private:
  // Ties every array to its index sets, in declaration order.
  void DimensionArrays();
  // The index sets that are not members of the model itself, taken afresh for every array.
  QV_STRINGSET& ComponentSet();
  QV_STRINGSET& FeedSet();
  // Registers one member under the registration owner; returns what the framework registered.
  QV_Type* Register(QV_Type& member, const char* name, const char* description, int direction = QV_DIR_NONE);

  // Stands for the feed connections until the mixer holds its feed multiport: no feeds.
  QV_STRINGSET m_noFeeds{true};
};
