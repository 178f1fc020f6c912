#include "qormexp/value.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "qormexp/container.h"
#include "qormexp/exhaustion.h"
#include "thread_owned.h"
#include "qormexp/varparam.h"

namespace qv {
bool EqualsIgnoreCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b)
    if (FoldCase(*a) != FoldCase(*b)) return false;
  return *a == *b;
}

namespace {
// The characters a quoted string writes escaped.
struct EscapeTable {
  bool escaped[256] = {};
  constexpr EscapeTable() {
    for (unsigned char c : {'\\', '"', '\t', '\n', '\r'}) escaped[c] = true;
  }
};
constexpr EscapeTable kEscape;
}  // namespace

void AppendQuoted(std::string& out, const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && !kEscape.escaped[static_cast<unsigned char>(s[i])]) ++i;
  if (i == s.size()) {
    // Nothing to escape (the common case): the quotes and the text in one piece.
    const std::size_t at = out.size();
    out.resize(at + s.size() + 2);
    char* p = &out[at];
    p[0] = '"';
    std::memcpy(p + 1, s.data(), s.size());
    p[s.size() + 1] = '"';
    return;
  }
  out += '"';
  std::size_t plain = 0;  // the first character not yet written
  for (; i < s.size(); ++i) {
    const char* escaped = nullptr;
    switch (s[i]) {
      case '\\': escaped = "\\\\"; break;
      case '"': escaped = "\\\""; break;
      case '\t': escaped = "\\t"; break;
      case '\n': escaped = "\\n"; break;
      case '\r': escaped = "\\r"; break;
      default: continue;
    }
    out.append(s, plain, i - plain);
    out += escaped;
    plain = i + 1;
  }
  out.append(s, plain, std::string::npos);
  out += '"';
}

std::string QuotedText(const std::string& s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

namespace {
// The digits and decimal exponent of v in scientific notation, `precision` digits after the
// point, or the shortest that read back to v when precision is negative.
int ScientificDigits(double v, int precision, char* digits, int& count) {
  char buf[64];
  const auto end = precision < 0 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
                                 : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, precision);
  const char* e = std::find(buf, end.ptr, 'e');
  count = 0;
  for (const char* p = buf; p < e; ++p)
    if (*p != '.') digits[count++] = *p;
  int exponent = 0;
  std::from_chars(e[1] == '+' ? e + 2 : e + 1, end.ptr, exponent);
  return exponent;
}

// Whether the fewest digits that read back to v, correctly rounded, are other than the shortest:
// the decimal nearest to v with that many digits may not read back to it (this happens only at a
// power of two, where the doubles below lie closer than those above). Then the digits are the
// first correctly rounded ones, with more digits, that read back.
bool RoundedDigits(double v, char* digits, int& count, int& exponent) {
  char candidate[24];
  for (int precision = count - 1; precision <= 16; ++precision) {
    int m = 0;
    const int candidateExponent = ScientificDigits(v, precision, candidate, m);
    if (m == count && candidateExponent == exponent && std::equal(candidate, candidate + m, digits)) return false;
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, precision);
    double back = 0.0;
    std::from_chars(text, end.ptr, back);
    if (back == v) {
      std::copy(candidate, candidate + m, digits);
      count = m;
      exponent = candidateExponent;
      return true;
    }
  }
  return false;
}

// The digits and decimal exponent of v (finite, positive) as "%.*e" writes them with the fewest
// digits that read back to v, trailing zeros dropped. Which powers of two need RoundedDigits is
// noted per thread as each is first met.
int Digits(double v, char* digits, int& count) {
  int exponent = ScientificDigits(v, -1, digits, count);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  if ((bits & ((std::uint64_t{1} << 52) - 1)) == 0) {
    enum : unsigned char { kUnknown, kShortest, kRounded };
    thread_local unsigned char powers[2048] = {};
    unsigned char& known = powers[(bits >> 52) & 0x7ff];
    if (known != kShortest) known = RoundedDigits(v, digits, count, exponent) ? kRounded : kShortest;
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  return exponent;
}
}  // namespace

// The shortest digits that read back to the same double, written in fixed notation for decimal
// exponents from -4 to 15 ("5000.0", "0.0001", "10.0") and in scientific notation otherwise
// ("1e-05", "1e+35"), with ".0" on whole values.
namespace {
// The text of v (finite, not zero) in buf; its length.
[[gnu::noinline]] std::size_t WriteRealText(double v, char* buf) {
  char* p = buf;
  if (v < 0) *p++ = '-';
  char digits[24];
  int n = 0;
  const int exponent = Digits(std::fabs(v), digits, n);
  const auto put = [&p](const char* from, int count) {
    for (int i = 0; i < count; ++i) *p++ = from[i];
  };
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      put("0.0000", 1 - exponent);
      put(digits, n);
    } else if (n <= exponent + 1) {
      put(digits, n);
      for (int i = n; i < exponent + 1; ++i) *p++ = '0';
      put(".0", 2);
    } else {
      put(digits, exponent + 1);
      *p++ = '.';
      put(digits + exponent + 1, n - exponent - 1);
    }
    return static_cast<std::size_t>(p - buf);
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    put(digits + 1, n - 1);
  }
  const int magnitude = exponent < 0 ? -exponent : exponent;
  put(exponent < 0 ? "e-" : "e+", 2);
  if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
  *p++ = static_cast<char>('0' + magnitude / 10 % 10);
  *p++ = static_cast<char>('0' + magnitude % 10);
  return static_cast<std::size_t>(p - buf);
}

// Reals written lately on this thread, by their bits: a description writes the same defaults and
// bounds for every port and element, and each is worked out once.
// Trivial, so that the thread's table starts zeroed and needs no guard.
struct WrittenReal {
  std::uint64_t bits;
  unsigned char length;  // 0: an empty slot
  char text[31];
};
constexpr std::size_t kWrittenReals = 256;
}  // namespace

std::size_t WriteReal(double v, char* out) {
  const auto put = [out](const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
  };
  if (std::isnan(v)) return put("nan");
  if (std::isinf(v)) return put(v < 0 ? "-inf" : "inf");
  if (v == 0.0) return put(std::signbit(v) ? "-0.0" : "0.0");
  std::uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  static_assert(std::is_trivially_destructible_v<WrittenReal>, "a thread-local (thread_owned.h)");
  thread_local WrittenReal written[kWrittenReals];
  WrittenReal* const table = written;  // the thread's table, looked up once
  WrittenReal& slot = table[(bits * 0x9E3779B97F4A7C15ull) >> 56];
  if (slot.length == 0 || slot.bits != bits) {
    const std::size_t length = WriteRealText(v, slot.text);
    slot.length = static_cast<unsigned char>(length);
    slot.bits = bits;
  }
  // The whole slot, a copy of fixed length: out has room for it.
  static_assert(sizeof slot.text <= kRealText, "a slot's text fits the room at out");
  std::memcpy(out, slot.text, sizeof slot.text);
  return slot.length;
}

void AppendReal(std::string& out, double v) {
  char text[kRealText];
  out.append(text, WriteReal(v, text));
}

std::string FormatReal(double v) {
  std::string out;
  AppendReal(out, v);
  return out;
}
}  // namespace qv

KXValue::KXValue(int v) : kind_(KInteger), int_(v) {}
KXValue::KXValue(long long v) : kind_(KInteger), int_(v) {}
KXValue::KXValue(bool v) : kind_(KLogical), int_(v ? 1 : 0) {}
KXValue::KXValue(const char* v) : kind_(KString), str_(v ? v : "") {}
KXValue::KXValue(QV_SpecType v) : kind_(KSpec), int_(v) {}
void KXValue::BecomeReal(double v) { *this = KXValue(v); }
long long KXValue::Integer() const { return kind_ == KReal ? static_cast<long long>(real_) : int_; }
bool KXValue::Logical() const { return kind_ == KReal ? real_ != 0.0 : int_ != 0; }
QV_SpecType KXValue::SpecValue() const { return static_cast<QV_SpecType>(int_); }

int KXValue::CompareCI(const char* literal) const {
  if (kind_ != KString) return 1;
  return qv::EqualsIgnoreCase(str_.c_str(), literal ? literal : "") ? 0 : 1;
}

bool KXValue::Contains(const char* e) const { return e && strings_.Holds(e); }
bool KXValue::ContainsCI(const char* e) const {
  for (const std::string& s : StringElements())
    if (qv::EqualsIgnoreCase(s.c_str(), e)) return true;
  return false;
}
bool KXValue::Contains(long long e) const { return ints_.Holds(e); }

template <class T>
void KXValue::Append(qv::SetRef<T>& set, typename qv::SetElements<T>::Key e) {
  if (!set.store) {
    set.store = std::make_shared<qv::SetElements<T>>();
  } else if (set.store->size() != set.count) {
    if (set.store.use_count() == 1) {
      set.store->Truncate(set.count);
    } else {
      auto own = std::make_shared<qv::SetElements<T>>();
      for (std::size_t i = 0; i < set.count; ++i) own->Append((*set.store)[i]);
      set.store = std::move(own);
    }
  }
  set.store->Append(e);
  ++set.count;
}

void KXValue::Add(const char* e) {
  if (kind_ == KNone) kind_ = KStringSet;
  if (!e || Contains(e)) return;
  Append(strings_, e);
}
void KXValue::Add(long long e) {
  if (kind_ == KNone) kind_ = KIntegerSet;
  if (Contains(e)) return;
  Append(ints_, e);
}
void KXValue::AddElement(const char* e) {
  qv::Guarded([&] { Add(e); });
}
void KXValue::AddElement(long long e) {
  qv::Guarded([&] { Add(e); });
}

KXValue& KXValue::operator+=(const KXValue& o) {
  if (kind_ == KNone && o.IsSet()) kind_ = o.kind_;
  // Another value's elements, or this one's own, which adding leaves as they are.
  qv::Guarded([&] {
    for (const std::string& s : o.StringElements()) Add(s.c_str());
    for (long long i : o.IntegerElements()) Add(i);
  });
  return *this;
}

namespace {
// Keeps the elements of a set that keep(e) holds for. When those are the elements before the first
// one dropped, the set sees fewer of its storage's elements (none: it holds no storage); any other
// choice takes new storage.
template <class T, class Keep>
void KeepOnly(qv::SetRef<T>& set, Keep keep) {
  const qv::ElementView<T> view = set.View();
  std::size_t i = 0;
  while (i < view.size() && keep(view[i])) ++i;
  if (i == view.size()) return;
  std::size_t next = i + 1;  // the first element kept after i
  while (next < view.size() && !keep(view[next])) ++next;
  if (next == view.size()) {
    if (i == 0) set = qv::SetRef<T>();
    else set.count = i;
    return;
  }
  auto out = std::make_shared<qv::SetElements<T>>();
  for (std::size_t j = 0; j < view.size(); ++j)
    if (j < i || j == next || (j > next && keep(view[j]))) out->Append(view[j]);
  set.count = out->size();
  set.store = std::move(out);
}
}  // namespace

KXValue& KXValue::operator*=(const KXValue& o) {
  // A set that o extends (o itself, or o with elements appended) keeps all of its elements.
  if (o.Extends(*this)) return *this;
  qv::Guarded([&] {
    KeepOnly(strings_, [&o](const std::string& s) { return o.Contains(s.c_str()); });
    KeepOnly(ints_, [&o](long long i) { return o.Contains(i); });
  });
  return *this;
}

KXValue& KXValue::operator-=(const char* e) {
  if (!e) return *this;
  const std::string_view gone(e);
  qv::Guarded([&] { KeepOnly(strings_, [gone](const std::string& s) { return s != gone; }); });
  return *this;
}
int KXValue::operator>=(const char* e) const { return Contains(e) ? 1 : 0; }
void KXValue::Clear() {
  strings_ = qv::SetRef<std::string>();
  ints_ = qv::SetRef<long long>();
}

void KXValue::SetIntegers(const std::vector<long long>& elements) {
  Clear();
  for (long long e : elements) Add(e);
}

namespace {
// The storage the ranges from 1 of a thread share: its first `counted` elements are 1, 2, ...,
// counted, and a range {1, ..., n} sees the first n. A value that holds the storage and adds an
// element appends it past those (or takes storage of its own), and the next longer range then
// starts storage anew; elements once stored never change, so the shorter ranges stay as they are.
// The thread keeps the storage, so only ranges of up to kSharedRange elements share it; without
// memory for the thread's record a range takes storage of its own.
struct CountingElements {
  std::shared_ptr<qv::SetElements<long long>> store;
  std::size_t counted = 0;
};
constexpr long long kSharedRange = 4096;
}  // namespace

void KXValue::SetIntegerRange(long long first, long long last) {
  Clear();
  if (last < first) return;
  CountingElements* counting = first == 1 && last <= kSharedRange ? qv::ThreadOwned<CountingElements>() : nullptr;
  if (counting) {
    const auto n = static_cast<std::size_t>(last);
    CountingElements& c = *counting;
    if (!c.store || (c.counted < n && c.store->size() != c.counted)) {
      c.store = std::make_shared<qv::SetElements<long long>>();
      c.counted = 0;
    }
    for (; c.counted < n; ++c.counted) c.store->Append(static_cast<long long>(c.counted) + 1);
    ints_.store = c.store;
    ints_.count = n;
    return;
  }
  ints_.store = std::make_shared<qv::SetElements<long long>>();
  for (long long e = first;; ++e) {
    ints_.store->Append(e);
    if (e == last) break;
  }
  ints_.count = ints_.store->size();
}

namespace {
template <class T>
bool SameElements(const qv::ElementView<T>& a, const qv::ElementView<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}
}  // namespace

bool KXValue::operator==(const KXValue& o) const {
  if (kind_ != o.kind_) return false;
  switch (kind_) {
    case KNone: return true;
    case KReal: return real_ == o.real_ || (std::isnan(real_) && std::isnan(o.real_));
    case KString: return str_ == o.str_;
    case KStringSet:
      return strings_.count == o.strings_.count &&
             (strings_.store == o.strings_.store || SameElements(StringElements(), o.StringElements()));
    case KIntegerSet:
      return ints_.count == o.ints_.count &&
             (ints_.store == o.ints_.store || SameElements(IntegerElements(), o.IntegerElements()));
    default: return int_ == o.int_;
  }
}

namespace {
void AppendInteger(std::string& out, long long v) {
  char text[24];
  out.append(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text));
}
}  // namespace

namespace {
// A string set none of whose elements is escaped, {"A", "B"}, written in one piece; false, with
// nothing written, when an element needs escaping.
bool AppendPlainStrings(std::string& out, qv::ElementView<std::string> elements) {
  const auto plain = [](const std::string& s) {
    for (char c : s)
      if (qv::kEscape.escaped[static_cast<unsigned char>(c)]) return false;
    return true;
  };
  if (!elements.AllPass(plain)) return false;
  std::size_t length = 2;
  for (const std::string& s : elements) length += s.size() + 4;  // the quotes, and ", " before all but the first
  const std::size_t at = out.size();
  out.resize(at + length - (elements.begin() == elements.end() ? 0 : 2));
  char* p = &out[at];
  *p++ = '{';
  bool first = true;
  for (const std::string& s : elements) {
    if (!first) {
      *p++ = ',';
      *p++ = ' ';
    }
    first = false;
    *p++ = '"';
    std::memcpy(p, s.data(), s.size());
    p += s.size();
    *p++ = '"';
  }
  *p = '}';
  return true;
}
}  // namespace

void KXValue::AppendText(std::string& out) const {
  switch (kind_) {
    case KNone: out += "none"; return;
    case KReal: qv::AppendReal(out, real_); return;
    case KInteger: case KSpec: AppendInteger(out, int_); return;
    case KLogical: out += int_ ? "true" : "false"; return;
    case KString: qv::AppendQuoted(out, str_); return;
    case KStringSet: {
      if (strings_.count == 0) {
        out.append("{}", 2);
        return;
      }
      // The storage keeps the text it was last written as: values sharing it write it once.
      if (const std::string* kept = strings_.store->KeptText(strings_.count)) {
        out += *kept;
        return;
      }
      const std::size_t at = out.size();
      if (!AppendPlainStrings(out, StringElements())) {
        out += '{';
        bool first = true;
        for (const std::string& s : StringElements()) {
          if (!first) out += ", ";
          qv::AppendQuoted(out, s);
          first = false;
        }
        out += '}';
      }
      strings_.store->KeepText(strings_.count, std::string_view(out).substr(at));
      return;
    }
    case KIntegerSet: {
      out += '{';
      bool first = true;
      for (long long i : IntegerElements()) {
        if (!first) out += ", ";
        AppendInteger(out, i);
        first = false;
      }
      out += '}';
      return;
    }
  }
}

std::string KXValue::Text() const {
  std::string t;
  AppendText(t);
  return t;
}

QV_SetValue::QV_SetValue() { kind_ = KStringSet; }
QV_SetValue::QV_SetValue(const KXValue& v) : KXValue(v) {
  if (!IsSet()) {
    *static_cast<KXValue*>(this) = KXValue();
    kind_ = KStringSet;
  }
}

namespace {
// The sets of the literals met on this thread, by their text: a model states the same literals in
// every assignment cycle, and each is parsed once. Texts beyond the first few are not kept, nor
// any while the thread's record cannot be made.
class ParsedLiterals {
 public:
  // The set of the literal, when kept. A literal is mostly given again from the same place: the
  // sets found lately are remembered by its address, and their text compared before one is trusted.
  const KXValue* Find(const char* literal) {
    Recent& r = recent_[(reinterpret_cast<std::uintptr_t>(literal) >> 3) % kRecent];
    if (r.given == literal && std::strcmp(r.text, literal) == 0) return r.set;
    auto it = sets_.find(std::string_view(literal));
    if (it == sets_.end()) return nullptr;
    r = Recent{literal, &it->second, it->first.data()};  // a kept text, ended by its NUL
    return r.set;
  }
  // Without memory for it the literal is parsed again next time.
  void Keep(std::string_view text, const KXValue& set) noexcept {
    if (sets_.size() >= kKept) return;
    try {
      texts_.emplace_back(text);
      sets_.emplace(texts_.back(), set);
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  static constexpr std::size_t kKept = 256;
  static constexpr std::size_t kRecent = 16;
  std::deque<std::string> texts_;  // the keys' text
  std::unordered_map<std::string_view, KXValue> sets_;
  struct Recent {
    const char* given = nullptr;
    const KXValue* set = nullptr;
    const char* text = nullptr;
  };
  Recent recent_[kRecent];
};
}  // namespace

QV_StrSetValue::QV_StrSetValue(const char* literal) {
  kind_ = KStringSet;
  if (!literal || !*literal) return;
  ParsedLiterals* parsed = qv::ThreadOwned<ParsedLiterals>();
  if (const KXValue* set = parsed ? parsed->Find(literal) : nullptr) {
    *static_cast<KXValue*>(this) = *set;
    return;
  }
  const std::string_view text(literal);
  std::string element;
  for (std::size_t start = 0, quote; (quote = text.find('"', start)) != std::string_view::npos; start = quote + 1) {
    element.assign(text.substr(start, quote - start));
    Add(element.c_str());
  }
  if (parsed) parsed->Keep(text, *this);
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
  SetIntegers(elements);
}

namespace {
qv::RefusedRange g_refusedRange;
}  // namespace

qv::RefusedRange qv::TakeRefusedRange() { return std::exchange(g_refusedRange, {}); }

QV_IntSetValue qv::RangeCounting(const QV_VarParam& count) {
  const long long n = count.CurrentValue().Integer();
  QV_IntSetValue range(1, n);
  // A range of one element or more that holds none was refused.
  if (n >= 1 && range.SetSize() == 0) g_refusedRange.count = &count;
  return range;
}

QV_IntSetValue::QV_IntSetValue(long long first, long long last) {
  kind_ = KIntegerSet;
  if (last < first) return;
  // Compared as a difference so that no count overflows.
  const bool beyond = first < 0 && last > LLONG_MAX + first;
  if (beyond || last - first >= qv::kMaxRangeElements) {
    g_refusedRange = {beyond || last - first == LLONG_MAX ? LLONG_MAX : last - first + 1, nullptr};
    qv::ReportFailure(("integer range " + std::to_string(first) + " to " + std::to_string(last) + ": more than " +
                       std::to_string(qv::kMaxRangeElements) + " elements")
                          .c_str());
    return;
  }
  SetIntegerRange(first, last);
}

int LogicalNot(int flag) { return (flag & 0xff) == 0 ? 1 : 0; }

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
QV_Value::QV_Value(QV_Value&&) noexcept = default;
QV_Value& QV_Value::operator=(QV_Value&&) noexcept = default;
QV_Value::~QV_Value() = default;

void QV_Value::ResetValue(const char* v) { value_ = KXValue(v ? v : ""); }
void QV_Value::Reset(const KXValue& v, unsigned context, unsigned level, int statement) {
  if (v.kind() == KXValue::KReal) value_.SetReal(v.Real());
  else value_ = v;
  context_ = context;
  level_ = level;
  statement_ = statement;
}
