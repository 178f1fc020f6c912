// Values as the framework holds them: a KXValue is one real, integer, logical, string,
// specification or set; QV_Value is a value record, a value with the context, level and
// statement number of the assignment that made it.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qormexp/set_elements.h"

enum QV_SpecType { QV_SPEC_FREE = 1, QV_SPEC_INITIAL = 2, QV_SPEC_FIXED = 4 };

class KXValue {
 public:
  enum Kind { KNone, KReal, KInteger, KLogical, KString, KSpec, KStringSet, KIntegerSet };

  KXValue() = default;
  explicit KXValue(double v) : kind_(KReal), real_(v) {}
  explicit KXValue(int v);
  explicit KXValue(long long v);
  explicit KXValue(bool v);
  explicit KXValue(const char* v);  // null gives the empty string
  explicit KXValue(QV_SpecType v);
  // Copies leave an empty string's place alone: most values hold no string.
  KXValue(const KXValue& o) : kind_(o.kind_), real_(o.real_), int_(o.int_), strings_(o.strings_), ints_(o.ints_) {
    if (!o.str_.empty()) str_ = o.str_;
  }
  KXValue(KXValue&&) noexcept = default;
  KXValue& operator=(const KXValue& o) {
    kind_ = o.kind_;
    real_ = o.real_;
    int_ = o.int_;
    if (!o.str_.empty() || !str_.empty()) str_ = o.str_;
    strings_ = o.strings_;
    ints_ = o.ints_;
    return *this;
  }
  KXValue& operator=(KXValue&&) noexcept = default;
  ~KXValue() = default;

  Kind kind() const { return kind_; }
  // Makes this the real v (in place when it is a real already).
  [[gnu::always_inline]] void SetReal(double v) {
    if (kind_ == KReal) real_ = v;
    else BecomeReal(v);
  }
  bool IsSet() const { return kind_ == KStringSet || kind_ == KIntegerSet; }

  // Reals, integers and logicals as a double.
  double Real() const {
    if (kind_ == KReal) return real_;  // the common case first, in one test
    switch (kind_) {
      case KInteger: case KLogical: case KSpec: return static_cast<double>(int_);
      default: return 0.0;
    }
  }
  long long Integer() const;
  bool Logical() const;
  const char* Str() const { return str_.c_str(); }  // the string; empty for other kinds
  std::size_t StrLength() const { return str_.size(); }
  QV_SpecType SpecValue() const;

  // 0 when this string (or set element list) equals the literal ignoring case, else nonzero.
  int CompareCI(const char* literal) const;

  // Sets: elements in insertion order, without duplicates. Copies of a set share its elements
  // (set_elements.h): copying, adding an element and testing membership cost the same at any size.
  int SetSize() const {
    if (kind_ == KStringSet) return static_cast<int>(strings_.count);
    if (kind_ == KIntegerSet) return static_cast<int>(ints_.count);
    return 0;
  }
  qv::ElementView<std::string> StringElements() const { return strings_.View(); }
  qv::ElementView<long long> IntegerElements() const { return ints_.View(); }
  // Whether this set is earlier with none or more elements appended, as their shared elements
  // tell at once; false when they do not (the sets may still be equal).
  bool Extends(const KXValue& earlier) const {
    return kind_ == earlier.kind_ && IsSet() && Extended(strings_, earlier.strings_) && Extended(ints_, earlier.ints_);
  }
  bool Contains(const char* element) const;     // exact match
  bool ContainsCI(const char* element) const;   // ignoring case
  bool Contains(long long element) const;
  // An element added at the end; when memory runs out it is reported and the set is as it was.
  void AddElement(const char* element);
  void AddElement(long long element);
  KXValue& operator+=(const KXValue& other);  // union in place
  KXValue& operator*=(const KXValue& other);  // intersection in place
  KXValue& operator-=(const char* element);    // removes that element (exact match) when present
  int operator>=(const char* element) const;  // nonzero when the set holds that element (exact match)
  void Clear();                                // no elements left; the kind of set stays

  bool operator==(const KXValue& other) const;
  // Equal, and of the same kind, a real of the same bits (0.0 and -0.0 differ): one may stand for
  // the other.
  bool Identical(const KXValue& other) const {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
      case KReal: return IdenticalReal(other.real_);
      case KInteger: case KLogical: case KSpec: return int_ == other.int_;
      case KStringSet:
        if (strings_.store == other.strings_.store && strings_.count == other.strings_.count) return true;
        break;
      case KIntegerSet:
        if (ints_.store == other.ints_.store && ints_.count == other.ints_.count) return true;
        break;
      default: break;
    }
    return *this == other;
  }
  // Whether this is the real v, of the same bits.
  bool IdenticalReal(double v) const { return kind_ == KReal && BitsOf(real_) == BitsOf(v); }
  bool operator!=(const KXValue& other) const { return !(*this == other); }

  // The canonical text: reals shortest round-trip with ".0" on whole values, integers plain,
  // logicals true/false, strings in double quotes (qv::QuotedText), sets {"A", "B"} or {1, 2}.
  std::string Text() const;
  // The same text, appended to out.
  void AppendText(std::string& out) const;

 protected:
  // An element added at the end; throws std::bad_alloc, with the set as it was, when memory runs out.
  void Add(const char* element);
  void Add(long long element);
  // Elements of a set built in one go, in order, without duplicates; these throw like Add.
  void SetIntegers(const std::vector<long long>& elements);
  void SetIntegerRange(long long first, long long last);

  Kind kind_ = KNone;
  double real_ = 0.0;
  long long int_ = 0;
  std::string str_;

 private:
  // SetReal on a value of another kind.
  void BecomeReal(double v);
  // Adds e to the set: to shared storage seen to its end as it is, else to a copy of the
  // elements the value sees.
  template <class T>
  static void Append(qv::SetRef<T>& set, typename qv::SetElements<T>::Key e);
  static std::uint64_t BitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
  }
  template <class T>
  static bool Extended(const qv::SetRef<T>& now, const qv::SetRef<T>& earlier) {
    return earlier.count == 0 || (now.store == earlier.store && now.count >= earlier.count);
  }

  qv::SetRef<std::string> strings_;
  qv::SetRef<long long> ints_;
};

// A set value.
class QV_SetValue : public KXValue {
 public:
  QV_SetValue();
  explicit QV_SetValue(const KXValue& v);
};

// A string set built from a literal in which every element is followed by a double quote
// ("X\"Y\"" is {X, Y}); a null literal is the empty set.
class QV_StrSetValue : public QV_SetValue {
 public:
  explicit QV_StrSetValue(const char* literal = nullptr);
  explicit QV_StrSetValue(const KXValue& set);  // a copy of a set value
};

class QV_IntSetValue : public QV_SetValue {
 public:
  QV_IntSetValue();
  explicit QV_IntSetValue(const std::vector<long long>& elements);
  // The range first, first + 1, ..., last; empty when last < first. A range of more than
  // qv::kMaxRangeElements elements (a count read from a user's value, for instance) is not
  // made: it is reported as a failure (qv::ReportFailure) and the set stays empty.
  QV_IntSetValue(long long first, long long last);
  explicit QV_IntSetValue(const KXValue& set);  // a copy of a set value
};

// A value record. The two-argument forms are the defaults the type classes answer (flags 0);
// the four-argument forms carry an assignment's context, level and statement number.
class QV_Value {
 public:
  QV_Value(double v, unsigned flags) : value_(v), flags_(flags) {}
  QV_Value(const char* v, unsigned flags);
  QV_Value(bool v, unsigned flags);
  QV_Value(const QV_SetValue& v, unsigned flags);

  QV_Value(double v, unsigned context, unsigned level, int statement);
  QV_Value(int v, unsigned context, unsigned level, int statement);
  QV_Value(bool v, unsigned context, unsigned level, int statement);
  QV_Value(const char* v, unsigned context, unsigned level, int statement);
  QV_Value(const QV_SetValue& v, unsigned context, unsigned level, int statement);
  QV_Value(const KXValue& v, unsigned context, unsigned level, int statement);
  QV_Value(QV_SpecType v, unsigned context, unsigned level, int statement);
  QV_Value(const QV_Value&);
  QV_Value(QV_Value&&) noexcept;
  QV_Value& operator=(const QV_Value&);
  QV_Value& operator=(QV_Value&&) noexcept;
  // Out of line: a record's storage goes back to the allocator that made it, whichever library
  // destroys the record.
  ~QV_Value();


  const KXValue& value() const { return value_; }
  // Replaces the value, context, level and statement, keeping the flags.
  void Reset(const KXValue& v, unsigned context, unsigned level, int statement);
  // Replaces the context, level and statement, keeping the value and the flags.
  void ResetOrigin(unsigned context, unsigned level, int statement) {
    context_ = context;
    level_ = level;
    statement_ = statement;
  }
  // Replaces the value, keeping the record's flags, context, level and statement.
  void ResetValue(double v) { value_.SetReal(v); }
  void ResetValue(const char* v);  // null stores ""
  unsigned flags() const { return flags_; }
  int context() const { return static_cast<int>(context_); }
  int level() const { return static_cast<int>(level_); }  // levels are signed
  int statement() const { return statement_; }

 private:
  KXValue value_;
  unsigned flags_ = 0;
  unsigned context_ = 0;
  unsigned level_ = 0;
  int statement_ = 0;
};

// 1 when the low byte of flag is 0, else 0: the negation of a 0/1 condition value.
int LogicalNot(int flag);

class QV_VarParam;

namespace qv {
constexpr long long kMaxRangeElements = 1000000;
// The last range refused for its size since the last call: its number of elements (the largest
// long long when it is beyond one; 0 when none was refused) and the count it was made from when
// RangeCounting made it (else null). A host names the count from it.
struct RefusedRange {
  long long size = 0;
  const QV_VarParam* count = nullptr;
};
RefusedRange TakeRefusedRange();
// The shortest decimal that reads back to the same double, with ".0" on whole values.
std::string FormatReal(double v);
// The same text, appended to out.
void AppendReal(std::string& out, double v);
// The same text, written at out (room for kRealText characters); its length.
constexpr std::size_t kRealText = 32;
std::size_t WriteReal(double v, char* out);
bool EqualsIgnoreCase(const char* a, const char* b);
// A string in double quotes, as values print: a backslash, a double quote, a TAB, a line feed and
// a carriage return are written \\, \", \t, \n and \r, so the text reads back as the same string.
std::string QuotedText(const std::string& s);
// The same text, appended to out.
void AppendQuoted(std::string& out, const std::string& s);
// A letter as lower case, as the C locale folds it (names compare ignoring the case of ASCII
// letters only); any other byte as it is.
inline unsigned char FoldCase(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}
}  // namespace qv
