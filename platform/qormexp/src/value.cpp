#include "qormexp/value.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qormexp/container.h"

namespace qv {
bool EqualsIgnoreCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

std::string QuotedText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// The shortest digits that read back to the same double, written in fixed notation for decimal
// exponents from -4 to 15 ("5000.0", "0.0001", "10.0") and in scientific notation otherwise
// ("1e-05", "1e+35"), with ".0" on whole values.
std::string FormatReal(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0.0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[40];
  for (int precision = 0; precision <= 16; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*e", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  // buf: [-]d[.ddd]e[+-]XX
  std::string text(buf);
  const std::size_t e = text.find('e');
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const std::string sign = v < 0 ? "-" : "";
  if (exponent >= -4 && exponent < 16) {
    std::string fixed;
    if (exponent < 0) {
      fixed = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exponent + 1) {
      fixed = digits + std::string(static_cast<std::size_t>(exponent + 1 - static_cast<int>(digits.size())), '0') + ".0";
    } else {
      fixed = digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." + digits.substr(static_cast<std::size_t>(exponent + 1));
    }
    return sign + fixed;
  }
  std::string mantissa = digits.substr(0, 1);
  if (digits.size() > 1) mantissa += "." + digits.substr(1);
  char exp[16];
  std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
  return sign + mantissa + exp;
}
}  // namespace qv

KXValue::KXValue() : kind_(KNone) {}
KXValue::KXValue(double v) : kind_(KReal), real_(v) {}
KXValue::KXValue(int v) : kind_(KInteger), int_(v) {}
KXValue::KXValue(long long v) : kind_(KInteger), int_(v) {}
KXValue::KXValue(bool v) : kind_(KLogical), int_(v ? 1 : 0) {}
KXValue::KXValue(const char* v) : kind_(KString), str_(v ? v : "") {}
KXValue::KXValue(QV_SpecType v) : kind_(KSpec), int_(v) {}
KXValue::KXValue(const KXValue&) = default;
KXValue& KXValue::operator=(const KXValue&) = default;
KXValue::~KXValue() = default;

double KXValue::Real() const {
  switch (kind_) {
    case KReal: return real_;
    case KInteger: case KLogical: case KSpec: return static_cast<double>(int_);
    default: return 0.0;
  }
}
long long KXValue::Integer() const { return kind_ == KReal ? static_cast<long long>(real_) : int_; }
bool KXValue::Logical() const { return kind_ == KReal ? real_ != 0.0 : int_ != 0; }
const char* KXValue::Str() const { return str_.c_str(); }
QV_SpecType KXValue::SpecValue() const { return static_cast<QV_SpecType>(int_); }

int KXValue::CompareCI(const char* literal) const {
  if (kind_ != KString) return 1;
  return qv::EqualsIgnoreCase(str_.c_str(), literal ? literal : "") ? 0 : 1;
}

int KXValue::SetSize() const {
  if (kind_ == KStringSet) return static_cast<int>(strings_.size());
  if (kind_ == KIntegerSet) return static_cast<int>(ints_.size());
  return 0;
}
bool KXValue::Contains(const char* e) const {
  return e && std::find(strings_.begin(), strings_.end(), e) != strings_.end();
}
bool KXValue::ContainsCI(const char* e) const {
  return std::any_of(strings_.begin(), strings_.end(),
                     [e](const std::string& s) { return qv::EqualsIgnoreCase(s.c_str(), e); });
}
bool KXValue::Contains(long long e) const { return std::find(ints_.begin(), ints_.end(), e) != ints_.end(); }
void KXValue::AddElement(const char* e) {
  if (kind_ == KNone) kind_ = KStringSet;
  if (e && !Contains(e)) strings_.emplace_back(e);
}
void KXValue::AddElement(long long e) {
  if (kind_ == KNone) kind_ = KIntegerSet;
  if (!Contains(e)) ints_.push_back(e);
}

KXValue& KXValue::operator+=(const KXValue& o) {
  if (kind_ == KNone && o.IsSet()) kind_ = o.kind_;
  for (const auto& s : o.strings_) AddElement(s.c_str());
  for (long long i : o.ints_) AddElement(i);
  return *this;
}
KXValue& KXValue::operator*=(const KXValue& o) {
  strings_.erase(std::remove_if(strings_.begin(), strings_.end(),
                                [&o](const std::string& s) { return !o.Contains(s.c_str()); }),
                 strings_.end());
  ints_.erase(std::remove_if(ints_.begin(), ints_.end(), [&o](long long i) { return !o.Contains(i); }),
              ints_.end());
  return *this;
}

KXValue& KXValue::operator-=(const char* e) {
  if (e) strings_.erase(std::remove(strings_.begin(), strings_.end(), e), strings_.end());
  return *this;
}
int KXValue::operator>=(const char* e) const { return Contains(e) ? 1 : 0; }
void KXValue::Clear() {
  strings_.clear();
  ints_.clear();
}

bool KXValue::operator==(const KXValue& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case KNone: return true;
    case KReal: return real_ == o.real_ || (std::isnan(real_) && std::isnan(o.real_));
    case KString: return str_ == o.str_;
    case KStringSet: return strings_ == o.strings_;
    case KIntegerSet: return ints_ == o.ints_;
    default: return int_ == o.int_;
  }
}

std::string KXValue::Text() const {
  switch (kind_) {
    case KNone: return "none";
    case KReal: return qv::FormatReal(real_);
    case KInteger: case KSpec: return std::to_string(int_);
    case KLogical: return int_ ? "true" : "false";
    case KString: return qv::QuotedText(str_);
    case KStringSet: {
      std::string t = "{";
      for (std::size_t i = 0; i < strings_.size(); ++i) t += (i ? ", " : "") + qv::QuotedText(strings_[i]);
      return t + "}";
    }
    case KIntegerSet: {
      std::string t = "{";
      for (std::size_t i = 0; i < ints_.size(); ++i) t += (i ? ", " : "") + std::to_string(ints_[i]);
      return t + "}";
    }
  }
  return "";
}

QV_SetValue::QV_SetValue() { kind_ = KStringSet; }
QV_SetValue::QV_SetValue(const KXValue& v) : KXValue(v) {
  if (!IsSet()) {
    *static_cast<KXValue*>(this) = KXValue();
    kind_ = KStringSet;
  }
}

QV_StrSetValue::QV_StrSetValue(const char* literal) {
  kind_ = KStringSet;
  if (!literal) return;
  std::string element;
  for (const char* p = literal; *p; ++p) {
    if (*p == '"') {
      AddElement(element.c_str());
      element.clear();
    } else {
      element += *p;
    }
  }
}

QV_StrSetValue::QV_StrSetValue(const KXValue& set) : QV_SetValue(set) {}

QV_IntSetValue::QV_IntSetValue() { kind_ = KIntegerSet; }
QV_IntSetValue::QV_IntSetValue(const KXValue& set) : QV_SetValue(set) {
  if (kind_ != KIntegerSet) {
    *static_cast<KXValue*>(this) = KXValue();
    kind_ = KIntegerSet;
  }
}
QV_IntSetValue::QV_IntSetValue(const std::vector<long long>& elements) {
  kind_ = KIntegerSet;
  for (long long e : elements) AddElement(e);
}

QV_IntSetValue::QV_IntSetValue(long long first, long long last) {
  kind_ = KIntegerSet;
  if (last < first) return;
  // Compared as a difference so that no count overflows.
  if ((first < 0 && last > LLONG_MAX + first) || last - first >= qv::kMaxRangeElements) {
    qv::ReportFailure(("integer range " + std::to_string(first) + " to " + std::to_string(last) + ": more than " +
                       std::to_string(qv::kMaxRangeElements) + " elements")
                          .c_str());
    return;
  }
  ints_.reserve(static_cast<std::size_t>(last - first + 1));
  for (long long e = first; e <= last; ++e) ints_.push_back(e);
}

int LogicalNot(int flag) { return (flag & 0xff) == 0 ? 1 : 0; }

QV_Value::QV_Value(double v, unsigned flags) : value_(v), flags_(flags) {}
void QV_Value::ResetValue(double v) { value_ = KXValue(v); }
QV_Value::QV_Value(const char* v, unsigned flags) : value_(v), flags_(flags) {}
QV_Value::QV_Value(bool v, unsigned flags) : value_(v), flags_(flags) {}
QV_Value::QV_Value(const QV_SetValue& v, unsigned flags) : value_(v), flags_(flags) {}
QV_Value::QV_Value(double v, unsigned c, unsigned l, int n) : value_(v), context_(c), level_(l), statement_(n) {}
QV_Value::QV_Value(int v, unsigned c, unsigned l, int n) : value_(v), context_(c), level_(l), statement_(n) {}
QV_Value::QV_Value(bool v, unsigned c, unsigned l, int n) : value_(v), context_(c), level_(l), statement_(n) {}
QV_Value::QV_Value(const char* v, unsigned c, unsigned l, int n) : value_(v), context_(c), level_(l), statement_(n) {}
QV_Value::QV_Value(const QV_SetValue& v, unsigned c, unsigned l, int n)
    : value_(v), context_(c), level_(l), statement_(n) {}
QV_Value::QV_Value(const KXValue& v, unsigned c, unsigned l, int n)
    : value_(v), context_(c), level_(l), statement_(n) {}
QV_Value::QV_Value(QV_SpecType v, unsigned c, unsigned l, int n) : value_(v), context_(c), level_(l), statement_(n) {}
QV_Value::QV_Value(const QV_Value&) = default;
QV_Value& QV_Value::operator=(const QV_Value&) = default;
QV_Value::~QV_Value() = default;

void QV_Value::ResetValue(const char* v) { value_ = KXValue(v ? v : ""); }
