// The reverse-flow members that QV_MATERIALPORTREV, QV_MATERIALPORTRREV and QV_MATERIALPORTRPREV
// add to their bases, written once: the fraction, temperature, enthalpy and composition of a flow
// that runs backwards, bounded like the forward stream, and a molar flow that may turn negative.
// Base is a material port (it holds F, T_MAX, T_MIN and the component list).
#pragma once
#include "library/assigner.h"
#include "library/model_frame.h"
#include "ports/port_statements.h"
#include "types/arrays.h"
#include "types/set_size.h"
#include "types/types.h"

template <class Self, class Base>
class QV_ReverseFlowPort : public QV_ModelFrame<Self, Base> {
  using Frame = QV_ModelFrame<Self, Base>;
  friend Frame;

 public:
  QV_ReverseFlowPort(bool construct, QV_Container* parent) : Frame(construct, parent) {}
  ~QV_ReverseFlowPort() override = default;

  QV_FRACTION AVREV;
  QV_TEMPERATURE TREV;
  QV_ENTH_MOL HREV;
  QV_ARRAY_S<QV_MOLEFRACTION, QV_MOLEFRACTION> ZREV;

 protected:
  void Construct() {
    Base::Construct();
    qvports::RegisterMembers(this->RegistrationOwner(), {
        {&AVREV, "AVREV", nullptr},
        {&TREV, "TREV", nullptr},
        {&HREV, "HREV", nullptr},
        {&ZREV, "ZREV", nullptr},
    });
  }

 private:
  void DimensionArrays() { ZREV.SetDim(this->ComponentList()); }

  void Statements(int level, int context) {
    const qvlib::Assigner assign(level, context);
    assign(AVREV, 1.0, 1);
    if (QV_REALPARAMETER* tMax = qvports::Linked(this->T_MAX)) assign(&TREV.UPPER(), tMax->v(), 2);
    if (QV_REALPARAMETER* tMin = qvports::Linked(this->T_MIN)) assign(&TREV.LOWER(), tMin->v(), 3);
    // Read once for all the components, as Z's statement reads it (ports/stream_ports.cpp).
    const KXValue& components = this->ComponentList().v();
    const int n = SizeOfSet(components);
    qvlib::ForEachName(components, [&](const char* i) { assign(qvlib::ValueOf(ZREV(i)), 1.0 / n, 4); });
    assign(&this->F.LOWER(), -1e8, 5);
  }
};
