// The type class family: every variable, parameter and option type is a class of its own that adds
// no data to its framework base (or to the type class it derives from) and only answers defaults.
//
// A type is one row of a table (types/*.def): each default cell is either the type's own constant,
// UP (the type keeps its base type's default: it answers the base's very record) or FW (neither
// the type nor its base answers it: the framework's own default applies). TypeClass<Row, Base>
// reads the row:
//   - an own value, bound, quantity, unit or valid list is a record built on the first call of the
//     hook, under the runtime's guarded initialisation of function-local statics, and kept until
//     the library unloads; every later call returns the same record. A valid list is a second
//     cached object, the string set built from the row's literal, built before and destroyed after
//     the value record that refers to it;
//   - column, row and description are plain constants;
//   - a cell the type does not own is answered by the base's function, so a derived type answers
//     its base type's very record, and a root type the framework's own default.
// The class generated for a row (types/types.h) constructs its base with the construct flag clear
// and runs the framework initialisation itself, once, when its own flag is set.
#pragma once
#include <type_traits>

#include "qormexp/exhaustion.h"
#include "qormexp/value.h"
#include "qormexp/varparam.h"

namespace qv {

enum class Cell : unsigned char { Own, Inherited, Framework };

struct InheritedTag {};
struct FrameworkTag {};
inline constexpr InheritedTag kInherited{};
inline constexpr FrameworkTag kFramework{};

// One default cell of a type's row.
template <class T>
struct Default {
  using Type = T;
  constexpr Default(InheritedTag) : cell(Cell::Inherited), value() {}
  constexpr Default(FrameworkTag) : cell(Cell::Framework), value() {}
  constexpr Default(T v) : cell(Cell::Own), value(v) {}
  constexpr bool own() const { return cell == Cell::Own; }
  Cell cell;
  T value;
};

enum class Attribute { Value, Lower, Upper, Quantity, Unit, Column, Row, Valid, Description };
inline constexpr Attribute kAttributes[] = {Attribute::Value,  Attribute::Lower,  Attribute::Upper,
                                            Attribute::Quantity, Attribute::Unit, Attribute::Column,
                                            Attribute::Row,    Attribute::Valid,  Attribute::Description};

template <class Row>
constexpr Cell CellOf(Attribute a) {
  switch (a) {
    case Attribute::Value: return Row::kValue.cell;
    case Attribute::Lower: return Row::kLower.cell;
    case Attribute::Upper: return Row::kUpper.cell;
    case Attribute::Quantity: return Row::kQuantity.cell;
    case Attribute::Unit: return Row::kUnit.cell;
    case Attribute::Column: return Row::kColumn.cell;
    case Attribute::Row: return Row::kRow.cell;
    case Attribute::Valid: return Row::kValid.cell;
    case Attribute::Description: return Row::kDescription.cell;
  }
  return Cell::Framework;
}

template <class C, class = void>
struct IsTypeClass : std::false_type {};
template <class C>
struct IsTypeClass<C, std::void_t<typename C::Defaults, typename C::TypeBase>> : std::true_type {};

// Whether class C answers attribute a through a type class (its own or one it derives from).
template <class C>
constexpr bool Answers(Attribute a) {
  if constexpr (IsTypeClass<C>::value)
    return CellOf<typename C::Defaults>(a) == Cell::Own || Answers<typename C::TypeBase>(a);
  else
    return false;
}

// A row is consistent when every UP cell has a base type that answers it and every FW cell has
// none that does.
template <class Row, class Base>
constexpr bool RowIsConsistent() {
  for (Attribute a : kAttributes) {
    const Cell c = CellOf<Row>(a);
    if (c == Cell::Inherited && !Answers<Base>(a)) return false;
    if (c == Cell::Framework && Answers<Base>(a)) return false;
  }
  return true;
}

// Valid-value literals: every value followed by one double quote.
constexpr int CompareText(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  for (; a != aEnd && b != bEnd; ++a, ++b)
    if (*a != *b) return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b) ? -1 : 1;
  if (a == aEnd && b == bEnd) return 0;
  return a == aEnd ? -1 : 1;
}
constexpr const char* EndOfText(const char* s) {
  while (*s) ++s;
  return s;
}
// Values are non-empty, each ends in a double quote, and they ascend strictly.
constexpr bool ValidListIsSorted(const char* list) {
  if (!list) return true;
  const char* previous = nullptr;
  const char* previousEnd = nullptr;
  for (const char* p = list; *p;) {
    const char* end = p;
    while (*end && *end != '"') ++end;
    if (!*end || end == p) return false;
    if (previous && CompareText(previous, previousEnd, p, end) >= 0) return false;
    previous = p;
    previousEnd = end;
    p = end + 1;
  }
  return true;
}
constexpr bool ValidListHas(const char* list, const char* value) {
  if (!list || !value) return false;
  for (const char* p = list; *p;) {
    const char* end = p;
    while (*end && *end != '"') ++end;
    if (CompareText(p, end, value, EndOfText(value)) == 0) return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

template <class Row>
constexpr bool OptionRowIsConsistent() {
  if constexpr (std::is_same_v<typename decltype(Row::kValid)::Type, const char*> &&
                std::is_same_v<typename decltype(Row::kValue)::Type, const char*>) {
    if (!ValidListIsSorted(Row::kValid.value)) return false;
    if (Row::kValid.own() && Row::kValue.own()) return ValidListHas(Row::kValid.value, Row::kValue.value);
  }
  return true;
}

template <class Row, class Base>
class TypeClass : public Base {
  static_assert(RowIsConsistent<Row, Base>(), "a type's UP cells need a base type that answers them");
  static_assert(OptionRowIsConsistent<Row>(), "valid values must ascend and hold the default");

 public:
  using Defaults = Row;
  using TypeBase = Base;

  static constexpr const char* kClassName = Row::kName;
  const char* ClassName() const override { return kClassName; }

  QV_Value* QV_DefaultVALUE() const override {
    return Record<Row::kValue>([this] { return Base::QV_DefaultVALUE(); });
  }
  QV_Value* QV_DefaultLOWER() const override {
    return Record<Row::kLower>([this] { return Base::QV_DefaultLOWER(); });
  }
  QV_Value* QV_DefaultUPPER() const override {
    return Record<Row::kUpper>([this] { return Base::QV_DefaultUPPER(); });
  }
  QV_Value* QV_DefaultPHYSICALQUANTITY() const override {
    return Record<Row::kQuantity>([this] { return Base::QV_DefaultPHYSICALQUANTITY(); });
  }
  QV_Value* QV_DefaultBASEUOMNAME() const override {
    return Record<Row::kUnit>([this] { return Base::QV_DefaultBASEUOMNAME(); });
  }
  QV_Value* QV_DefaultVALID() const override {
    if constexpr (Row::kValid.own()) {
      return qv::Guarded<QV_Value*>(nullptr, [] {
        static const QV_StrSetValue set(Row::kValid.value);
        static QV_Value record(set, 0u);
        return &record;
      });
    } else {
      return Base::QV_DefaultVALID();
    }
  }
  const char* QV_DefaultDESCRIPTION() const override {
    return Constant<Row::kDescription>([this] { return Base::QV_DefaultDESCRIPTION(); });
  }
  int QV_PQCol() const override { return Constant<Row::kColumn>([this] { return Base::QV_PQCol(); }); }
  int QV_PQRow() const override { return Constant<Row::kRow>([this] { return Base::QV_PQRow(); }); }

 protected:
  // The framework initialisation is the most derived type class's to run.
  explicit TypeClass(bool) : Base(false) {}

 private:
  // The cell's own record, one per cell, built on first use; else what the base answers. A record
  // that memory does not suffice for is tried again at the next call; till then the framework's
  // default answers, and the step fails.
  template <const auto& kCell, class BaseHook>
  static QV_Value* Record(BaseHook base) {
    if constexpr (kCell.own()) {
      return qv::Guarded<QV_Value*>(nullptr, [] {
        static QV_Value record(kCell.value, 0u);
        return &record;
      });
    } else {
      return base();
    }
  }
  template <const auto& kCell, class BaseHook>
  static auto Constant(BaseHook base) {
    if constexpr (kCell.own())
      return kCell.value;
    else
      return base();
  }
};

}  // namespace qv
