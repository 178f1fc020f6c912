// Group +8: the credit factor and the fire heat load HEATLOAD (GJ/hr) from the exposed area AFIRE
// (m2) by the fire standard. The laws are stated in Btu/h of the area in ft2 (10.763910416709722
// ft2 to the m2) and carried here in GJ/hr, 1.0550558e-06 GJ/hr to the Btu/h:
//   API-521:           21 000 F A^0.82 with drainage credit, 34 500 F A^0.82 without;
//   API-2000, NFPA-30: 20 000 F A up to 200 ft2, 199 300 F A^0.566 up to 1000 ft2,
//                      963 400 F A^0.338 up to 2800 ft2, and above that 21 000 F A^0.82 for a
//                      refrigerated tank or a design pressure above 1 psig (1.0821976 bar), else
//                      the constant 963 400 F 2800^0.338.
// Each bound belongs to the lower law.
#include "library/equation_pass.h"
#include "library/option_test.h"
#include "models/firecalcs/firecalcs.h"

namespace {
constexpr int kGroup = 8;

bool Yes(const QV_VarParam& credit) { return qvlib::Is(credit, "Yes"); }

// The heat load by a power law of the exposed area in ft2: c FACTOR (10.763910416709722 AFIRE)^e.
auto PowerLaw(QV_FIRECALCS& m, double c, double e) {
  using namespace qvlib::eq;
  return m.HEATLOAD - (c * (m.FACTOR * pow((10.763910416709722 * m.AFIRE), e)));
}
}  // namespace

template <class Pass>
void QV_FIRECALCS::HeatLoadByAreaSites(Pass& p) {
  using namespace qvlib::eq;
  p.If(
      "QV_If29", AFIRE <= 18.580608,
      [&] { p.Equation("QV_Eqn53", kGroup, HEATLOAD - (0.2271305223166002 * (FACTOR * AFIRE))); },
      [&] {
        p.If(
            "QV_If30", AFIRE <= 92.90304,
            [&] {
              p.Equation("QV_Eqn54", kGroup, PowerLaw(*this, 0.21027262094000002, 0.566));
            },
            [&] {
              p.If(
                  "QV_If31", AFIRE <= 260.128512,
                  [&] {
                    p.Equation("QV_Eqn55", kGroup, PowerLaw(*this, 1.01644075772, 0.338));
                  },
                  [&] {
                    p.If(
                        "QV_If32",
                        ("Yes" == REFRIGERATEDTANK) || (("No" == REFRIGERATEDTANK) && (DESIGNP > 1.0821976)),
                        [&] {
                          p.Equation("QV_Eqn56", kGroup, PowerLaw(*this, 0.0221561718, 0.82));
                        },
                        [&] {
                          p.Equation("QV_Eqn57", kGroup, HEATLOAD - (1.01644075772 * (FACTOR * pow(lit(2800), 0.338))));
                        });
                  });
            });
      });
}

template <class Pass>
void QV_FIRECALCS::HeatLoadSites(Pass& p) {
  using namespace qvlib::eq;
  if (qvlib::Is(FIRESTANDARD, "API-521")) {
    if (Yes(INSULCREDIT))
      p.Equation("QV_Eqn39", kGroup, FACTOR - ENVFACTOR);
    else
      p.Equation("QV_Eqn40", kGroup, -1.0 + FACTOR);
    if (Yes(DRAINCREDIT))
      p.Equation("QV_Eqn41", kGroup, PowerLaw(*this, 0.0221561718, 0.82));
    else
      p.Equation("QV_Eqn42", kGroup, PowerLaw(*this, 0.0363994251, 0.82));
    return;
  }
  if (qvlib::Is(FIRESTANDARD, "API-2000")) {
    if (Yes(DRAINCREDIT))
      p.Equation("QV_Eqn43", kGroup, -0.5 + DRAINFACTOR);
    else
      p.Equation("QV_Eqn44", kGroup, -1.0 + DRAINFACTOR);
    if (Yes(INSULCREDIT))
      p.Equation("QV_Eqn45", kGroup, FACTOR - (ENVFACTOR * DRAINFACTOR));
    else
      p.Equation("QV_Eqn46", kGroup, FACTOR - DRAINFACTOR);
  } else if (Yes(PORTABLETANK)) {  // NFPA-30, and any other standard
    p.Equation("QV_Eqn47", kGroup, -1.0 + FACTOR);
  } else if (Yes(DRAINCREDIT) && Yes(WATERSPRAYCREDIT) && Yes(INSULCREDIT)) {
    p.Equation("QV_Eqn48", kGroup, -0.15 + FACTOR);
  } else if (Yes(DRAINCREDIT) && Yes(WATERSPRAYCREDIT)) {
    p.Equation("QV_Eqn49", kGroup, -0.3 + FACTOR);
  } else {
    // Drainage alone earns its credit only on a tank of more than 200 ft2.
    p.If(
        "QV_If27", ("Yes" == DRAINCREDIT) && (AFIRE > 18.580608),
        [&] { p.Equation("QV_Eqn50", kGroup, -0.5 + FACTOR); },
        [&] {
          if (Yes(INSULCREDIT))
            p.Equation("QV_Eqn51", kGroup, -0.3 + FACTOR);
          else
            p.Equation("QV_Eqn52", kGroup, -1.0 + FACTOR);
        });
  }
  HeatLoadByAreaSites(p);
}

template void QV_FIRECALCS::HeatLoadSites(qvlib::StructurePass&);
template void QV_FIRECALCS::HeatLoadSites(qvlib::ExpressionPass&);
