// The fire-load model's array size and assignment statements: the flowsheet globals it links,
// its options and credit switches (all off), factors, bounds and specifications.
#include "library/assigner.h"
#include "models/firecalcs/firecalcs.h"
#include "types/set_size.h"

void QV_FIRECALCS::DimensionArrays() { (*Y).SetDim(ComponentList()); }

void QV_FIRECALCS::Statements(int level, int context) {
  const qvlib::Assigner put(level, context);

  // Flowsheet globals.
  put(*BARM3_TO_GJ, 0.0001, 1);
  put(*C_TO_K, 273.15, 2);
  put(*DEL_PL, 0.0001, 3);
  put(*DEL_PU, 5.0, 4);
  put(*DEL_VL, -0.005, 5);
  put(*DEL_VU, -0.005, 6);
  put(*DELTA_T, 5.0, 7);
  // The exposed-area equations use this as the floor for AFIRE, which keeps the power laws' base
  // above zero; a vessel elevated no more than this counts as standing on the flame source's
  // level.
  put(*EPS, 1e-05, 8);
  put(*F_MAX, 1000000.0, 9);
  put(*G, 9.80665, 10);
  put(*GJ_TO_KJ, 1000000.0, 11);
  put(*GLOBALLIQHEAD, "No", 12);
  put(*GLOBALPDRIVEN, false, 13);
  put(*GLOBALRFLOW, false, 14);
  put(*HR_TO_S, 3600.0, 15);
  put(*KW_TO_GJ_HR, 0.0036, 16);
  put(*N_M2_TO_BAR, 1e-05, 17);
  put(*ONE, 1.0, 18);
  put(*P_MAX, 500.0, 19);
  put(*P_MIN, 1e-05, 20);
  put(*PI, 3.141593, 21);
  put(*STRAVAIL, QV_StrSetValue("Liquid\"Solid\"Vapor\""), 22);
  put(*T_MAX, 9726.85, 23);
  put(*T_MIN, -253.15, 24);
  put(*TAMB, 10.0, 25);
  put((*TAMB).SPEC(), QV_SPEC_FIXED, 26);
  put(*V_HEEL, -0.001, 27);
  put(*WATERID, "Water", 28);
  put(*ZERO, 0.0, 29);

  // The model's own members (it generates no index set to initialise around them).
  put(*MJ_TO_GJ, 0.001, 30);
  // This and the next copy DEL_VL, so statement 5 must come first; by default both become -0.005.
  put(*DEL_VL1, (*DEL_VL).v(), 31);
  put(*DEL_VL2, (*DEL_VL).v(), 32);
  put((*ISEXPORTEDSSMODEL).VALUE(), "No", 33);
  put((*PHASEVOLSPEC).VALUE(), "No", 34);
  put(*FRAC_MIN, 0.0001, 35);
  put((*INERT).VALUE(), "", 36);
  put((*CONVERGED).VALUE(), "No", 37);
  put(*NURID, 0, 38);
  put(*NRUTOT, 0, 39);
  // NRID is computed from NURID, and the ranges below from the counts, so the zeros above must be
  // assigned first.
  put(*NRID, KXValue((*NURID).v()), 40);
  put(*UREACTIONS, qv::RangeCounting(*NRUTOT), 41);
  put(*NRTYPE, qv::RangeCounting(*NRID), 42);
  put(*NURTYPE, qv::RangeCounting(*NURID), 43);
  put((*DISABLEREACS).VALUE(), "No", 44);
  // Read only when insulation credit is taken under API-521 or API-2000; at 1.0 that credit leaves
  // the heat load unreduced.
  put(*ENVFACTOR, 1.0, 45);
  put(*DRAINFACTOR, 1.0, 46);
  put(*FACTOR, 1.0, 47);
  put((*INSULCREDIT).VALUE(), "No", 48);
  put((*DRAINCREDIT).VALUE(), "No", 49);
  put((*WATERSPRAYCREDIT).VALUE(), "No", 50);
  put((*PORTABLETANK).VALUE(), "No", 51);
  put((*REFRIGERATEDTANK).VALUE(), "No", 52);
  put((*ORIENTATION).VALUE(), "Vertical", 53);
  put((*H_TYPE).VALUE(), "Elliptical", 54);
  // Below the 1.0821976 bar limit, so outside API-521 an unrefrigerated tank with over 260.128512
  // m2 exposed gets the constant load.
  put(*DESIGNP, 1.0, 55);
  put(*DISCHARGE_COEFFICIENT, 0.975, 56);
  put((*DISCHARGE_COEFFICIENT).SPEC(), QV_SPEC_FIXED, 57);
  put((*T).UPPER(), (*T_MAX).v(), 58);
  put((*T).LOWER(), (*T_MIN).v(), 59);
  put(*PAMB, 1.01325, 60);
  put((*PAMB).SPEC(), QV_SPEC_FIXED, 61);
  put(*ZC, 1, 62);
  qvlib::ForEachName(ComponentList().v(), [&](const char* i) {
    // With four components each share is 0.25, so the fractions sum to 1; an empty list skips the
    // body and its division.
    put(qvlib::ValueOf((*Y)(i)), 1.0 / SizeOfSet(ComponentList().v()), 63);
  });
}
