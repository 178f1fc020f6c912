// The three-phase flash vessel: vapour and two liquids, instantaneous or dynamic.
#pragma once
#include "kelmoda/generic.h"
#include "library/member_table.h"
#include "models/firecalcs/firecalcs.h"
#include "models/props_tarvo3/props_tarvo3.h"
#include "models/tarvo3/inletmixer.h"
#include "ports/heat_port.h"
#include "ports/multiports.h"
#include "ports/polymer_ports.h"
#include "ports/stream_ports.h"
#include "types/types.h"

namespace qvlib {
class Assigner;
}

class QV_TARVO3 : public QV_ModelFrame<QV_TARVO3, QV_INLETMIXER> {
  using Frame = QV_ModelFrame<QV_TARVO3, QV_INLETMIXER>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Model TARVO3\tV12";
  QV_TARVO3(bool construct, QV_Container* parent);
  ~QV_TARVO3() override;
  static constexpr const char* kClassName = "QV_TARVO3";
  const char* ClassName() const override { return kClassName; }
  const unsigned short* Script(const unsigned short* name, int flag) override;
  const char* ScriptName(int index) const override;
  // SITES counts NSITES, the chain-length points NPTSMWD; DOFIRECALCS makes nothing but in a
  // dynamic vessel.
  const QV_VarParam* SizingCount(const QV_VarParam& set) const override;
  const char* WhyIgnored(const QV_VarParam& member) const override;

 protected:
  // Registers the mixer's members, then the links to flowsheet globals and the own members.
  void Construct();

  // The links to flowsheet globals, then the own members, each held by value and destroyed in
  // reverse declaration order.
#define QV_MEMBER QV_MEMBER_FIELDS
#include "models/tarvo3/tarvo3_globals.def"
#define QV_MEMBER QV_MEMBER_FIELDS
#define QV_INDEXED_MEMBER QV_INDEXED_MEMBER_FIELDS
#define QV_PORT_MEMBER QV_PORT_MEMBER_FIELDS
#include "models/tarvo3/tarvo3_members.def"

 private:
  // Ties every array to its index sets, in declaration order.
  void DimensionArrays();
  // The index sets that are not members of the model itself, taken afresh for every array.
  QV_STRINGSET& ComponentSet();
  QV_STRINGSET& FeedSet();

  // The assignment statements (tarvo3_assignments.cpp): the globals' defaults, then the internal
  // index sets in pass 0, the own statements and the polymer bookkeeping, and the index sets
  // again in pass 1.
  void Statements(int level, int context);
  void GlobalStatements(const qvlib::Assigner& a);
  void IndexSetStatements(const qvlib::Assigner& a, int pass);
  void OwnStatements(const qvlib::Assigner& a);
  void PolymerStatements(const qvlib::Assigner& a);
  // Fire calculations are asked for in a dynamic vessel.
  bool FireCalculationsOn();
  // Whether the chain-length distribution is sampled: it is on and a feed carries polymer.
  bool DistributionOn();
  // The number of sampled chain lengths: NPTSMWD when the distribution is sampled, else 0.
  int DistributionPointCount();

  // The equation passes (tarvo3_equations.cpp): the sites in order, written once for both passes
  // (library/equation_pass.h); each group of sites has a file of its own.
  int DeclareStructure(int& count);
  int BuildExpressions(int& count, long long*& rows, long long*& columns);
  template <class Pass>
  void EquationSites(Pass& p);
  // The sites in order, a group of them to a file:
  template <class Pass>
  void FlashLinkSites(Pass& p);  // 12 to 41: tarvo3_flash_links.cpp
  template <class Pass>
  void FireLoadSites(Pass& p);  // 42 to 54: tarvo3_fire_load.cpp
  template <class Pass>
  void PressureSites(Pass& p);  // 55 to 59: tarvo3_pressure.cpp
  template <class Pass>
  void ReverseFlowSites(Pass& p);  // 60 to 81: tarvo3_reverse_flow.cpp
  template <class Pass>
  void OutletSites(Pass& p);  // 82 to 107: tarvo3_outlets.cpp
  template <class Pass>
  void InstantaneousBalanceSites(Pass& p);  // 108 to 124: tarvo3_instantaneous_balances.cpp
  template <class Pass>
  void DynamicBalanceSites(Pass& p);  // 125 to 130: tarvo3_dynamic_balances.cpp
  template <class Pass>
  void HoldupSites(Pass& p);  // 131 to 141: tarvo3_holdups.cpp
  template <class Pass>
  void VesselVolumeSites(Pass& p);  // 142 to 150: tarvo3_vessel_volume.cpp
  template <class Pass>
  void EntrainmentSites(Pass& p);  // 151 to 160: tarvo3_entrainment.cpp
  template <class Pass>
  void HeatTransferSites(Pass& p);  // 161 to 195: tarvo3_heat_transfer.cpp
  template <class Pass>
  void HeatStreamSites(Pass& p);  // 196 to 205: tarvo3_heat_streams.cpp
  template <class Pass>
  void AttributeSites(Pass& p);  // 206 to 290: tarvo3_attributes.cpp
  // Its blocks and their shared patterns (tarvo3_attribute_section.h).
  template <class Pass>
  class AttributeSection;
  // MODE is compared with "Instantaneous" first, and with "Dynamic" only when it differs; a value
  // that is neither is neither mode.
  bool Instantaneous() const;
  bool Dynamic() const;
  // The flowsheet supports reverse flow and the vessel is pressure driven (PDRIVEN is read only
  // when GLOBALRFLOW holds): the feeds take their reverse-flow state from the vessel and the
  // pressure drop is the specified one.
  bool PressureDrivenReverseFlow() const;
};
