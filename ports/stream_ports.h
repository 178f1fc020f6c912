// The material ports of the main chain:
//   QV_GENERICPORT -> QV_MAINPORT -> QV_MOLEFRACTIONPORT -> QV_MATERIALPORT -> QV_MATERIALPORTR
//   QV_MATERIALPORT -> QV_MATERIALPORTREV, QV_MATERIALPORTR -> QV_MATERIALPORTRREV
// Every port follows the model frame: it registers its members at construction, sizes its
// arrays, assigns defaults and bounds, and has no equations. A port is always constructed with
// the construct flag set and no parent, so it registers its members with itself as owner.
#pragma once
#include "kelmoda/generic.h"
#include "library/model_frame.h"
#include "ports/reverse_flow.h"
#include "qormexp/global.h"
#include "types/arrays.h"
#include "types/types.h"

// Root of the material ports: adds flow, composition, temperature, pressure and enthalpy to the
// generic port. Only Z is sized and given a default at this level; bounds on T and F come from
// classes further down.
class QV_MAINPORT : public QV_ModelFrame<QV_MAINPORT, QV_GENERICPORT> {
  using Frame = QV_ModelFrame<QV_MAINPORT, QV_GENERICPORT>;
  // DimensionArrays and Statements are private, so the frame base needs friendship to reach them
  // in this class.
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Port MAINPORT\tV12";
  QV_MAINPORT(bool construct, QV_Container* parent);
  ~QV_MAINPORT() override;
  static constexpr const char* kClassName = "QV_MAINPORT";
  const char* ClassName() const override { return kClassName; }
  // Returns the object itself, so *port can be written for a port object as for a pointer to one.
  QV_MAINPORT& operator*() { return *this; }

  // The reverse-flow ports set its lower bound to -1e8, which lets the flow turn negative.
  QV_FLOW_MOL F;
  QV_ARRAY_S<QV_MOLEFRACTION, QV_MOLEFRACTION> Z;
  QV_TEMPERATURE T;
  QV_PRESSURE P;
  QV_ENTH_MOL H;

 protected:
  // Not private, because QV_MOLEFRACTIONPORT calls it by its qualified name from its own
  // Construct.
  void Construct();

 private:
  void DimensionArrays();
  void Statements(int level, int context);
};

// Adds the molar volume alone; with no array and no default of its own it declares neither
// DimensionArrays nor Statements.
class QV_MOLEFRACTIONPORT : public QV_ModelFrame<QV_MOLEFRACTIONPORT, QV_MAINPORT> {
  using Frame = QV_ModelFrame<QV_MOLEFRACTIONPORT, QV_MAINPORT>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Port MOLEFRACTIONPORT\tV12";
  QV_MOLEFRACTIONPORT(bool construct, QV_Container* parent);
  ~QV_MOLEFRACTIONPORT() override;
  static constexpr const char* kClassName = "QV_MOLEFRACTIONPORT";
  const char* ClassName() const override { return kClassName; }
  QV_MOLEFRACTIONPORT& operator*() { return *this; }

  QV_VOL_MOL V;

 protected:
  void Construct();
};

class QV_MATERIALPORT : public QV_ModelFrame<QV_MATERIALPORT, QV_MOLEFRACTIONPORT> {
  using Frame = QV_ModelFrame<QV_MATERIALPORT, QV_MOLEFRACTIONPORT>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Port MATERIALPORT\tV12";
  QV_MATERIALPORT(bool construct, QV_Container* parent);
  ~QV_MATERIALPORT() override;
  static constexpr const char* kClassName = "QV_MATERIALPORT";
  const char* ClassName() const override { return kClassName; }
  QV_MATERIALPORT& operator*() { return *this; }

  // Links to flowsheet globals: code gets the object through qvports::Linked and must allow for
  // null. TREV and the temperatures of the solid substreams take their bounds from the same two
  // limits.
  QV_Global<QV_REALPARAMETER> T_MAX;
  QV_Global<QV_REALPARAMETER> T_MIN;
  QV_FRACTION AV;

 protected:
  void Construct();

 private:
  void Statements(int level, int context);
};

// The polymer ports and, through them, QV_CVPORT derive from this class, so a change to SLIP or
// its default concerns them too.
class QV_MATERIALPORTR : public QV_ModelFrame<QV_MATERIALPORTR, QV_MATERIALPORT> {
  using Frame = QV_ModelFrame<QV_MATERIALPORTR, QV_MATERIALPORT>;
  friend Frame;

 public:
  static constexpr const char* kTypeKey = "Port MATERIALPORTR\tV12";
  QV_MATERIALPORTR(bool construct, QV_Container* parent);
  ~QV_MATERIALPORTR() override;
  static constexpr const char* kClassName = "QV_MATERIALPORTR";
  const char* ClassName() const override { return kClassName; }
  QV_MATERIALPORTR& operator*() { return *this; }

  QV_NOTYPE SLIP;

 protected:
  void Construct();

 private:
  void Statements(int level, int context);
};

// Passes itself and its base to the template, which supplies the reverse-flow members with their
// registration, sizing and statements.
class QV_MATERIALPORTREV : public QV_ReverseFlowPort<QV_MATERIALPORTREV, QV_MATERIALPORT> {
 public:
  static constexpr const char* kTypeKey = "Port MATERIALPORTREV\tV12";
  QV_MATERIALPORTREV(bool construct, QV_Container* parent);
  ~QV_MATERIALPORTREV() override;
  static constexpr const char* kClassName = "QV_MATERIALPORTREV";
  const char* ClassName() const override { return kClassName; }
  QV_MATERIALPORTREV& operator*() { return *this; }
};

// Differs from QV_MATERIALPORTREV in its base, which brings in SLIP.
class QV_MATERIALPORTRREV : public QV_ReverseFlowPort<QV_MATERIALPORTRREV, QV_MATERIALPORTR> {
 public:
  static constexpr const char* kTypeKey = "Port MATERIALPORTRREV\tV12";
  QV_MATERIALPORTRREV(bool construct, QV_Container* parent);
  ~QV_MATERIALPORTRREV() override;
  static constexpr const char* kClassName = "QV_MATERIALPORTRREV";
  const char* ClassName() const override { return kClassName; }
  QV_MATERIALPORTRREV& operator*() { return *this; }
};
