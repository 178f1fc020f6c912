// The solid-substream port: the feed port of the inlet mixer. Besides the mixed stream with
// polymer attributes and reverse flow it carries two kinds of solid substream: NC (mass basis,
// with the PROXANAL, ULTANAL, SULFANAL and GENANAL attribute arrays) and CI (molar basis, with the
// CAUSR1 to CAUSRE attribute arrays). Per substream: a temperature, a flow, a composition, a
// specific volume, an enthalpy and particle-size distribution weight fractions over generated
// interval sets. Attribute names and the components of each attribute array are flowsheet globals.
#pragma once
#include "ports/polymer_ports.h"

class QV_CVPORT : public QV_ModelFrame<QV_CVPORT, QV_MATERIALPORTRPREV> {
  using Frame = QV_ModelFrame<QV_CVPORT, QV_MATERIALPORTRPREV>;
  friend Frame;
  template <class T>
  using Attributes = QV_ARRAY_ISS<T, T>;

 public:
  static constexpr const char* kTypeKey = "Port CVPORT\tV12";
  QV_CVPORT(bool construct, QV_Container* parent);
  ~QV_CVPORT() override;
  static constexpr const char* kClassName = "QV_CVPORT";
  const char* ClassName() const override { return kClassName; }
  QV_CVPORT& operator*() { return *this; }

  QV_Global<QV_STRINGSET> CAUSR1COMPS;
  QV_Global<QV_STRINGSET> CAUSR2COMPS;
  QV_Global<QV_STRINGSET> CAUSR3COMPS;
  QV_Global<QV_STRINGSET> CAUSR4COMPS;
  QV_Global<QV_STRINGSET> CAUSR5COMPS;
  QV_Global<QV_STRINGSET> CAUSRACOMPS;
  QV_Global<QV_STRINGSET> CAUSRATTS;
  QV_Global<QV_STRINGSET> CAUSRBCOMPS;
  QV_Global<QV_STRINGSET> CAUSRCCOMPS;
  QV_Global<QV_STRINGSET> CAUSRDCOMPS;
  QV_Global<QV_STRINGSET> CAUSRECOMPS;
  QV_Global<QV_STRINGSET> GENANALATTS;
  QV_Global<QV_STRINGSET> GENANALCOMPS;
  QV_Global<QV_INTEGERPARAMETER> NINTERVALSCI;
  QV_Global<QV_INTEGERPARAMETER> NINTERVALSNC;
  QV_Global<QV_STRINGSET> PROXANALATTS;
  QV_Global<QV_STRINGSET> PROXANALCOMPS;
  QV_Global<QV_STRINGSET> SULFANALATTS;
  QV_Global<QV_STRINGSET> SULFANALCOMPS;
  QV_Global<QV_STRINGSET> ULTANALATTS;
  QV_Global<QV_STRINGSET> ULTANALCOMPS;

  QV_COMPONENTLISTNAME NCSOLIDS;
  QV_COMPONENTLISTNAME CISOLIDS;
  QV_INTEGERSET NCSOLID;
  QV_INTEGERSET CISOLID;
  QV_INTEGERPARAMETER PSDCI{true};
  QV_INTEGERPARAMETER PSDNC{true};
  QV_ARRAY_I<QV_TEMPERATURE, QV_TEMPERATURE> T_NC;
  QV_ARRAY_I<QV_FLOW_MASS, QV_FLOW_MASS> FM_NC;
  QV_ARRAY_IS<QV_MASSFRACTION, QV_MASSFRACTION> ZM_NC;
  QV_ARRAY_I<QV_VOL_MASS, QV_VOL_MASS> VM_NC;
  QV_ARRAY_I<QV_ENTH_MASS, QV_ENTH_MASS> HM_NC;
  QV_ARRAY_II<QV_MASSFRACTION, QV_MASSFRACTION> PSD_NC;
  QV_INTEGERSET QV_PSD_NC_SET2;
  Attributes<QV_COMPONENTATTRIBUTE> PROXANAL;
  Attributes<QV_COMPONENTATTRIBUTE> ULTANAL;
  Attributes<QV_COMPONENTATTRIBUTE> SULFANAL;
  Attributes<QV_COMPONENTATTRIBUTE> GENANAL;
  QV_ARRAY_I<QV_TEMPERATURE, QV_TEMPERATURE> T_CI;
  QV_ARRAY_I<QV_FLOW_MOL, QV_FLOW_MOL> F_CI;
  QV_ARRAY_IS<QV_MOLEFRACTION, QV_MOLEFRACTION> Z_CI;
  QV_ARRAY_I<QV_VOL_MOL, QV_VOL_MOL> V_CI;
  QV_ARRAY_I<QV_ENTH_MOL, QV_ENTH_MOL> H_CI;
  QV_ARRAY_II<QV_MASSFRACTION, QV_MASSFRACTION> PSD_CI;
  QV_INTEGERSET QV_PSD_CI_SET2;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSR1;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSR2;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSR3;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSR4;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSR5;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSRA;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSRB;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSRC;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSRD;
  Attributes<QV_COMPONENTATTRIBUTE> CAUSRE;

 protected:
  void Construct();

 private:
  // One kind of solid substream, as the statements walk it.
  struct Substreams {
    QV_INTEGERSET& numbers;
    QV_COMPONENTLISTNAME& components;
    QV_INTEGERPARAMETER& psd;
    QV_Global<QV_INTEGERPARAMETER>& intervals;
    QV_INTEGERSET& intervalSet;
    QV_ARRAY_I<QV_TEMPERATURE, QV_TEMPERATURE>& temperatures;
    QV_BASE_IS& composition;
    QV_ARRAY_II<QV_MASSFRACTION, QV_MASSFRACTION>& psdFractions;
  };
  Substreams NC();
  Substreams CI();

  void DimensionArrays();
  void Statements(int level, int context);
  void IntervalStatement(const qvlib::Assigner& assign, Substreams s, int k);
  void SubstreamStatements(const qvlib::Assigner& assign, Substreams s, int k);
};
