// Group +7: how much of the vessel's wetted wall a pool fire reaches. The fire zone is the height
// above the flame source that the standard counts: 7.62 m (25 ft) under API-521, 9.144 m (30 ft)
// for a standing vessel under the other standards, which count a lying vessel's wetted wall at
// three quarters instead. FIRELEVEL is the liquid height inside the zone, AWETTED the wall it
// wets (the wetted-area routine), AFIRE the part of that wall the fire load counts. Whatever the
// runtime conditions decide, the group fills three rows.
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/firecalcs/firecalcs.h"
#include "procedures/procedure_classes.h"

namespace {
constexpr int kGroup = 7;
}  // namespace

// The sites of a standing vessel for one fire zone; the two zones differ only in their height and
// in the names and call sites of their sites.
struct QV_FIRECALCS::VerticalZone {
  // One way the liquid lies in the zone: its height, the wetted wall, and the exposed area. A
  // vessel standing on the flame source's level (condition onGround) does not expose its dished
  // bottom head: elliptical names the row for an elliptical head, otherHead the row for a
  // hemispherical one; area names the row that counts the whole wetted wall.
  struct Liquid {
    const char* level;
    const char* wetted;
    int callSite;
    const char* onGround;
    const char* elliptical;
    const char* otherHead;
    const char* area;
  };
  double height;  // m above the flame source
  // The vessel above the zone: nothing of it is exposed.
  const char* above;
  const char* aboveArea;
  const char* aboveLevel;
  const char* aboveWetted;
  int aboveCallSite;
  const char* liquidInZone;  // the liquid's surface within the zone
  Liquid inZone;
  Liquid pastZone;  // the liquid reaching above the zone: the zone's top bounds the height
};

// AWETTED from the routine: the wall wetted below FIRELEVEL.
template <class Pass>
void QV_FIRECALCS::WettedAreaCall(Pass& p, const char* name, int callSite) {
  p.template Procedure<QVProc_PWETAREAVES>(name, kGroup, callSite, [this](qvlib::ProcedureArguments& a) {
    a.BindVariable(FIRELEVEL);
    a.BindVariable(L_TANK);
    a.BindVariable(D_TANK);
    a.BindVariable(ORIENTATION);
    a.BindVariable(H_TYPE);
    a.BindVariable(AWETTED);
  });
}

// A lying vessel under API-521. Its whole height is D_TANK: when it lies within the zone all its
// liquid counts; when it reaches above the zone the liquid counts up to the zone's top, and never
// more than there is.
template <class Pass>
void QV_FIRECALCS::HorizontalZoneSites(Pass& p) {
  using namespace qvlib::eq;
  p.If(
      "QV_If3", ELEVATION > 7.62,
      [&] {
        p.Equation("QV_Eqn1", kGroup, FIRELEVEL - EPS);
        WettedAreaCall(p, "QV_Eqn2", 379103002);
        p.Equation("QV_Eqn3", kGroup, AFIRE - EPS);
      },
      [&] {
        p.If(
            "QV_If4", (ELEVATION + D_TANK) <= 7.62,
            [&] {
              p.Equation("QV_Eqn4", kGroup, FIRELEVEL - max(EPS, LEVEL));
              WettedAreaCall(p, "QV_Eqn5", 379103005);
              p.Equation("QV_Eqn6", kGroup, AFIRE - max(EPS, AWETTED));
            },
            [&] {
              p.Equation("QV_Eqn7", kGroup, FIRELEVEL - max(EPS, min(LEVEL, (7.62 - ELEVATION))));
              WettedAreaCall(p, "QV_Eqn8", 379103008);
              p.Equation("QV_Eqn9", kGroup, AFIRE - max(EPS, AWETTED));
            });
      });
}

template <class Pass>
void QV_FIRECALCS::VerticalZoneSites(Pass& p, const VerticalZone& z) {
  using namespace qvlib::eq;
  // The liquid's height in the zone (the residual that states it), the wall it wets, and the
  // exposed area: the wetted wall, less the bottom head's area (0.3450432495 pi D^2 for an
  // elliptical 2:1 head, 0.5 pi D^2 for a hemisphere) when the vessel stands on the flame source's
  // level on a dished head.
  auto liquidSites = [&](const VerticalZone::Liquid& l, auto&& level) {
    p.Equation(l.level, kGroup, level);
    WettedAreaCall(p, l.wetted, l.callSite);
    p.If(
        l.onGround, (ELEVATION <= EPS) && ("Flat" != H_TYPE),
        [&] {
          const bool elliptical = qvlib::Is(H_TYPE, "Elliptical");
          const double headArea = elliptical ? 0.3450432495 : 0.5;
          p.Equation(elliptical ? l.elliptical : l.otherHead, kGroup,
                     AFIRE - max(EPS, (AWETTED - (headArea * ((PI * D_TANK) * D_TANK)))));
        },
        [&] { p.Equation(l.area, kGroup, AFIRE - max(EPS, AWETTED)); });
  };
  p.If(
      z.above, ELEVATION > z.height,
      [&] {
        p.Equation(z.aboveArea, kGroup, AFIRE - EPS);
        p.Equation(z.aboveLevel, kGroup, FIRELEVEL - EPS);
        WettedAreaCall(p, z.aboveWetted, z.aboveCallSite);
      },
      [&] {
        p.If(
            z.liquidInZone, (ELEVATION + LEVEL) <= z.height,
            [&] { liquidSites(z.inZone, FIRELEVEL - max(EPS, LEVEL)); },
            [&] { liquidSites(z.pastZone, FIRELEVEL - max(EPS, (z.height - ELEVATION))); });
      });
}

template <class Pass>
void QV_FIRECALCS::ExposedAreaSites(Pass& p) {
  using namespace qvlib::eq;
  static const VerticalZone kApi521Zone{
      7.62,
      "QV_If6", "QV_Eqn13", "QV_Eqn14", "QV_Eqn15", 379103015,
      "QV_If7",
      {"QV_Eqn16", "QV_Eqn17", 379103017, "QV_If8", "QV_Eqn18", "QV_Eqn19", "QV_Eqn20"},
      {"QV_Eqn21", "QV_Eqn22", 379103022, "QV_If10", "QV_Eqn23", "QV_Eqn24", "QV_Eqn25"},
  };
  static const VerticalZone kOtherStandardsZone{
      9.144,
      "QV_If12", "QV_Eqn26", "QV_Eqn27", "QV_Eqn28", 379103028,
      "QV_If13",
      {"QV_Eqn29", "QV_Eqn30", 379103030, "QV_If14", "QV_Eqn31", "QV_Eqn32", "QV_Eqn33"},
      {"QV_Eqn34", "QV_Eqn35", 379103035, "QV_If16", "QV_Eqn36", "QV_Eqn37", "QV_Eqn38"},
  };
  const bool api521 = qvlib::Is(FIRESTANDARD, "API-521");
  if (!qvlib::Is(ORIENTATION, "Horizontal")) {
    VerticalZoneSites(p, api521 ? kApi521Zone : kOtherStandardsZone);
  } else if (api521) {
    HorizontalZoneSites(p);
  } else {
    p.Equation("QV_Eqn10", kGroup, FIRELEVEL - LEVEL);
    WettedAreaCall(p, "QV_Eqn11", 379103011);
    p.Equation("QV_Eqn12", kGroup, AFIRE - max(EPS, (0.75 * AWETTED)));
  }
}

template void QV_FIRECALCS::ExposedAreaSites(qvlib::StructurePass&);
template void QV_FIRECALCS::ExposedAreaSites(qvlib::ExpressionPass&);
