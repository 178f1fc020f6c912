// The dynamic vessel's material and energy balances, all in group +67: the total holdup, the
// accumulation of each component and of the internal energy against what the ports carry, and the
// split of each component's holdup over the three phases.
//
// With reverse flow (the flowsheet supports it and the vessel is pressure driven) each port's flow
// is split by its sign: max(0, F) carries the stream's forward values (Z, H), min(0, F) those of
// the fluid flowing back (ZREV, HREV). Otherwise every stream flows its own way, the feeds enter
// through the mixer's mean values and the relief flows leave with the vapour's.
#include "library/equation_pass.h"
#include "models/tarvo3/tarvo3.h"

namespace {

constexpr int kGroup = 67;

// What a balance carries through a port, read from a port that may be missing (a connection).
// A component's balance carries its mole fractions.
struct ComponentCarried {
  const char* i;
  template <class Port>
  auto Forward(const qvlib::Found<Port>& port) const { return qvlib::Member(port, &QV_MAINPORT::Z, i); }
  template <class Port>
  auto Reverse(const qvlib::Found<Port>& port) const { return qvlib::Member(port, &Port::ZREV, i); }
};

// The energy balance carries the molar enthalpies.
struct EnergyCarried {
  template <class Port>
  auto Forward(const qvlib::Found<Port>& port) const { return qvlib::Member(port, &QV_MAINPORT::H); }
  template <class Port>
  auto Reverse(const qvlib::Found<Port>& port) const { return qvlib::Member(port, &Port::HREV); }
};

// One of the vessel's own ports, as the connections are found.
template <class Port>
qvlib::Found<Port> Own(Port& port) { return {&port, qvlib::Lookup(&port)}; }

}  // namespace

template <class Pass>
void QV_TARVO3::DynamicBalanceSites(Pass& p) {
  using namespace qvlib::eq;
  if (!Dynamic()) return;
  const auto vapour = Own(*OUT_V);
  const auto liquid1 = Own(*OUT_L1);
  const auto liquid2 = Own(*OUT_L2);
  auto relief = [this](const char* r) { return (*OUT_RELIEF).CONNECTION(r); };
  auto feed = [this](const char* c) { return (*IN_F).CONNECTION(c); };
  auto F = [](const auto& port) { return qvlib::Member(port, &QV_MAINPORT::F); };
  // GLOBALRFLOW first, PDRIVEN only when it holds; an unlinked global reads as false.
  auto reverseFlow = [this] { return GLOBALRFLOW.GlobalLink() && (*GLOBALRFLOW).v() && PDRIVEN.v(); };
  // Per hour from per model time unit.
  auto perHour = [this](auto&& derivative) { return derivative * (3600 / TIMESCALER); };

  // With reverse flow: accumulation plus what leaves through the outlets, the relief connections,
  // the overflows and the vent, less what the feeds bring (feedSide adds the heat input to the
  // forward feed sum).
  auto splitBalance = [&](const auto& carried, auto&& accumulation, auto&& feedSide) {
    // Forward flow carries the forward values, backward flow the reverse ones.
    auto split = [&](const auto& port) {
      return (max(0, F(port)) * carried.Forward(port)) + (min(0, F(port)) * carried.Reverse(port));
    };
    auto forwardOf = [=](auto connection) {
      return [=](const char* name) { return max(0, F(connection(name))) * carried.Forward(connection(name)); };
    };
    auto reverseOf = [=](auto connection) {
      return [=](const char* name) { return min(0, F(connection(name))) * carried.Reverse(connection(name)); };
    };
    const QV_STRINGSET& reliefs = (*OUT_RELIEF).ConnectionSet();
    const QV_STRINGSET& feeds = (*IN_F).ConnectionSet();
    return split(liquid1) +
           (split(liquid2) +
            ((sum(reliefs, forwardOf(relief)) + sum(reliefs, reverseOf(relief))) +
             (((FL1_OVER * carried.Forward(liquid1)) + (FL2_OVER * carried.Forward(liquid2))) +
              (((FV_VENT * carried.Forward(vapour)) + perHour(accumulation)) +
               ((min(0, F(vapour)) * carried.Reverse(vapour)) +
                ((max(0, F(vapour)) * carried.Forward(vapour)) -
                 (feedSide(sum(feeds, forwardOf(feed))) + sum(feeds, reverseOf(feed)))))))));
  };
  // Without reverse flow: the second liquid with its overflow, the relief flows with the vessel's
  // phase value, the accumulation, the first liquid with its overflow and the vapour with the
  // vent, less the inflow.
  auto plainBalance = [&](const auto& carried, auto&& accumulation, auto&& inRelief, auto&& inflow) {
    return (((liquid2->F + FL2_OVER) * carried.Forward(liquid2)) +
            (sum((*OUT_RELIEF).ConnectionSet(), [=](const char* r) { return F(relief(r)); }) * inRelief)) +
           (perHour(accumulation) +
            (((liquid1->F + FL1_OVER) * carried.Forward(liquid1)) +
             (((vapour->F + FV_VENT) * carried.Forward(vapour)) - inflow)));
  };

  p.Equation("QV_Eqn125", kGroup, M - sum(ComponentList(), [this](const char* i) { return MC(i); }));
  if (reverseFlow()) {
    for (const char* i : Each(ComponentList()))
      p.Equation("QV_Eqn126", kGroup, splitBalance(ComponentCarried{i}, der(MC(i)), [](auto&& in) { return in; }));
  } else {
    for (const char* i : Each(ComponentList()))
      p.Equation("QV_Eqn127", kGroup, plainBalance(ComponentCarried{i}, der(MC(i)), Y(i), FIN * ZIN(i)));
  }
  for (const char* i : Each(ComponentList()))
    p.Equation("QV_Eqn128", kGroup, MC(i) - (((MV * Y(i)) + (ML1 * X1(i))) + (ML2 * X2(i))));
  if (reverseFlow()) {
    p.Equation("QV_Eqn129", kGroup, splitBalance(EnergyCarried{}, der(E), [this](auto&& in) { return Q + in; }));
  } else {
    p.Equation("QV_Eqn130", kGroup, plainBalance(EnergyCarried{}, der(E), HV, Q + (FIN * HIN)));
  }
}

template void QV_TARVO3::DynamicBalanceSites(qvlib::StructurePass&);
template void QV_TARVO3::DynamicBalanceSites(qvlib::ExpressionPass&);
