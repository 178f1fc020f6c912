// The property-flash model's array sizes and assignment statements: the flowsheet globals it
// links, its options (most of them following their globals), the key components, bounds,
// initial compositions and the fixed efficiencies and residuals.
#include "library/assigner.h"
#include "models/props_tarvo3/props_tarvo3.h"
#include "types/set_size.h"

void QV_PROPS_TARVO3::DimensionArrays() {
  (*KEYCOMPSA).SetDim(QV_KEYCOMPSA_SET1);
  (*X1).SetDim(ComponentList());
  (*X2).SetDim(ComponentList());
  (*Y).SetDim(ComponentList());
  (*Z).SetDim(ComponentList());
  (*EFF1).SetDim(ComponentList());
  (*EFF2).SetDim(ComponentList());
  (*YIN).SetDim(ComponentList());
  (*RESID).SetDim(ComponentList());
  (*K1).SetDim(ComponentList());
  (*K2).SetDim(ComponentList());
  (*SFLOWC).SetDim(SEGMENTS);
}

void QV_PROPS_TARVO3::InitialiseKeyComponentIndexSet(const qvlib::Assigner& put, int pass) {
  InitialiseInternalIndexSet(QV_KEYCOMPSA_SET1, QV_Value(KeyComponentSet(), put.context(), put.level(), 10), pass);
}

void QV_PROPS_TARVO3::Statements(int level, int context) {
  const qvlib::Assigner put(level, context);

  // Flowsheet globals.
  put(*GLOBALFLASHBASIS, "Equation", 1);
  put(*GLOBALFLASHSMOOTHTOL, 1e-06, 2);
  put(*GLOBALLLSTABILITYCHECK, "On", 3);
  put(*GLOBALPROPDAMPING, "Off", 4);
  put(*GLOBALPROPMODE, "Rigorous", 5);
  put(*P_MAX, 500.0, 6);
  put(*P_MIN, 1e-05, 7);
  put(*T_MAX, 9726.85, 8);
  put(*T_MIN, -253.15, 9);

  // The model's own members, with the key-component index set initialised before them from the
  // key components held on entry, and after them from those they leave.
  InitialiseKeyComponentIndexSet(put, 0);
  put(*PROPMODE, (*GLOBALPROPMODE).v(), 11);
  put(*EFFTYPE, "Vaporization", 12);
  put(*FLASHBASIS, (*GLOBALFLASHBASIS).v(), 13);
  put(*RIGOR, "FULL", 14);
  put(*PROPDAMPING, (*GLOBALPROPDAMPING).v(), 15);
  put(*FLASHSMOOTHTOL, (*GLOBALFLASHSMOOTHTOL).v(), 16);
  put(*LLSTABILITYCHECK, (*GLOBALLLSTABILITYCHECK).v(), 17);
  put(*KEYCOMPS, QV_SetValue(), 18);
  qvlib::ForEachName((*KEYCOMPS).v(), [&](const char* k) { put(qvlib::ValueOf((*KEYCOMPSA)(k)), k, 19); });
  put(*VALIDPHASES, "Vapor-Liquid-Liquid", 20);
  put((*T).LOWER(), (*T_MIN).v(), 21);
  put((*T).UPPER(), (*T_MAX).v(), 22);
  put((*P).LOWER(), (*P_MIN).v(), 23);
  put((*P).UPPER(), (*P_MAX).v(), 24);
  // An equal share of each component, the components counted anew for every element.
  const auto share = [this] { return 1.0 / SizeOfSet(ComponentList().v()); };
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::ValueOf((*X1)(i)), share(), 25); });
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::ValueOf((*X2)(i)), share(), 26); });
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::ValueOf((*Y)(i)), share(), 27); });
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::ValueOf((*Z)(i)), share(), 28); });
  put((*VFR).LOWER(), -1, 29);
  put((*VFR).UPPER(), 1001, 30);
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::SpecOf((*EFF1)(i)), QV_SPEC_FIXED, 31); });
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::ValueOf((*EFF1)(i)), 1.0, 32); });
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::SpecOf((*EFF2)(i)), QV_SPEC_FIXED, 33); });
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::ValueOf((*EFF2)(i)), 1.0, 34); });
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::SpecOf((*RESID)(i)), QV_SPEC_FIXED, 35); });
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) { put(qvlib::ValueOf((*RESID)(i)), 0.0, 36); });
  put(*POLYMERPROP, "No", 37);
  if ((*POLYMERPROP).fv().CompareCI("Yes") == 0) put(*PROPMODE, "Rigorous", 38);
  InitialiseKeyComponentIndexSet(put, 1);
}
