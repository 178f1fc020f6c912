// The equation kit: a model states each equation as the residual it is, and the pass that runs
// (library/equation_pass.h) turns it into its framework calls. A site reads like its residual:
//
//   using namespace qvlib::eq;
//
//   p.Equation("QV_Eqn55", 47, P + (PDROP - PIN));
//   p.Equation("QV_Eqn2", 1, ZIN(i) - Z(j, i));
//   p.Equation("QV_Eqn121", 67, AVIN - maxof(feeds, [&](const char* j) { return AV(j); }));
//   p.If("QV_If66", abs(-1.0 + SOLMODE) < 1e-05,
//        [&] { p.Equation("QV_Eqn197", 75, der(QCUM) + QCUM); },
//        [&] { p.Equation("QV_Eqn198", 75, (der(QCUM) * (3600 / TIMESCALER)) - Q); });
//
// The C++ expression is the tree: its parentheses are the residual's, its operands keep their
// order, `1.0` is a real literal and `3600` an integer one, and nothing is folded or reordered.
// The expression pass sends the tree in prefix order (AddOp, AddTerm); the structure pass
// declares one non-zero per variable and set-element operand. The tree is a value of nested
// types, built on the stack and sent as soon as it is complete; no equation allocates.
//
// Operands:
//   a member (T, OUT_V.F), a global link (EPS: its linked flowsheet parameter), an array element
//   (Z(i): a Found, which may be missing); der(X) the time derivative $X; elem(k) the current
//   element of an integer set loop as a number; real, integer and string literals.
// Operators and functions, with the framework's code and text:
//   + - * / (19 to 22), unary - (1), pow(a, b) as (a ^ b) (24), sqrt (35), abs (39), sqr (40),
//   op17 (17, the unit step), max(a, b) (98), min(a, b) (99);
//   conditions: < (10), <= (12), > (9), "Lit" == X (8), "Lit" != X written (a <> b) (13),
//   && as AND (5), || as OR (6).
// Reductions, one operand per element of the set, closed by code 0 (an empty set is valid):
//   sum(S, body) (44), maxof(S, body) (46), minof(S, body) (47), and sum(S, T, body) over the pairs
//   of two nested loops. S is a set member, a set value, or Common(A, B, ...), the intersection
//   of copies in the order given. The body takes the element (const char* for a string set, int
//   or QV_IntegerSetIter& for an integer set) and returns the operand's tree.
// Loops around equation sites: for (const char* i : Each(S)) and, where the element is used as a
// number, for (QV_IntegerSetIter& k : EachInteger(S)).
//
// An operand that is missing (an element outside its array's index sets, an unlinked global) is
// never dereferenced: the pass reports it by name and ends with a negative status.
#pragma once
#include <type_traits>
#include <utility>

#include "qormexp/derivative.h"
#include "qormexp/global.h"
#include "qormexp/operators.h"
#include "qormexp/setiter.h"
#include "qormexp/value.h"
#include "qormexp/varparam.h"
#include "types/found.h"

namespace qvlib::eq {

// Every node of a tree derives from Node; SendTo(sink) sends the node and its operands in prefix
// order to a pass's sink.
struct Node {};

// A variable, parameter or time derivative; x is null when it could not be found, and lookup
// then names what was looked for.
struct Operand : Node {
  QV_VarParam* x = nullptr;
  Lookup lookup;
  template <class Sink>
  void SendTo(Sink& s) const { s.Term(*this); }
};

struct RealLiteral : Node {
  double v;
  template <class Sink>
  void SendTo(Sink& s) const { s.Literal(v); }
};

struct IntegerLiteral : Node {
  int v;
  template <class Sink>
  void SendTo(Sink& s) const { s.Literal(v); }
};

struct StringLiteral : Node {
  const char* v;
  template <class Sink>
  void SendTo(Sink& s) const { s.Literal(v); }
};

// The current element of an integer set loop, as a number.
struct SetElement : Node {
  QV_IntegerSetIter* it;
  template <class Sink>
  void SendTo(Sink& s) const { s.Term(*it); }
};

template <EOp Code, class A>
struct Unary : Node {
  A a;
  template <class Sink>
  void SendTo(Sink& s) const {
    s.Op(Code);
    a.SendTo(s);
  }
};

template <EOp Code, class A, class B>
struct Binary : Node {
  A a;
  B b;
  template <class Sink>
  void SendTo(Sink& s) const {
    s.Op(Code);
    a.SendTo(s);
    b.SendTo(s);
  }
};

// ---- Operands ----------------------------------------------------------------------------

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
struct IsFound : std::false_type {};
template <class E>
struct IsFound<Found<E>> : std::true_type {};
template <class T>
struct IsGlobal : std::false_type {};
template <class E>
struct IsGlobal<QV_Global<E>> : std::true_type {};

enum class Kind { None, Tree, Member, Found, Global, Real, Integer, String };

// What an argument of an operator or function is to the kit. A member must be an lvalue (the
// model's own object), a literal must be exactly a double, an int or a string literal: a bool, a
// long or a pointer is not an operand, so a comparison or a pointer difference the compiler made
// instead of the kit's operator cannot pass as a tree.
template <class T>
constexpr Kind kKind = std::is_base_of_v<Node, Bare<T>>                                    ? Kind::Tree
                       : std::is_base_of_v<QV_VarParam, Bare<T>> && std::is_lvalue_reference_v<T> ? Kind::Member
                       : IsFound<Bare<T>>::value                                            ? Kind::Found
                       : IsGlobal<Bare<T>>::value                                           ? Kind::Global
                       : std::is_same_v<Bare<T>, double>                                    ? Kind::Real
                       : std::is_same_v<Bare<T>, int>                                       ? Kind::Integer
                       : std::is_same_v<std::decay_t<T>, const char*>                       ? Kind::String
                                                                                            : Kind::None;

// An operand that is not a literal: at least one such operand makes an expression the kit's.
template <class T>
constexpr bool kModelOperand = kKind<T> == Kind::Tree || kKind<T> == Kind::Member || kKind<T> == Kind::Found ||
                               kKind<T> == Kind::Global;
template <class T>
constexpr bool kNumber = kKind<T> != Kind::None && kKind<T> != Kind::String;

// The tree of an operand.
template <class T>
auto Lift(T&& x) {
  constexpr Kind kind = kKind<T>;
  static_assert(kind != Kind::None, "not an operand of an equation");
  if constexpr (kind == Kind::Tree) {
    return Bare<T>(std::forward<T>(x));
  } else if constexpr (kind == Kind::Member) {
    Operand o;
    o.x = &x;
    return o;
  } else if constexpr (kind == Kind::Found) {
    static_assert(std::is_base_of_v<QV_VarParam, std::remove_pointer_t<decltype(x.get())>>,
                  "an array element in an equation is a variable or a parameter");
    Operand o;
    o.x = x.get();
    o.lookup = x.lookup();
    return o;
  } else if constexpr (kind == Kind::Global) {
    Operand o;
    o.x = x.GlobalLink();
    o.lookup = Lookup(&x);
    return o;
  } else if constexpr (kind == Kind::Real) {
    return RealLiteral{{}, x};
  } else if constexpr (kind == Kind::Integer) {
    return IntegerLiteral{{}, x};
  } else {
    return StringLiteral{{}, x};
  }
}

template <class T>
using Tree = decltype(Lift(std::declval<T>()));

template <EOp Code, class A>
Unary<Code, Tree<A>> MakeUnary(A&& a) {
  return {{}, Lift(std::forward<A>(a))};
}
template <EOp Code, class A, class B>
Binary<Code, Tree<A>, Tree<B>> MakeBinary(A&& a, B&& b) {
  return {{}, Lift(std::forward<A>(a)), Lift(std::forward<B>(b))};
}

// The time derivative $X of a variable.
template <class X>
Operand der(X&& x) {
  Operand o;
  if constexpr (kKind<X> == Kind::Member) {
    static_assert(std::is_base_of_v<QV_Variable, Bare<X>>, "only a variable has a time derivative");
    o.x = &x.DERIVATIVE();
  } else {
    static_assert(kKind<X> == Kind::Found, "der takes a variable or an array element");
    o.lookup = x.lookup();
    if (x) o.x = &x->DERIVATIVE();
  }
  return o;
}

// The current element of an integer set loop, used as a number.
inline SetElement elem(QV_IntegerSetIter& k) { return {{}, &k}; }

// A literal as a tree of its own. C++ computes an operation on literals alone, so a subtree of
// literals that the residual keeps, such as (2800 ^ 0.338), starts from lit(): pow(lit(2800), 0.338).
inline RealLiteral lit(double v) { return {{}, v}; }
inline IntegerLiteral lit(int v) { return {{}, v}; }

// ---- Arithmetic and functions ---------------------------------------------------------------

template <class A, class B>
constexpr bool kArithmetic = kNumber<A> && kNumber<B> && (kModelOperand<A> || kModelOperand<B>);
template <class A, class B>
using IfArithmetic = std::enable_if_t<kArithmetic<A, B>, int>;
template <class A>
using IfModelOperand = std::enable_if_t<kModelOperand<A>, int>;

template <class A, class B, IfArithmetic<A, B> = 0>
auto operator+(A&& a, B&& b) { return MakeBinary<QV_OP_ADD>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, class B, IfArithmetic<A, B> = 0>
auto operator-(A&& a, B&& b) { return MakeBinary<QV_OP_SUBTRACT>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, class B, IfArithmetic<A, B> = 0>
auto operator*(A&& a, B&& b) { return MakeBinary<QV_OP_MULTIPLY>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, class B, IfArithmetic<A, B> = 0>
auto operator/(A&& a, B&& b) { return MakeBinary<QV_OP_DIVIDE>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, IfModelOperand<A> = 0>
auto operator-(A&& a) { return MakeUnary<QV_OP_NEGATE>(std::forward<A>(a)); }

template <class A, class B, IfArithmetic<A, B> = 0>
auto pow(A&& a, B&& b) { return MakeBinary<QV_OP_POWER>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, class B, IfArithmetic<A, B> = 0>
auto max(A&& a, B&& b) { return MakeBinary<QV_OP_MAX>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, class B, IfArithmetic<A, B> = 0>
auto min(A&& a, B&& b) { return MakeBinary<QV_OP_MIN>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, IfModelOperand<A> = 0>
auto sqrt(A&& a) { return MakeUnary<QV_OP_SQRT>(std::forward<A>(a)); }
template <class A, IfModelOperand<A> = 0>
auto abs(A&& a) { return MakeUnary<QV_OP_ABS>(std::forward<A>(a)); }
template <class A, IfModelOperand<A> = 0>
auto sqr(A&& a) { return MakeUnary<QV_OP_SQUARE>(std::forward<A>(a)); }
// The framework's unit step.
template <class A, IfModelOperand<A> = 0>
auto op17(A&& a) { return MakeUnary<QV_OP_STEP>(std::forward<A>(a)); }

// ---- Conditions ------------------------------------------------------------------------------

template <class T>
struct IsCondition : std::false_type {};
template <EOp Code, class A, class B>
struct IsCondition<Binary<Code, A, B>>
    : std::bool_constant<Code == QV_OP_LESS || Code == QV_OP_LESS_EQUAL || Code == QV_OP_GREATER ||
                         Code == QV_OP_STRING_EQUAL || Code == QV_OP_STRING_NOT_EQUAL || Code == QV_OP_AND ||
                         Code == QV_OP_OR> {};
template <class T>
constexpr bool kCondition = IsCondition<Bare<T>>::value;

template <class A, class B, IfArithmetic<A, B> = 0>
auto operator<(A&& a, B&& b) { return MakeBinary<QV_OP_LESS>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, class B, IfArithmetic<A, B> = 0>
auto operator<=(A&& a, B&& b) { return MakeBinary<QV_OP_LESS_EQUAL>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, class B, IfArithmetic<A, B> = 0>
auto operator>(A&& a, B&& b) { return MakeBinary<QV_OP_GREATER>(std::forward<A>(a), std::forward<B>(b)); }

// A string literal compared with a string parameter, in the order written.
template <class A, class B>
constexpr bool kStringComparison = (kKind<A> == Kind::String && kModelOperand<B>) ||
                                   (kModelOperand<A> && kKind<B> == Kind::String);
template <class A, class B, std::enable_if_t<kStringComparison<A, B>, int> = 0>
auto operator==(A&& a, B&& b) { return MakeBinary<QV_OP_STRING_EQUAL>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, class B, std::enable_if_t<kStringComparison<A, B>, int> = 0>
auto operator!=(A&& a, B&& b) {
  return MakeBinary<QV_OP_STRING_NOT_EQUAL>(std::forward<A>(a), std::forward<B>(b));
}

template <class A, class B, std::enable_if_t<kCondition<A> && kCondition<B>, int> = 0>
auto operator&&(A&& a, B&& b) { return MakeBinary<QV_OP_AND>(std::forward<A>(a), std::forward<B>(b)); }
template <class A, class B, std::enable_if_t<kCondition<A> && kCondition<B>, int> = 0>
auto operator||(A&& a, B&& b) { return MakeBinary<QV_OP_OR>(std::forward<A>(a), std::forward<B>(b)); }

// ---- Sets, loops and reductions --------------------------------------------------------------

// The value of a set member (a string or integer set, a component list, a connection-name set).
inline const KXValue& SetValueOf(const QV_VarParam& set) { return set.CurrentValue(); }
inline const KXValue& SetValueOf(const KXValue& set) { return set; }

// The intersection of the sets in the order given: a copy of the first, intersected in place with
// each further one.
template <class First, class... Rest>
KXValue Common(const First& first, const Rest&... rest) {
  KXValue product(SetValueOf(first));
  ((product *= SetValueOf(rest)), ...);
  return product;
}

// The set a reduction runs over: a set's value where it stands, or an intersection it owns.
class SetArgument {
 public:
  SetArgument(const QV_VarParam& set) : set_(&SetValueOf(set)) {}
  SetArgument(const KXValue& set) : set_(&set) {}
  SetArgument(KXValue&& product) : own_(product), owned_(true) {}
  SetArgument(const SetArgument& other) : set_(other.set_), own_(other.own_), owned_(other.owned_) {}
  SetArgument& operator=(const SetArgument&) = delete;
  const KXValue& value() const { return owned_ ? own_ : *set_; }

 private:
  const KXValue* set_ = nullptr;
  KXValue own_;
  bool owned_ = false;
};

// Calls f with each element of the set, as Body takes it: a string element as const char*, an
// integer element as int, or the loop's own iterator when Body wants a QV_IntegerSetIter&.
template <class Body, class F>
void ForEachElement(const KXValue& set, F&& f) {
  if constexpr (std::is_invocable_v<Body, const char*>) {
    for (const std::string& e : set.StringElements()) f(e.c_str());
  } else if constexpr (std::is_invocable_v<Body, QV_IntegerSetIter&>) {
    QV_IntegerSetIter k(set);
    while (k.Next()) f(k);
  } else {
    static_assert(std::is_invocable_v<Body, int>, "the body takes the set's element");
    for (long long e : set.IntegerElements()) f(static_cast<int>(e));
  }
}

template <EOp Code, class Body>
struct Reduction : Node {
  SetArgument set;
  Body body;
  template <class Sink>
  void SendTo(Sink& s) const {
    s.Op(Code);
    ForEachElement<Body>(set.value(), [&](auto&& x) { Lift(body(x)).SendTo(s); });
    s.Op(QV_OP_CLOSE);
  }
};

// Over the pairs of two nested loops, the outer element varying slowest; one closing code.
template <EOp Code, class Body>
struct PairReduction : Node {
  SetArgument outer;
  SetArgument inner;
  Body body;
  template <class Sink>
  void SendTo(Sink& s) const {
    static_assert(std::is_invocable_v<Body, const char*, const char*>, "pairs of string set elements");
    s.Op(Code);
    for (const std::string& x : outer.value().StringElements())
      for (const std::string& y : inner.value().StringElements()) Lift(body(x.c_str(), y.c_str())).SendTo(s);
    s.Op(QV_OP_CLOSE);
  }
};

template <class Body>
Reduction<QV_OP_SUM, Bare<Body>> sum(SetArgument set, Body&& body) {
  return {{}, std::move(set), std::forward<Body>(body)};
}
template <class Body>
PairReduction<QV_OP_SUM, Bare<Body>> sum(SetArgument outer, SetArgument inner, Body&& body) {
  return {{}, std::move(outer), std::move(inner), std::forward<Body>(body)};
}
template <class Body>
Reduction<QV_OP_MAXOF, Bare<Body>> maxof(SetArgument set, Body&& body) {
  return {{}, std::move(set), std::forward<Body>(body)};
}
template <class Body>
Reduction<QV_OP_MINOF, Bare<Body>> minof(SetArgument set, Body&& body) {
  return {{}, std::move(set), std::forward<Body>(body)};
}

// Loops around equation sites. Each keeps its own copy of the set, so the loop's body may look
// at the set again (or change it) without disturbing the loop. A string set's loop gives its
// elements as const char*, an integer set's loop its iterator (for elem(k) and k.v()).
template <class It>
class SetLoop {
 public:
  explicit SetLoop(const KXValue& set) : it_(set) {}
  struct Iterator {
    It* it;
    bool more;
    decltype(auto) operator*() const {
      if constexpr (std::is_same_v<It, QV_StringSetIter>)
        return it->v();
      else
        return *it;
    }
    Iterator& operator++() {
      more = it->Next();
      return *this;
    }
    bool operator!=(const Iterator& other) const { return more != other.more; }
  };
  Iterator begin() { return {&it_, it_.Next()}; }
  Iterator end() { return {&it_, false}; }

 private:
  It it_;
};

template <class S>
SetLoop<QV_StringSetIter> Each(const S& set) { return SetLoop<QV_StringSetIter>(SetValueOf(set)); }
template <class S>
SetLoop<QV_IntegerSetIter> EachInteger(const S& set) { return SetLoop<QV_IntegerSetIter>(SetValueOf(set)); }

}  // namespace qvlib::eq
