// Values as the framework holds them: a KXValue is one real, integer, logical, string,
// specification or set; QV_Value is a value record, a value with the context, level and
// statement number of the assignment that made it.
#pragma once
#include <string>
#include <vector>

enum QV_SpecType { QV_SPEC_FREE = 1, QV_SPEC_INITIAL = 2, QV_SPEC_FIXED = 4 };

class KXValue {
 public:
  enum Kind { KNone, KReal, KInteger, KLogical, KString, KSpec, KStringSet, KIntegerSet };

  KXValue();
  explicit KXValue(double v);
  explicit KXValue(int v);
  explicit KXValue(long long v);
  explicit KXValue(bool v);
  explicit KXValue(const char* v);  // null gives the empty string
  explicit KXValue(QV_SpecType v);
  KXValue(const KXValue&);
  KXValue& operator=(const KXValue&);
  virtual ~KXValue();

  Kind kind() const { return kind_; }
  bool IsSet() const { return kind_ == KStringSet || kind_ == KIntegerSet; }

  double Real() const;          // reals, integers and logicals as a double
  long long Integer() const;
  bool Logical() const;
  const char* Str() const;      // the string; empty for other kinds
  QV_SpecType SpecValue() const;

  // 0 when this string (or set element list) equals the literal ignoring case, else nonzero.
  int CompareCI(const char* literal) const;

  // Sets: elements in insertion order, without duplicates.
  int SetSize() const;
  const std::vector<std::string>& StringElements() const { return strings_; }
  const std::vector<long long>& IntegerElements() const { return ints_; }
  bool Contains(const char* element) const;     // exact match
  bool ContainsCI(const char* element) const;   // ignoring case
  bool Contains(long long element) const;
  void AddElement(const char* element);
  void AddElement(long long element);
  KXValue& operator+=(const KXValue& other);  // union in place
  KXValue& operator*=(const KXValue& other);  // intersection in place
  KXValue& operator-=(const char* element);    // removes that element (exact match) when present
  int operator>=(const char* element) const;  // nonzero when the set holds that element (exact match)
  void Clear();                                // no elements left; the kind of set stays

  bool operator==(const KXValue& other) const;
  bool operator!=(const KXValue& other) const { return !(*this == other); }

  // The canonical text: reals shortest round-trip with ".0" on whole values, integers plain,
  // logicals true/false, strings in double quotes (qv::QuotedText), sets {"A", "B"} or {1, 2}.
  std::string Text() const;

 protected:
  Kind kind_;
  double real_ = 0.0;
  long long int_ = 0;
  std::string str_;
  std::vector<std::string> strings_;
  std::vector<long long> ints_;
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
  QV_Value(double v, unsigned flags);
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
  QV_Value& operator=(const QV_Value&);
  ~QV_Value();


  const KXValue& value() const { return value_; }
  // Replaces the value, keeping the record's flags, context, level and statement.
  void ResetValue(double v);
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

namespace qv {
constexpr long long kMaxRangeElements = 1000000;
// The shortest decimal that reads back to the same double, with ".0" on whole values.
std::string FormatReal(double v);
bool EqualsIgnoreCase(const char* a, const char* b);
// A string in double quotes, as values print: a backslash, a double quote, a TAB, a line feed and
// a carriage return are written \\, \", \t, \n and \r, so the text reads back as the same string.
std::string QuotedText(const std::string& s);
}  // namespace qv
