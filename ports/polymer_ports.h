// The polymer material ports: QV_MATERIALPORTR -> QV_MATERIALPORTRP -> QV_MATERIALPORTRPREV. They
// carry, beside the material stream, the attributes of polymer (POL...) and catalyst (CAT...)
// components: scalar ones by attribute name, the others by segment, by site number or by both,
// then by attribute name. The sets and attribute values come from outside the port.
#pragma once
#include "ports/reverse_flow.h"
#include "ports/stream_ports.h"

class QV_MATERIALPORTRP : public QV_ModelFrame<QV_MATERIALPORTRP, QV_MATERIALPORTR> {
  using Frame = QV_ModelFrame<QV_MATERIALPORTRP, QV_MATERIALPORTR>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Port MATERIALPORTRP\tV12";
  QV_MATERIALPORTRP(bool construct, QV_Container* parent);
  ~QV_MATERIALPORTRP() override;
  static constexpr const char* kClassName = "QV_MATERIALPORTRP";
  const char* ClassName() const override { return kClassName; }
  QV_MATERIALPORTRP& operator*() { return *this; }

  QV_STRINGSET SEGMENTS{true};
  QV_INTEGERSET SITES;
  QV_STRINGSET ATTS{true};
  QV_STRINGSET SEGATTS{true};
  QV_STRINGSET SITEATTS{true};
  QV_STRINGSET SITESEGATTS{true};
  QV_STRINGSET CATATTS{true};
  QV_STRINGSET CATSITEATTS{true};
  QV_ARRAY_S<QV_POLATTRIBUTES, QV_POLATTRIBUTES> POLSCALAR;
  QV_ARRAY_SS<QV_POLATTRIBUTES, QV_POLATTRIBUTES> POLSEG;
  QV_ARRAY_IS<QV_POLATTRIBUTES, QV_POLATTRIBUTES> POLSITE;
  QV_ARRAY_SIS<QV_POLATTRIBUTES, QV_POLATTRIBUTES> POLSITESEG;
  QV_ARRAY_S<QV_POLATTRIBUTES, QV_POLATTRIBUTES> CATSCALAR;
  QV_ARRAY_IS<QV_POLATTRIBUTES, QV_POLATTRIBUTES> CATSITE;
  QV_INTEGERSET RSET;
  QV_ARRAY_I<QV_POS_LARGE, QV_POS_LARGE> W;

 protected:
  void Construct();

 private:
  void DimensionArrays();
  void Statements(int level, int context);
};

class QV_MATERIALPORTRPREV : public QV_ReverseFlowPort<QV_MATERIALPORTRPREV, QV_MATERIALPORTRP> {
 public:
  static constexpr const char* kTypeKey = "Port MATERIALPORTRPREV\tV12";
  QV_MATERIALPORTRPREV(bool construct, QV_Container* parent);
  ~QV_MATERIALPORTRPREV() override;
  static constexpr const char* kClassName = "QV_MATERIALPORTRPREV";
  const char* ClassName() const override { return kClassName; }
  QV_MATERIALPORTRPREV& operator*() { return *this; }
};
