// Every variable, parameter and option type of the library: one class per row of the type tables,
// all read by one template (types/type_class.h).
//
//   QV_TEMPERATURE T;           // a member: constructed with the construct flag set
//   (*T).LOWER() ...            // operator* returns the object itself
#pragma once
#include "types/type_class.h"

// One type: the row's constants, then the class reading them. The class constructs its base with
// the construct flag clear and, being the most derived type class of its object, runs the framework
// initialisation of its root framework base when its own flag is set: once, however deep the chain.
#define QV_TYPE_CLASS_(NAME, BASE)                                                      \
  class NAME : public qv::TypeClass<qv_rows::NAME, BASE> {                              \
   public:                                                                              \
    explicit NAME(bool construct = true) : qv::TypeClass<qv_rows::NAME, BASE>(false) {  \
      if (construct) this->InitializeSystemAttributes();                                \
    }                                                                                   \
    NAME& operator*() { return *this; }                                                 \
  };

// A row becomes a constants struct in qv_rows plus a global class of the same name that reads it,
// so the tables must be included at global scope. BASE may itself be a type from an earlier row;
// since it is derived from, its row has to come first. Row order also sets the index in
// TypeClassFactory, so a row inserted at index 2 moves the old 2 to 3. Each row struct needs all
// nine constants, even unowned ones, because CellOf reads every attribute.
#define QV_REAL_VARIABLE_TYPE(NAME, BASE, VALUE, LOWER, UPPER, QUANTITY, UNIT, COLUMN, ROW)         \
  namespace qv_rows {                                                                              \
  struct NAME {                                                                                    \
    static constexpr const char* kName = #NAME;                                                    \
    static constexpr qv::Default<double> kValue{VALUE}, kLower{LOWER}, kUpper{UPPER};              \
    static constexpr qv::Default<const char*> kQuantity{QUANTITY}, kUnit{UNIT};                    \
    static constexpr qv::Default<int> kColumn{COLUMN}, kRow{ROW};                                  \
    static constexpr qv::Default<const char*> kValid{qv::kFramework}, kDescription{qv::kFramework}; \
  };                                                                                               \
  }                                                                                                \
  QV_TYPE_CLASS_(NAME, BASE)

// Here both value and valid list are text, which switches on the check in OptionRowIsConsistent:
// with the list NO"YES" a default of YES compiles, while MAYBE stops the build. VALUE is written
// without the closing quote, as the comparison ends before it. If the list is FW, its pointer is
// null and any default passes.
#define QV_OPTION_TYPE(NAME, VALUE, VALID)                                                          \
  namespace qv_rows {                                                                              \
  struct NAME {                                                                                    \
    static constexpr const char* kName = #NAME;                                                    \
    static constexpr qv::Default<const char*> kValue{VALUE}, kValid{VALID};                        \
    static constexpr qv::Default<double> kLower{qv::kFramework}, kUpper{qv::kFramework};           \
    static constexpr qv::Default<const char*> kQuantity{qv::kFramework}, kUnit{qv::kFramework};    \
    static constexpr qv::Default<int> kColumn{qv::kFramework}, kRow{qv::kFramework};               \
    static constexpr qv::Default<const char*> kDescription{qv::kFramework};                        \
  };                                                                                               \
  }                                                                                                \
  QV_TYPE_CLASS_(NAME, QV_STRINGPARAMETER)

// Value and bounds each get a record of their own, since Record is instantiated per cell: a value
// and a lower bound that are both 0 still answer two different records. The description has no
// record; its literal is returned directly.
#define QV_REAL_PARAMETER_TYPE(NAME, VALUE, LOWER, UPPER, DESCRIPTION)                              \
  namespace qv_rows {                                                                              \
  struct NAME {                                                                                    \
    static constexpr const char* kName = #NAME;                                                    \
    static constexpr qv::Default<double> kValue{VALUE}, kLower{LOWER}, kUpper{UPPER};              \
    static constexpr qv::Default<const char*> kDescription{DESCRIPTION};                           \
    static constexpr qv::Default<const char*> kQuantity{qv::kFramework}, kUnit{qv::kFramework};    \
    static constexpr qv::Default<int> kColumn{qv::kFramework}, kRow{qv::kFramework};               \
    static constexpr qv::Default<const char*> kValid{qv::kFramework};                              \
  };                                                                                               \
  }                                                                                                \
  QV_TYPE_CLASS_(NAME, QV_REALPARAMETER)

// The cell is a Default<bool>, so the record is constructed from a bool; the cell's type selects
// the QV_Value constructor.
#define QV_LOGICAL_PARAMETER_TYPE(NAME, VALUE)                                                      \
  namespace qv_rows {                                                                              \
  struct NAME {                                                                                    \
    static constexpr const char* kName = #NAME;                                                    \
    static constexpr qv::Default<bool> kValue{VALUE};                                              \
    static constexpr qv::Default<double> kLower{qv::kFramework}, kUpper{qv::kFramework};           \
    static constexpr qv::Default<const char*> kQuantity{qv::kFramework}, kUnit{qv::kFramework};    \
    static constexpr qv::Default<int> kColumn{qv::kFramework}, kRow{qv::kFramework};               \
    static constexpr qv::Default<const char*> kValid{qv::kFramework}, kDescription{qv::kFramework}; \
  };                                                                                               \
  }                                                                                                \
  QV_TYPE_CLASS_(NAME, QV_LOGICALPARAMETER)

// At run time UP and FW cells take the same path, a call to the base's hook; they differ only in
// what RowIsConsistent demands. If a base type owns a lower bound of 0, UP in the derived row
// returns that same record.
#define UP qv::kInherited
// With that same base, FW in the derived row fails to compile, because the base already answers
// the cell.
#define FW qv::kFramework
// Appends the closing quote by joining adjacent literals, so the argument must be a string
// literal. V("NO") V("YES") gives NO"YES", which ValidListIsSorted accepts; the reverse order, a
// repeated value or an empty one fails the build. The order is by unsigned byte, so capitals come
// before lower case.
#define V(value) value "\""
#include "types/real_variable_types.def"
#include "types/option_types.def"
#include "types/parameter_types.def"
#undef V
#undef FW
#undef UP

#undef QV_LOGICAL_PARAMETER_TYPE
#undef QV_REAL_PARAMETER_TYPE
#undef QV_OPTION_TYPE
#undef QV_REAL_VARIABLE_TYPE
#undef QV_TYPE_CLASS_
