/*
 * Resolves, checks and changes the attributes of variables and parameters. An assignment to a
 * QV_VarParamProp is coerced to the kind its holder asks for, checked, and stored as a model
 * record or a user value; a current value is set apart from both and dropped by the next stored
 * assignment. ChangeWatch brackets these writes, raising the holder's version and telling
 * followers when the resolved value differs afterwards. Defaults come from the holder's hook where
 * it has one, otherwise from constants shared by every holder. Steps that may run out of memory
 * mostly run under qv::Guarded, and a flag such as hasModel_ is set only after its value is in
 * place.
 */
#include "qormexp/varparam.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "qormexp/derivative.h"
#include "qormexp/exhaustion.h"

// The framework's own defaults, for every attribute that a type class does not override:
//   real variable   value 1.0, bounds -1e35 and 1e35, specification free (1),
//                   no physical quantity or unit (""), unit-table column and row 0;
//   real parameter  value 0.0, bounds -1e35 and 1e35;
//   integer 0, logical false, string "", sets empty; no valid-value list (any value).
namespace qv::detail {
const KXValue frameworkLower{kFrameworkLower};
const KXValue frameworkUpper{kFrameworkUpper};
}  // namespace qv::detail

namespace {
// The framework's defaults are constants that every holder without a hook shares.
struct FrameworkDefaults {
  const KXValue spec{QV_SPEC_FREE}, no{false}, variableValue{1.0}, parameterValue{0.0}, integer{0}, empty{""}, none{};
  const QV_StrSetValue strings;
  const QV_IntSetValue integers;
};
const FrameworkDefaults g_defaults;

// Returns a reference into constants that live as long as the program, so callers neither copy nor
// own the result. The kind matters for VALUE alone, and `variable` only for a real VALUE.
const KXValue& FrameworkDefault(QV_VarParam::ValueKind kind, QV_VarParamProp::Attribute attribute, bool variable) {
  const FrameworkDefaults& d = g_defaults;
  switch (attribute) {
    case QV_VarParamProp::LOWER: return qv::detail::frameworkLower;
    case QV_VarParamProp::UPPER: return qv::detail::frameworkUpper;
    case QV_VarParamProp::SPEC: return d.spec;
    case QV_VarParamProp::RECORD: return d.no;
    case QV_VarParamProp::VALUE: break;
  }
  switch (kind) {
    case QV_VarParam::RealKind: return variable ? d.variableValue : d.parameterValue;
    case QV_VarParam::IntegerKind: return d.integer;
    case QV_VarParam::LogicalKind: return d.no;
    case QV_VarParam::StringKind: return d.empty;
    case QV_VarParam::StringSetKind: return d.strings;
    case QV_VarParam::IntegerSetKind: return d.integers;
  }
  return d.none;
}
}  // namespace

// ---- QV_VarParamProp ------------------------------------------------------------------------

QV_VarParamProp::Held& QV_VarParamProp::TheHeld() const {
  if (!held_) held_ = std::make_unique<Held>();
  return *held_;
}

// The reference may lie in the holder's hook, the shared constants or held_->converted. A later
// conversion overwrites that last one in place, so a caller that needs the old value must copy it.
const KXValue& QV_VarParamProp::DefaultValue() const {
  switch (attribute_) {
    case LOWER: case UPPER: return holder_->BoundDefault(attribute_);
    case SPEC: return g_defaults.spec;
    case RECORD: return g_defaults.no;
    case VALUE: break;
  }
  if (held_) return holder_->DefaultOf(attribute_, held_->converted);
  // The holder converts a default only now and then: the place for it is made when it does.
  std::unique_ptr<KXValue> converted;
  const KXValue& v = holder_->DefaultOf(attribute_, converted);
  if (!converted) return v;
  // v stays where it is; without room to keep it the step fails, and the framework's own default
  // stands in till then. Out of the way of the common reading, which converts nothing.
  const auto keep = [&]() __attribute__((noinline)) -> const KXValue& {
    // Moving the unique_ptr hands over ownership without moving the KXValue, so v still refers to
    // it. If TheHeld() cannot allocate, `converted` still owns the value and destroys it on
    // return, so v must not be returned then.
    if (qv::Guarded(false, [&] { return (TheHeld().converted = std::move(converted)) != nullptr; })) return v;
    return FrameworkDefault(holder_->valueKind(), attribute_, holder_->HasTraits(QV_TRAIT_VARIABLE));
  };
  return keep();
}

// Retracting clears hasModel_ but leaves the object in model_ for reuse, so the flag decides, not
// the pointer.
const QV_Value* QV_VarParamProp::Record() const { return hasModel_ ? model_.get() : nullptr; }

// The result refers to v, to scratch or to a shared constant, so both arguments must outlive its
// use. A value that cannot be converted comes back unchanged and is left for Check to refuse.
const KXValue& QV_VarParamProp::Coerced(const KXValue& v, std::optional<KXValue>& scratch) const {
  QV_VarParam::ValueKind k = holder_->valueKind();
  if (attribute_ == SPEC || attribute_ == RECORD) return v;
  if (attribute_ != VALUE || k == QV_VarParam::RealKind) {
    if (v.kind() == KXValue::KInteger || v.kind() == KXValue::KLogical) return scratch.emplace(v.Real());
    return v;
  }
  // Only whole reals convert: 3.0 becomes integer 3, while 3.5 stays real and Check answers
  // QV_ASSIGN_WRONG_KIND.
  if (k == QV_VarParam::IntegerKind && v.kind() == KXValue::KReal && v.Real() == std::floor(v.Real()))
    return scratch.emplace(static_cast<long long>(v.Real()));
  // Assigning "none" to a set therefore empties it instead of being refused.
  if ((k == QV_VarParam::StringSetKind || k == QV_VarParam::IntegerSetKind) && v.kind() == KXValue::KNone)
    return FrameworkDefault(k, VALUE, false);
  return v;
}

// Expects a value that has been through Coerced: an integer meant for a real attribute would be
// refused here. Changes nothing.
QV_AssignStatus QV_VarParamProp::Check(const KXValue& v) const {
  QV_VarParam::ValueKind k = holder_->valueKind();
  if (attribute_ == SPEC) return v.kind() == KXValue::KSpec ? QV_ASSIGN_OK : QV_ASSIGN_WRONG_KIND;
  if (attribute_ == RECORD) return v.kind() == KXValue::KLogical ? QV_ASSIGN_OK : QV_ASSIGN_WRONG_KIND;
  bool real = attribute_ != VALUE || k == QV_VarParam::RealKind;
  if (real) {
    if (v.kind() != KXValue::KReal) return QV_ASSIGN_WRONG_KIND;
    return std::isfinite(v.Real()) ? QV_ASSIGN_OK : QV_ASSIGN_NOT_FINITE;
  }
  switch (k) {
    case QV_VarParam::IntegerKind: return v.kind() == KXValue::KInteger ? QV_ASSIGN_OK : QV_ASSIGN_WRONG_KIND;
    case QV_VarParam::LogicalKind: return v.kind() == KXValue::KLogical ? QV_ASSIGN_OK : QV_ASSIGN_WRONG_KIND;
    case QV_VarParam::StringSetKind: return v.kind() == KXValue::KStringSet ? QV_ASSIGN_OK : QV_ASSIGN_WRONG_KIND;
    case QV_VarParam::IntegerSetKind: return v.kind() == KXValue::KIntegerSet ? QV_ASSIGN_OK : QV_ASSIGN_WRONG_KIND;
    case QV_VarParam::StringKind: {
      if (v.kind() != KXValue::KString) return QV_ASSIGN_WRONG_KIND;
      // A missing or empty list admits any string. The comparison ignores case, but the string is
      // stored as it was spelled in the assignment.
      const QV_Value* valid = holder_->QV_DefaultVALID();
      if (valid && valid->value().IsSet() && valid->value().SetSize() > 0 && !valid->value().ContainsCI(v.Str()))
        return QV_ASSIGN_INVALID;
      return QV_ASSIGN_OK;
    }
    default: return QV_ASSIGN_OK;
  }
}

// Counts a change of the holder's value, and of a specification. The value before is kept only
// when someone follows it, so an unwatched attribute changes at the cost of the change alone.
class QV_VarParamProp::ChangeWatch {
 public:
  // Must be constructed before the first write, since it reads the value in force. The version and
  // the bound count go up even if the value turns out the same; followers and the specification
  // count depend on the comparison in the destructor.
  explicit ChangeWatch(const QV_VarParamProp& p) : p_(p) {
    if (p.attribute_ == VALUE) {
      ++p.holder_->version_;
      if (p.holder_->IsFollowed()) before_.emplace(p.Value());
    }
    if (p.attribute_ == SPEC) spec_ = p.Value().SpecValue();
    if (p.attribute_ == LOWER || p.attribute_ == UPPER) qv::CountBoundChange();
  }
  // Runs once the flags and values have been written, so Value() gives the new result. Retracting
  // a model value that equals the default, for instance, notifies nobody.
  ~ChangeWatch() {
    if (before_ && p_.Value() != *before_) p_.holder_->NotifyChanged();
    if (p_.attribute_ == SPEC && p_.Value().SpecValue() != spec_) CountSpecificationChange();
  }

 private:
  const QV_VarParamProp& p_;
  std::optional<KXValue> before_;
  QV_SpecType spec_ = QV_SPEC_FREE;
};

QV_AssignStatus QV_VarParamProp::Replace(const QV_Value* record) { return Take(record, true); }

QV_AssignStatus QV_VarParamProp::Take(const QV_Value* record, bool whateverLevel) {
  return qv::Guarded(QV_ASSIGN_NO_MEMORY, [&] { return Taken(record, whateverLevel); });
}

QV_AssignStatus QV_VarParamProp::Taken(const QV_Value* record, bool whateverLevel) {
  if (!record) return QV_ASSIGN_WRONG_KIND;
  // A held record of level 3 withstands a new one of level 2, but gives way to level 3 or above,
  // or to any level once it is stale from an earlier cycle.
  const bool replaces = whateverLevel || !hasModel_ || stale_ || record->level() >= model_->level();
  const KXValue& given = record->value();
  // A current value rules out this shortcut, because dropping it may change what the attribute
  // resolves to.
  if (replaces && hasModel_ && !hasCurrent_ && model_->value().Identical(given)) {
    // The same value again (a statement of each cycle): it needs no conversion and passed the
    // checks before, and only the record's origin changes, which no follower sees.
    model_->ResetOrigin(static_cast<unsigned>(record->context()), static_cast<unsigned>(record->level()),
                        record->statement());
    stale_ = false;
    return QV_ASSIGN_OK;
  }
  std::optional<KXValue> scratch;
  const KXValue& v = Coerced(given, scratch);
  const QV_AssignStatus s = Check(v);
  if (s == QV_ASSIGN_OK) return Store(v, record, replaces);
  if (whateverLevel) {
    stale_ = false;
    hasCurrent_ = false;
  }
  return s;
}

QV_AssignStatus QV_VarParamProp::Store(const KXValue& v, const QV_Value* record, bool replaces) {
  const auto context = static_cast<unsigned>(record->context());
  const auto level = static_cast<unsigned>(record->level());
  // An integer attribute holding 3 that is given 3.0 misses the first comparison in Taken and is
  // caught here.
  if (replaces && hasModel_ && !hasCurrent_ && model_->value().Identical(v)) {
    // The same value as converted.
    model_->ResetOrigin(context, level, record->statement());
    stale_ = false;
    return QV_ASSIGN_OK;
  }
  // Placed after the shortcut so that repeating a value does not raise the holder's version.
  ChangeWatch watch(*this);
  if (replaces) {
    // The record object outlives a retraction and is overwritten in place, so model_ may be set
    // while hasModel_ is false.
    if (model_) model_->Reset(v, context, level, record->statement());
    else model_ = qv::MakePooled<QV_Value>(v, context, level, record->statement());
    hasModel_ = true;
    stale_ = false;
  }
  // This happens even when the record was too low in level to replace the held one: the assignment
  // still ends the current value and returns QV_ASSIGN_OK.
  hasCurrent_ = false;
  return QV_ASSIGN_OK;
}

// A refused value returns before the watch is made, so nothing changes and nothing is counted. The
// user value is kept beside the model record, which stays as it was.
QV_AssignStatus QV_VarParamProp::AssignUser(const KXValue& value) {
  std::optional<KXValue> scratch;
  const KXValue& v = Coerced(value, scratch);
  QV_AssignStatus s = Check(v);
  if (s != QV_ASSIGN_OK) return s;
  ChangeWatch watch(*this);
  Held& held = TheHeld();
  if (held.user) *held.user = v;
  else held.user = std::make_unique<KXValue>(v);
  hasUser_ = true;
  hasCurrent_ = false;
  return QV_ASSIGN_OK;
}

// Only the flag goes: the storage waits for the next AssignUser, and a current value stays in
// force, unlike in RetractWatched.
void QV_VarParamProp::ClearUser() {
  ChangeWatch watch(*this);
  hasUser_ = false;
}

// Guarded because the watch copies the old value of a followed holder, which may need memory. If
// that fails, the flags are still untouched. A user value survives the retraction.
void QV_VarParamProp::RetractWatched() {
  qv::Guarded([&] {
    ChangeWatch watch(*this);
    hasModel_ = false;
    stale_ = false;
    hasCurrent_ = false;
  });
}

// An attribute that holds neither a model assignment nor a current value has nothing to begin.
void QV_VarParamProp::BeginHeldCycle() {
  ChangeWatch watch(*this);
  // The model value stays in force but is now stale, so the first valid assignment of the new
  // cycle replaces it whatever its level. After that, levels count again.
  stale_ = hasModel_;
  hasCurrent_ = false;
}

// The number is stored as a real as given, without passing through Coerced or Check.
void QV_VarParamProp::SetCurrentValueWatched(double v) {
  qv::Guarded([&] {
    ChangeWatch watch(*this);
    Held& held = TheHeld();
    if (held.current) held.current->SetReal(v);
    else held.current = std::make_unique<KXValue>(v);
    hasCurrent_ = true;
  });
}

// Where the attribute is not at its default, xp becomes the current value and no record is
// involved. Otherwise xp is assigned through the caller's record, and the first result tells
// whether it was accepted. The second result tells which way was taken, matching wasDefault in
// PutBackReal.
QV_VarParamProp::RealMove QV_VarParamProp::MoveReal(QV_Value& record, double xp) {
  if (!IsDefaultAssignment()) {
    SetCurrentValue(xp);
    return {true, false};
  }
  record.ResetValue(xp);
  return {Assign(&record) == QV_ASSIGN_OK, true};
}

void QV_VarParamProp::PutBackReal(double x, bool wasDefault) {
  // Retracting also drops the current value, so x has to be set afterwards.
  if (wasDefault) Retract();
  SetCurrentValue(x);
}

void QV_VarParamProp::SetCurrentValue(const char* v) {
  qv::Guarded([&] {
    ChangeWatch watch(*this);
    // Built before the held value is touched, so that running out of memory here leaves the
    // earlier text in place. Null is stored as an empty string.
    KXValue text(v ? v : "");
    Held& held = TheHeld();
    if (held.current) *held.current = std::move(text);
    else held.current = std::make_unique<KXValue>(std::move(text));
    hasCurrent_ = true;
  });
}

namespace qv::detail {
// Counts for the whole process, not for one holder. The relaxed increments in this code make each
// count exact but order no other data between threads.
std::atomic<unsigned long long> followedChanges{0};
std::atomic<unsigned long long> specificationChanges{0};
std::atomic<unsigned long long> boundChanges{0};
}  // namespace qv::detail

namespace {
std::atomic<unsigned long long>& g_followedChanges = qv::detail::followedChanges;
std::atomic<unsigned long long>& g_specificationChanges = qv::detail::specificationChanges;
}  // namespace

void QV_VarParamProp::CountSpecificationChange() { g_specificationChanges.fetch_add(1, std::memory_order_relaxed); }

// ---- QV_VarParam ----------------------------------------------------------------------------

QV_VarParam::QV_VarParam(ValueKind kind, bool construct) : valueKind_(kind), value_(this, QV_VarParamProp::VALUE) {
  AddTraits(kTrait);
  // A derived class passes false to put this off until its own attributes are built, as
  // QV_Variable does.
  if (construct) InitializeSystemAttributes();
}
QV_VarParam::~QV_VarParam() {
  if (!stamp_) return;
  // The stamp records that its holder has ended, and the shared count goes up as for a change of
  // value, so followers comparing counts notice it.
  stamp_->gone = true;
  g_followedChanges.fetch_add(1, std::memory_order_relaxed);
}

// scratch is written only when a hook's value needs converting, and the result then lies in it, so
// the caller must keep scratch while using the reference.
const KXValue& QV_VarParam::DefaultOf(QV_VarParamProp::Attribute attribute, std::unique_ptr<KXValue>& scratch) const {
  if (attribute == QV_VarParamProp::LOWER || attribute == QV_VarParamProp::UPPER) return BoundDefault(attribute);
  const QV_Value* hook = attribute == QV_VarParamProp::VALUE ? QV_DefaultVALUE() : nullptr;
  if (hook) {
    // The conversion truncates: a hook giving 2.7 yields the default 2, whereas an assignment of
    // 2.7 is refused.
    if (attribute == QV_VarParamProp::VALUE && valueKind_ == IntegerKind && hook->value().kind() == KXValue::KReal) {
      const KXValue converted(static_cast<long long>(hook->value().Real()));
      // Reusing the object keeps references returned earlier pointing at a live value. If a new
      // one cannot be allocated, the shared integer default 0 is returned instead.
      if (scratch) *scratch = converted;
      else if (!qv::Guarded(false, [&] { return (scratch = std::make_unique<KXValue>(converted)) != nullptr; }))
        return FrameworkDefault(valueKind_, attribute, false);
      return *scratch;
    }
    return hook->value();
  }
  return FrameworkDefault(valueKind_, attribute, HasTraits(QV_TRAIT_VARIABLE));
}

// Returns a copy of its own. Without a hook, or with one whose value is no set, it is an empty
// string set, which Check takes as no restriction.
QV_SetValue QV_VarParam::ValidValues() const {
  const QV_Value* hook = QV_DefaultVALID();
  return hook ? QV_SetValue(hook->value()) : QV_SetValue();
}

void QV_VarParam::NotifyChanged() {
  if (!stamp_) return;
  // The stamp's count tells a follower that this holder changed; the shared count tells cheaply
  // that some followed holder did.
  ++stamp_->changes;
  g_followedChanges.fetch_add(1, std::memory_order_relaxed);
}

// ---- concrete framework value classes ---------------------------------------------------------

QV_Variable::QV_Variable(bool construct)
    : QV_VarParam(RealKind, false),
      spec_(this, QV_VarParamProp::SPEC),
      lower_(this, QV_VarParamProp::LOWER),
      upper_(this, QV_VarParamProp::UPPER),
      record_(this, QV_VarParamProp::RECORD) {
  AddTraits(kTrait);
  // The base was given false, so this runs only now, with the four attributes built and the traits
  // added.
  if (construct) InitializeSystemAttributes();
}
QV_Variable::~QV_Variable() = default;

QV_REALVARIABLE::QV_REALVARIABLE(bool construct) : QV_Variable(construct) {}

// Sets up bounds but no specification or record attribute. With construct true, the base
// initializes the system attributes before the bounds and this class's traits are in place.
QV_REALPARAMETER::QV_REALPARAMETER(bool construct)
    : QV_VarParam(RealKind, construct), lower_(this, QV_VarParamProp::LOWER), upper_(this, QV_VarParamProp::UPPER) {
  AddTraits(kTrait);
}
QV_REALPARAMETER::~QV_REALPARAMETER() = default;

// This class and those after it differ in the kind they pass, which selects their branch in
// Coerced, Check and FrameworkDefault.
QV_INTEGERPARAMETER::QV_INTEGERPARAMETER(bool construct) : QV_VarParam(IntegerKind, construct) {}
QV_LOGICALPARAMETER::QV_LOGICALPARAMETER(bool construct) : QV_VarParam(LogicalKind, construct) {}
QV_STRINGPARAMETER::QV_STRINGPARAMETER(bool construct) : QV_VarParam(StringKind, construct) {}
QV_STRINGSET::QV_STRINGSET(bool construct) : QV_VarParam(StringSetKind, construct) {}
// Has no construct flag, so the system attributes are always initialized by the base constructor.
QV_INTEGERSET::QV_INTEGERSET() : QV_VarParam(IntegerSetKind, true) {}
