// Variables, parameters and sets. A value holder keeps each of its attributes (value, bounds,
// specification) in a QV_VarParamProp, which decides between the values given to it:
//   a user value (set through the host) outranks every model assignment;
//   among model assignments a higher level wins, and at equal level the later one replaces the
//   earlier; a new assignment cycle retracts the model assignments of the previous one (each
//   serves until the cycle assigns that attribute again, and goes when the cycle ends without);
//   with neither, the holder's default (its type class's hook, else the framework's own).
// A string outside a non-empty list of valid values (compared ignoring case, as option tests
// compare) is rejected and leaves the value unchanged; an accepted string keeps its own spelling.
#pragma once
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "qormexp/block_pool.h"
#include "qormexp/type.h"
#include "qormexp/value.h"

class QV_VarParam;
class QV_Derivative;

// Status of an assignment: 0 accepted, negative rejected.
enum QV_AssignStatus {
  QV_ASSIGN_OK = 0,
  QV_ASSIGN_INVALID = -1,
  QV_ASSIGN_WRONG_KIND = -2,
  QV_ASSIGN_NOT_FINITE = -3,
  QV_ASSIGN_NO_MEMORY = -4,  // reported as the step's failure; the value is as it was
};

class QV_VarParamProp {
 public:
  enum Attribute : unsigned char { VALUE, LOWER, UPPER, SPEC, RECORD };
  // Made and dropped four or five to a variable, inline.
  inline QV_VarParamProp(QV_VarParam* holder, Attribute attribute);
  QV_VarParamProp(const QV_VarParamProp&) = delete;
  QV_VarParamProp& operator=(const QV_VarParamProp&) = delete;
  ~QV_VarParamProp() = default;

  QV_VarParamProp& operator*() { return *this; }

  // A model assignment; the record is copied.
  QV_AssignStatus Assign(const QV_Value* record) { return TakeRealInPlace(record) ? QV_ASSIGN_OK : Take(record, false); }
  // The same for a record of the real v with that origin, which is made only when the value cannot
  // be taken in the place of the one held.
  QV_AssignStatus AssignReal(double v, unsigned context, unsigned level, int statement) {
    if (TakeRealInPlace(v, context, level, statement)) return QV_ASSIGN_OK;
    const QV_Value record(v, context, level, statement);
    return Take(&record, false);
  }
  // A model assignment that replaces the one before whatever its level (as a retraction followed
  // by the assignment would, in one step); a refused record leaves the model value as it was, and
  // in force for this cycle.
  QV_AssignStatus Replace(const QV_Value* record);
  // A model assignment of v that changes nothing but the record's origin: the value in force is a
  // model assignment of this very value, which an assignment at this level replaces (a statement
  // that gives the same value in each cycle, or many models giving a shared global the same
  // default). Renews the origin and answers true, as Assign would; false, with nothing done, when
  // the assignment has to be made in full.
  bool Renew(const KXValue& v, unsigned context, unsigned level, int statement) {
    if (!hasModel_ || hasCurrent_ || !(stale_ || static_cast<int>(level) >= model_->level()) ||
        !model_->value().Identical(v))
      return false;
    model_->ResetOrigin(context, level, statement);
    stale_ = false;
    return true;
  }
  // A user value through the host; it outranks every model assignment.
  QV_AssignStatus AssignUser(const KXValue& value);
  void ClearUser();
  // Drops the model assignment at once.
  void Retract() {
    if (!Quiet()) return RetractWatched();
    Changed();
    hasModel_ = false;
    stale_ = false;
    hasCurrent_ = false;
  }
  // A new assignment cycle: the solver's current value goes; the model assignment of the previous
  // cycle keeps serving until an assignment of this cycle replaces it, whatever their levels.
  void BeginCycle() {
    if (hasModel_ || hasCurrent_) BeginHeldCycle();
  }
  // The cycle's end: a model assignment of an earlier cycle that nothing replaced goes.
  void EndCycle() {
    if (stale_) Retract();
  }
  // The solver's current value (variables); replaced again by the next assignment.
  [[gnu::always_inline]] void SetCurrentValue(double v) {
    if (!QuietReals() || !held_ || !held_->current) return SetCurrentValueWatched(v);
    Changed();
    held_->current->SetReal(v);
    hasCurrent_ = true;
  }
  void SetCurrentValue(const char* v);

  [[gnu::always_inline]] const KXValue& Value() const {
    if (hasCurrent_) return *held_->current;
    if (hasUser_) return *held_->user;
    if (hasModel_) return model_->value();
    return DefaultValue();
  }
  [[gnu::always_inline]] double Real() const { return Value().Real(); }
  const char* Str() const { return Value().Str(); }
  bool IsDefaultAssignment() const { return !hasUser_ && !hasModel_; }  // neither a user value nor a model assignment holds
  // Whether a value of the attribute's own holds (a current or user value, or a model assignment),
  // so that Value() is not the holder's default.
  bool HoldsValue() const { return (hasCurrent_ | hasUser_ | hasModel_) != 0; }
  bool IsUserValue() const { return hasUser_; }
  const QV_Value* Record() const;            // the model record in force, null when none

  // A real value moved for the span of one call and put back after it. MoveReal takes xp as the
  // model assignment of record (its origin, xp for its value) when the attribute holds its default,
  // as Assign does, else as the current value; PutBackReal then retracts the model assignment when
  // the attribute held its default, so that a moved value never outlives the call as one, and sets
  // x as the current value.
  struct RealMove {
    bool moved;  // the attribute holds xp (false: a refused assignment, and it holds what it held)
    bool wasDefault;
  };
  RealMove MoveReal(QV_Value& record, double xp);
  void PutBackReal(double x, bool wasDefault);
  // Whether a move to xp and its put-back may be left to PutBackMoved: the value of reals of a
  // holder no one follows, with its current value's place made (and its model record's, when it
  // holds its default), and xp finite. Between the two, nothing but the holder's count would tell
  // the moved value from the value held.
  [[gnu::always_inline]] inline bool MovesInPlace(double xp) const;
  // The part of MovesInPlace that stays true once it holds: the value of reals with the places of
  // its current value and its model record made (places are kept once made). MovesInPlace(xp) is
  // then whether no one follows the holder and xp is finite.
  bool MovePlacesMade() const { return CurrentPlaceMade() && model_; }
  // What MoveReal to a finite value and PutBackReal(x) leave, for an attribute that MovesInPlace
  // and x the value it held before the move: x as the current value, no model assignment when it
  // held its default, and the holder's count moved by the changes of an assignment, a retraction
  // and a current value (wasDefault) or of two current values.
  [[gnu::always_inline]] inline void PutBackMoved(double x, bool wasDefault);

 private:
  class ChangeWatch;
  void BeginHeldCycle();
  // Assign with the level of the record before taken into account or not; Taken is the
  // assignment itself, Take answers QV_ASSIGN_NO_MEMORY when memory runs out inside it.
  QV_AssignStatus Take(const QV_Value* record, bool whateverLevel);
  QV_AssignStatus Taken(const QV_Value* record, bool whateverLevel);
  // The model assignment of v, converted and checked, from record.
  QV_AssignStatus Store(const KXValue& v, const QV_Value* record, bool replaces);
  // Whether a change of this attribute is seen by no one but the holder's value count: it is not
  // a specification, and no follower keeps the holder's value.
  inline bool Quiet() const;
  // Counts a change of what the attribute holds.
  inline void Changed();
  // Quiet, for an attribute of reals (reals_).
  inline bool QuietReals() const;
  // Takes a finite real record that replaces the one held, for a quiet attribute of reals, in the
  // place of the record held before; false when the record is not such a one and nothing was done.
  inline bool TakeRealInPlace(const QV_Value* record);
  inline bool TakeRealInPlace(double x, unsigned context, unsigned level, int statement);
  // The value of reals with the place of its current value made.
  bool CurrentPlaceMade() const { return reals_ && attribute_ == VALUE && held_ && held_->current; }
  void RetractWatched();
  void SetCurrentValueWatched(double v);
  const KXValue& DefaultValue() const;
  static void CountSpecificationChange();
  QV_AssignStatus Check(const KXValue& v) const;
  // The value as this attribute holds it: v itself, scratch converted from it, or a constant.
  const KXValue& Coerced(const KXValue& v, std::optional<KXValue>& scratch) const;

  // The values are held apart, made when first needed and kept, so that a value given again
  // reuses its place: most attributes only ever hold their default and a model assignment, and
  // the rarer values share one block.
  struct Held {
    std::unique_ptr<KXValue> user;
    std::unique_ptr<KXValue> current;
    std::unique_ptr<KXValue> converted;  // a default the holder converts
  };
  Held& TheHeld() const;

  QV_VarParam* holder_;
  Attribute attribute_;
  bool hasUser_ = false;
  bool hasCurrent_ = false;
  bool hasModel_ = false;
  bool stale_ = false;  // the model assignment is from an earlier cycle
  // Whether the attribute holds reals and is not a specification: the bounds, and the value of a
  // real holder. Fixed at construction.
  bool reals_ = false;
  qv::PoolPtr<QV_Value> model_;  // kept after a retraction, for the next assignment
  mutable std::unique_ptr<Held> held_;
};

// A logical attribute read with v().
class QV_LogicalVarParamProp {
 public:
  explicit QV_LogicalVarParamProp(bool v) : v_(v) {}
  bool v() const { return v_; }
 private:
  bool v_;
};

namespace qv {
// What a value holder shows those that follow its value (arrays over their index sets): how many
// times the value changed, and whether the holder is gone. A follower keeps the stamp and reads
// it when it next looks, so following costs the holder nothing however many follow.
struct ValueStamp {
  unsigned long long changes = 0;
  bool gone = false;
};
// How many times any followed value changed or its holder went: while it stands still, no
// follower needs to read its stamps.
namespace detail {
extern std::atomic<unsigned long long> followedChanges;
}  // namespace detail
inline unsigned long long FollowedChanges() { return detail::followedChanges.load(std::memory_order_relaxed); }
namespace detail {
// The framework's own bounds, for a holder whose type class gives none.
constexpr double kFrameworkLower = -1e35;
constexpr double kFrameworkUpper = 1e35;
extern const KXValue frameworkLower;
extern const KXValue frameworkUpper;
}  // namespace detail
// How many times any variable's specification changed: while it stands still, which variables
// the solver computes is as it was (procedure objects decide their free inputs once this way).
namespace detail {
extern std::atomic<unsigned long long> specificationChanges;
}  // namespace detail
inline unsigned long long SpecificationChanges() {
  return detail::specificationChanges.load(std::memory_order_relaxed);
}
// How many times any variable's or parameter's bound changed, or memory ran out somewhere (a
// type's hook that could not make its record answers the framework's bound until it can): while
// it stands still, every bound reads as it last did.
namespace detail {
extern std::atomic<unsigned long long> boundChanges;
}  // namespace detail
inline unsigned long long BoundChanges() { return detail::boundChanges.load(std::memory_order_relaxed); }
inline void CountBoundChange() { detail::boundChanges.fetch_add(1, std::memory_order_relaxed); }
}  // namespace qv

class QV_VarParam : public QV_Type {
 public:
  enum ValueKind { RealKind, IntegerKind, LogicalKind, StringKind, StringSetKind, IntegerSetKind };
  static constexpr unsigned kTrait = QV_TRAIT_VARPARAM;
  using TraitOwner = QV_VarParam;
  QV_VarParam(ValueKind kind, bool construct);
  ~QV_VarParam() override;

  ValueKind valueKind() const { return valueKind_; }
  QV_VarParamProp& VALUE() { return value_; }
  const QV_VarParamProp& VALUE() const { return value_; }
  QV_AssignStatus Assign(const QV_Value* record) { return value_.Assign(record); }
  [[gnu::always_inline]] double Real() const { return value_.Real(); }
  [[gnu::always_inline]] void SetCurrentValue(double v) { value_.SetCurrentValue(v); }
  void SetCurrentValue(const char* v) { value_.SetCurrentValue(v); }
  bool IsDefaultAssignment() const { return value_.IsDefaultAssignment(); }
  [[gnu::always_inline]] const KXValue& CurrentValue() const { return value_.Value(); }
  // True for a variable the solver computes; parameters and sets never are.
  virtual bool IsSolverVariable() const { return false; }

  // Default hooks: the type classes override them; null means "the framework's own default".
  virtual QV_Value* QV_DefaultVALUE() const { return nullptr; }
  virtual QV_Value* QV_DefaultLOWER() const { return nullptr; }
  virtual QV_Value* QV_DefaultUPPER() const { return nullptr; }
  virtual QV_Value* QV_DefaultVALID() const { return nullptr; }
  virtual QV_Value* QV_DefaultPHYSICALQUANTITY() const { return nullptr; }
  virtual QV_Value* QV_DefaultBASEUOMNAME() const { return nullptr; }
  virtual const char* QV_DefaultDESCRIPTION() const { return nullptr; }
  virtual int QV_PQCol() const { return 0; }
  virtual int QV_PQRow() const { return 0; }

  // The default value of an attribute: the hook's record, else the framework's own default. The
  // answer is the record's value or a constant that outlives the call, or a conversion of the
  // record's value kept in scratch (made when first needed). The bounds' defaults are read
  // through BoundDefault, and a specification's and a record flag's are the framework's own:
  // an override does not change them.
  virtual const KXValue& DefaultOf(QV_VarParamProp::Attribute attribute, std::unique_ptr<KXValue>& scratch) const;
  // The default of a bound (LOWER or UPPER): a real that needs no conversion, from its hook alone,
  // so reading it takes one virtual call.
  const KXValue& BoundDefault(QV_VarParamProp::Attribute attribute) const {
    const QV_Value* hook = attribute == QV_VarParamProp::LOWER ? QV_DefaultLOWER() : QV_DefaultUPPER();
    if (hook) return hook->value();
    return attribute == QV_VarParamProp::LOWER ? qv::detail::frameworkLower : qv::detail::frameworkUpper;
  }
  // The same as a real.
  double BoundDefaultReal(QV_VarParamProp::Attribute attribute) const {
    const QV_Value* hook = attribute == QV_VarParamProp::LOWER ? QV_DefaultLOWER() : QV_DefaultUPPER();
    if (hook) return hook->value().Real();
    return attribute == QV_VarParamProp::LOWER ? qv::detail::kFrameworkLower : qv::detail::kFrameworkUpper;
  }
  // The valid values of an option (empty: any value).
  QV_SetValue ValidValues() const;
  // How many times the framework initialisation of this object ran (0 or 1).
  int InitialisationCount() const { return initialised_; }

  // Counts every change of what the value attribute holds (an assignment, a user or current value,
  // a retraction, a new cycle): a reader that saw the same count read the same value.
  unsigned long long ValueVersion() const { return version_; }

  // The stamp of this holder's value, for a follower to keep.
  std::shared_ptr<const qv::ValueStamp> Follow() {
    if (!stamp_) stamp_ = std::allocate_shared<qv::ValueStamp>(qv::PoolAllocator<qv::ValueStamp>());
    return stamp_;
  }
  bool IsFollowed() const { return stamp_ && stamp_.use_count() > 1; }
  // Counts a change of the value.
  void NotifyChanged();

 protected:
  void InitializeSystemAttributes() { ++initialised_; }

 private:
  ValueKind valueKind_;  // before the value, which reads it when it is made
  int initialised_ = 0;

 protected:
  QV_VarParamProp value_;

 private:
  friend class QV_VarParamProp;
  unsigned long long version_ = 0;
  std::shared_ptr<qv::ValueStamp> stamp_;  // made for the first follower
};

// Real variables: value, bounds, a specification, and whether the host records the variable's
// history (a logical, false by default).
class QV_Variable : public QV_VarParam {
 public:
  static constexpr unsigned kTrait = QV_TRAIT_VARPARAM | QV_TRAIT_VARIABLE;
  using TraitOwner = QV_Variable;
  explicit QV_Variable(bool construct);
  ~QV_Variable() override;
  const char* Kind() const override { return "variable"; }
  static constexpr const char* kClassName = "QV_REALVARIABLE";
  const char* ClassName() const override { return kClassName; }
  QV_VarParamProp& SPEC() { return spec_; }
  QV_VarParamProp& LOWER() { return lower_; }
  QV_VarParamProp& UPPER() { return upper_; }
  QV_VarParamProp& RECORD() { return record_; }
  const QV_VarParamProp& SPEC() const { return spec_; }
  const QV_VarParamProp& RECORD() const { return record_; }
  const QV_VarParamProp& LOWER() const { return lower_; }
  const QV_VarParamProp& UPPER() const { return upper_; }
  // The bounds, their defaults read here in place.
  double QV_LOWERValue() const { return lower_.HoldsValue() ? lower_.Real() : BoundDefaultReal(QV_VarParamProp::LOWER); }
  double QV_UPPERValue() const { return upper_.HoldsValue() ? upper_.Real() : BoundDefaultReal(QV_VarParamProp::UPPER); }
  QV_SpecType CurrSpec() const { return spec_.Value().SpecValue(); }
  // A variable the solver computes: free, or a state being integrated.
  bool IsSolverVariable() const override { return CurrSpec() != QV_SPEC_FIXED; }
  QV_LogicalVarParamProp ISMATCHED() const { return QV_LogicalVarParamProp(matched_); }
  void SetMatched(bool m) { matched_ = m; }
  QV_Variable& operator*() { return *this; }
  // The variable's time derivative $X, made on first use and kept with the variable.
  QV_Derivative& DERIVATIVE();

 protected:
  void InitializeSystemAttributes() { QV_VarParam::InitializeSystemAttributes(); }

 private:
  QV_VarParamProp spec_;
  QV_VarParamProp lower_;
  QV_VarParamProp upper_;
  QV_VarParamProp record_;
  bool matched_ = false;
  std::unique_ptr<QV_Derivative> derivative_;
};

class QV_REALVARIABLE : public QV_Variable {
 public:
  explicit QV_REALVARIABLE(bool construct = true);
  QV_REALVARIABLE& operator*() { return *this; }
};

class QV_REALPARAMETER : public QV_VarParam {
 public:
  static constexpr unsigned kTrait = QV_TRAIT_VARPARAM | QV_TRAIT_REALPARAMETER;
  using TraitOwner = QV_REALPARAMETER;
  explicit QV_REALPARAMETER(bool construct = true);
  ~QV_REALPARAMETER() override;
  const char* Kind() const override { return "parameter"; }
  static constexpr const char* kClassName = "QV_REALPARAMETER";
  const char* ClassName() const override { return kClassName; }
  QV_REALPARAMETER& operator*() { return *this; }
  double v() const { return Real(); }
  QV_VarParamProp& LOWER() { return lower_; }
  QV_VarParamProp& UPPER() { return upper_; }
  const QV_VarParamProp& LOWER() const { return lower_; }
  const QV_VarParamProp& UPPER() const { return upper_; }
 protected:
  void InitializeSystemAttributes() { QV_VarParam::InitializeSystemAttributes(); }
 private:
  QV_VarParamProp lower_;
  QV_VarParamProp upper_;
};

class QV_INTEGERPARAMETER : public QV_VarParam {
 public:
  explicit QV_INTEGERPARAMETER(bool construct = true);
  const char* Kind() const override { return "parameter"; }
  static constexpr const char* kClassName = "QV_INTEGERPARAMETER";
  const char* ClassName() const override { return kClassName; }
  QV_INTEGERPARAMETER& operator*() { return *this; }
  long long v() const { return CurrentValue().Integer(); }
};

class QV_LOGICALPARAMETER : public QV_VarParam {
 public:
  explicit QV_LOGICALPARAMETER(bool construct = true);
  const char* Kind() const override { return "parameter"; }
  static constexpr const char* kClassName = "QV_LOGICALPARAMETER";
  const char* ClassName() const override { return kClassName; }
  QV_LOGICALPARAMETER& operator*() { return *this; }
  bool v() const { return CurrentValue().Logical(); }
 protected:
  void InitializeSystemAttributes() { QV_VarParam::InitializeSystemAttributes(); }
};

class QV_STRINGPARAMETER : public QV_VarParam {
 public:
  explicit QV_STRINGPARAMETER(bool construct = true);
  const char* Kind() const override { return "parameter"; }
  static constexpr const char* kClassName = "QV_STRINGPARAMETER";
  const char* ClassName() const override { return kClassName; }
  QV_STRINGPARAMETER& operator*() { return *this; }
  const char* v() const { return CurrentValue().Str(); }
  const KXValue& fv() const { return CurrentValue(); }
  operator const char*() const { return v(); }
 protected:
  void InitializeSystemAttributes() { QV_VarParam::InitializeSystemAttributes(); }
};

class QV_STRINGSET : public QV_VarParam {
 public:
  explicit QV_STRINGSET(bool construct = true);
  const char* Kind() const override { return "set"; }
  static constexpr const char* kClassName = "QV_STRINGSET";
  const char* ClassName() const override { return kClassName; }
  QV_STRINGSET& operator*() { return *this; }
  const KXValue& v() const { return CurrentValue(); }
  operator const KXValue&() const { return CurrentValue(); }
};

class QV_INTEGERSET : public QV_VarParam {
 public:
  QV_INTEGERSET();
  const char* Kind() const override { return "set"; }
  static constexpr const char* kClassName = "QV_INTEGERSET";
  const char* ClassName() const override { return kClassName; }
  QV_INTEGERSET& operator*() { return *this; }
  const KXValue& v() const { return CurrentValue(); }
  operator const KXValue&() const { return CurrentValue(); }
};

// One option of a component list ("POLYMER", "SEGMENTS", "SITES", ...): its value, which the
// flowsheet holds; an option the flowsheet does not define is the empty string set.
class QV_ComponentListOption {
 public:
  explicit QV_ComponentListOption(const KXValue& value) : value_(&value) {}
  const KXValue& v() const { return *value_; }
 private:
  const KXValue* value_;
};

// The options of a component list, by name (ignoring case).
class QV_ComponentListOptionArray {
 public:
  QV_ComponentListOption operator()(const char* name) const;
};

// A model's or port's component list: the flowsheet's components as a string set.
class QV_COMPONENTLISTNAME : public QV_STRINGSET {
 public:
  const QV_ComponentListOptionArray& Options() const { return options_; }
  explicit QV_COMPONENTLISTNAME(bool construct = true);
  static constexpr const char* kClassName = "QV_COMPONENTLISTNAME";
  const char* ClassName() const override { return kClassName; }
  QV_COMPONENTLISTNAME& operator*() { return *this; }
  // Bracket a call of a property routine with this list.
  void BeginPropertiesCall();
  void EndPropertiesCall();
  const KXValue& DefaultOf(QV_VarParamProp::Attribute attribute, std::unique_ptr<KXValue>& scratch) const override;
  int PropertiesCallDepth() const { return callDepth_; }
 private:
  QV_ComponentListOptionArray options_;
  int callDepth_ = 0;
};

namespace qv {
// The range 1 to the count's integer value, as QV_IntSetValue(1, value) makes it. A range refused
// for its size notes the count (TakeRefusedRange), so that a host can name the member or global
// whose value made it too large.
QV_IntSetValue RangeCounting(const QV_VarParam& count);
}  // namespace qv

// ---- QV_VarParamProp's inline paths ---------------------------------------------------------

inline QV_VarParamProp::QV_VarParamProp(QV_VarParam* holder, Attribute attribute)
    : holder_(holder),
      attribute_(attribute),
      reals_(attribute == LOWER || attribute == UPPER ||
             (attribute == VALUE && holder->valueKind() == QV_VarParam::RealKind)) {}

inline bool QV_VarParamProp::Quiet() const {
  return attribute_ != SPEC && !(attribute_ == VALUE && holder_->IsFollowed());
}

inline bool QV_VarParamProp::QuietReals() const {
  return reals_ && !(attribute_ == VALUE && holder_->IsFollowed());
}

inline void QV_VarParamProp::Changed() {
  if (attribute_ == VALUE) ++holder_->version_;
  else if (attribute_ == LOWER || attribute_ == UPPER) qv::CountBoundChange();
}

inline bool QV_VarParamProp::MovesInPlace(double xp) const {
  return CurrentPlaceMade() && (model_ || !IsDefaultAssignment()) && !holder_->IsFollowed() && std::isfinite(xp);
}

inline void QV_VarParamProp::PutBackMoved(double x, bool wasDefault) {
  holder_->version_ += wasDefault ? 3 : 2;
  if (hasCurrent_) return;  // the current value is the value held before the move: x
  held_->current->SetReal(x);
  hasCurrent_ = true;
}

inline bool QV_VarParamProp::TakeRealInPlace(const QV_Value* record) {
  if (!record || record->value().kind() != KXValue::KReal) return false;
  return TakeRealInPlace(record->value().Real(), static_cast<unsigned>(record->context()),
                         static_cast<unsigned>(record->level()), record->statement());
}

inline bool QV_VarParamProp::TakeRealInPlace(double x, unsigned context, unsigned level, int statement) {
  if (!model_ || !QuietReals()) return false;
  if (!std::isfinite(x) || (hasModel_ && !stale_ && static_cast<int>(level) < model_->level())) return false;
  if (!hasModel_ || hasCurrent_ || !model_->value().IdenticalReal(x)) {
    Changed();
    model_->ResetValue(x);
  }
  model_->ResetOrigin(context, level, statement);
  hasModel_ = true;
  stale_ = false;
  hasCurrent_ = false;
  return true;
}

// The generic names the generated code uses for a set member.
using QV_Set = QV_VarParam;
