#include "qormexp/varparam.h"

#include <algorithm>
#include <cmath>

#include "qormexp/derivative.h"

// The framework's own defaults, for every attribute that a type class does not override:
//   real variable   value 1.0, bounds -1e35 and 1e35, specification free (1),
//                   no physical quantity or unit (""), unit-table column and row 0;
//   real parameter  value 0.0, bounds -1e35 and 1e35;
//   integer 0, logical false, string "", sets empty; no valid-value list (any value).
namespace {
constexpr double kFrameworkLower = -1e35;
constexpr double kFrameworkUpper = 1e35;

KXValue FrameworkDefault(QV_VarParam::ValueKind kind, QV_VarParamProp::Attribute attribute, bool variable) {
  switch (attribute) {
    case QV_VarParamProp::LOWER: return KXValue(kFrameworkLower);
    case QV_VarParamProp::UPPER: return KXValue(kFrameworkUpper);
    case QV_VarParamProp::SPEC: return KXValue(QV_SPEC_FREE);
    case QV_VarParamProp::RECORD: return KXValue(false);
    case QV_VarParamProp::VALUE: break;
  }
  switch (kind) {
    case QV_VarParam::RealKind: return KXValue(variable ? 1.0 : 0.0);
    case QV_VarParam::IntegerKind: return KXValue(0);
    case QV_VarParam::LogicalKind: return KXValue(false);
    case QV_VarParam::StringKind: return KXValue("");
    case QV_VarParam::StringSetKind: return QV_StrSetValue();
    case QV_VarParam::IntegerSetKind: return QV_IntSetValue();
  }
  return KXValue();
}
}  // namespace

// ---- QV_VarParamProp ------------------------------------------------------------------------

QV_VarParamProp::QV_VarParamProp(QV_VarParam* holder, Attribute attribute) : holder_(holder), attribute_(attribute) {}
QV_VarParamProp::~QV_VarParamProp() = default;

const KXValue& QV_VarParamProp::Value() const {
  if (hasCurrent_) return current_;
  if (hasUser_) return user_;
  if (model_) return model_->value();
  default_ = holder_->DefaultOf(attribute_);
  return default_;
}

bool QV_VarParamProp::IsDefaultAssignment() const { return !hasUser_ && !model_; }
const QV_Value* QV_VarParamProp::Record() const { return model_.get(); }

KXValue QV_VarParamProp::Coerced(const KXValue& v) const {
  QV_VarParam::ValueKind k = holder_->valueKind();
  if (attribute_ == SPEC || attribute_ == RECORD) return v;
  if (attribute_ != VALUE || k == QV_VarParam::RealKind) {
    if (v.kind() == KXValue::KInteger || v.kind() == KXValue::KLogical) return KXValue(v.Real());
    return v;
  }
  if (k == QV_VarParam::IntegerKind && v.kind() == KXValue::KReal && v.Real() == std::floor(v.Real()))
    return KXValue(static_cast<long long>(v.Real()));
  if ((k == QV_VarParam::StringSetKind || k == QV_VarParam::IntegerSetKind) && v.kind() == KXValue::KNone)
    return FrameworkDefault(k, VALUE, false);
  return v;
}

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
      QV_SetValue valid = holder_->ValidValues();
      if (valid.SetSize() > 0 && !valid.ContainsCI(v.Str())) return QV_ASSIGN_INVALID;
      return QV_ASSIGN_OK;
    }
    default: return QV_ASSIGN_OK;
  }
}

void QV_VarParamProp::Changed(const KXValue& before) {
  if (attribute_ == VALUE && Value() != before) holder_->NotifyChanged();
}

QV_AssignStatus QV_VarParamProp::Assign(const QV_Value* record) {
  if (!record) return QV_ASSIGN_WRONG_KIND;
  KXValue v = Coerced(record->value());
  QV_AssignStatus s = Check(v);
  if (s != QV_ASSIGN_OK) return s;
  KXValue before = Value();
  if (!model_ || stale_ || record->level() >= model_->level()) {
    model_ = std::make_unique<QV_Value>(v, static_cast<unsigned>(record->context()),
                                        static_cast<unsigned>(record->level()), record->statement());
    stale_ = false;
  }
  hasCurrent_ = false;
  Changed(before);
  return QV_ASSIGN_OK;
}

QV_AssignStatus QV_VarParamProp::AssignUser(const KXValue& value) {
  KXValue v = Coerced(value);
  QV_AssignStatus s = Check(v);
  if (s != QV_ASSIGN_OK) return s;
  KXValue before = Value();
  user_ = v;
  hasUser_ = true;
  hasCurrent_ = false;
  Changed(before);
  return QV_ASSIGN_OK;
}

void QV_VarParamProp::ClearUser() {
  KXValue before = Value();
  hasUser_ = false;
  Changed(before);
}

void QV_VarParamProp::Retract() {
  KXValue before = Value();
  model_.reset();
  stale_ = false;
  hasCurrent_ = false;
  Changed(before);
}

void QV_VarParamProp::BeginCycle() {
  KXValue before = Value();
  stale_ = model_ != nullptr;
  hasCurrent_ = false;
  Changed(before);
}

void QV_VarParamProp::EndCycle() {
  if (stale_) Retract();
}

void QV_VarParamProp::SetCurrentValue(double v) {
  KXValue before = Value();
  current_ = KXValue(v);
  hasCurrent_ = true;
  Changed(before);
}

void QV_VarParamProp::SetCurrentValue(const char* v) {
  KXValue before = Value();
  current_ = KXValue(v ? v : "");
  hasCurrent_ = true;
  Changed(before);
}

// ---- QV_VarParam ----------------------------------------------------------------------------

QV_VarParam::QV_VarParam(ValueKind kind, bool construct) : value_(this, QV_VarParamProp::VALUE), valueKind_(kind) {
  if (construct) InitializeSystemAttributes();
}
QV_VarParam::~QV_VarParam() {
  std::vector<QV_ValueListener*> copy = listeners_;
  for (QV_ValueListener* l : copy) l->HolderGone(*this);
}

KXValue QV_VarParam::DefaultOf(QV_VarParamProp::Attribute attribute) const {
  const QV_Value* hook = nullptr;
  switch (attribute) {
    case QV_VarParamProp::VALUE: hook = QV_DefaultVALUE(); break;
    case QV_VarParamProp::LOWER: hook = QV_DefaultLOWER(); break;
    case QV_VarParamProp::UPPER: hook = QV_DefaultUPPER(); break;
    case QV_VarParamProp::SPEC: case QV_VarParamProp::RECORD: break;
  }
  if (hook) {
    if (attribute == QV_VarParamProp::VALUE && valueKind_ == IntegerKind && hook->value().kind() == KXValue::KReal)
      return KXValue(static_cast<long long>(hook->value().Real()));
    return hook->value();
  }
  return FrameworkDefault(valueKind_, attribute, dynamic_cast<const QV_Variable*>(this) != nullptr);
}

QV_SetValue QV_VarParam::ValidValues() const {
  const QV_Value* hook = QV_DefaultVALID();
  return hook ? QV_SetValue(hook->value()) : QV_SetValue();
}

void QV_VarParam::AddListener(QV_ValueListener* l) {
  if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}
void QV_VarParam::RemoveListener(QV_ValueListener* l) {
  listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}
void QV_VarParam::NotifyChanged() {
  std::vector<QV_ValueListener*> copy = listeners_;
  for (QV_ValueListener* l : copy) l->ValueChanged(*this);
}

// ---- concrete framework value classes ---------------------------------------------------------

QV_Variable::QV_Variable(bool construct)
    : QV_VarParam(RealKind, false),
      spec_(this, QV_VarParamProp::SPEC),
      lower_(this, QV_VarParamProp::LOWER),
      upper_(this, QV_VarParamProp::UPPER),
      record_(this, QV_VarParamProp::RECORD) {
  if (construct) InitializeSystemAttributes();
}
QV_Variable::~QV_Variable() = default;

QV_REALVARIABLE::QV_REALVARIABLE(bool construct) : QV_Variable(construct) {}

QV_REALPARAMETER::QV_REALPARAMETER(bool construct)
    : QV_VarParam(RealKind, construct), lower_(this, QV_VarParamProp::LOWER), upper_(this, QV_VarParamProp::UPPER) {}
QV_REALPARAMETER::~QV_REALPARAMETER() = default;

QV_INTEGERPARAMETER::QV_INTEGERPARAMETER(bool construct) : QV_VarParam(IntegerKind, construct) {}
QV_LOGICALPARAMETER::QV_LOGICALPARAMETER(bool construct) : QV_VarParam(LogicalKind, construct) {}
QV_STRINGPARAMETER::QV_STRINGPARAMETER(bool construct) : QV_VarParam(StringKind, construct) {}
QV_STRINGSET::QV_STRINGSET(bool construct) : QV_VarParam(StringSetKind, construct) {}
QV_INTEGERSET::QV_INTEGERSET() : QV_VarParam(IntegerSetKind, true) {}
