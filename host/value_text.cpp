/*
 * Reads a user's text into a KXValue of the kind its holder needs. ParseValueFor passes the
 * holder's kind to ParseValueOfKind, or guesses between real and string when there is no holder;
 * both trim the text and call one reader per kind. Sets are first cut into element texts, which
 * then go through the same scalar readers. A reader that refuses sets why, and the caller's out is
 * written only on success, its whyOut only on failure.
 */
#include "host/value_text.h"

#include <cerrno>
#include <climits>
#include <type_traits>
#include <unordered_set>
#include <vector>
#include <cmath>
#include <cstdlib>

#include "host/names.h"
#include "qormexp/utf8.h"
#include "qormexp/varparam.h"

namespace qvhost {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A control character at text[at], but TAB, which strings may hold.
bool IsControlAt(const std::string& text, std::size_t at) { return text[at] != '\t' && qv::ControlCharacterAt(text, at); }

std::string Trimmed(const std::string& t) {
  std::size_t b = 0, e = t.size();
  while (b < e && IsBlank(t[b])) ++b;
  while (e > b && IsBlank(t[e - 1])) --e;
  return t.substr(b, e - b);
}

// Each reader takes a trimmed token and answers false with why set.
bool ReadReal(const std::string& t, double& v, std::string& why) {
  // The spelling is checked by hand before strtod, which would also take hexadecimal, "inf" and
  // "nan".
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" are refused.
  std::size_t digits = 0;
  // Looks at the mantissa alone: "0e5" is a true zero, whereas "1e-400" has a nonzero digit and is
  // refused below when strtod returns 0.
  bool nonzero = false;
  for (; i < t.size() && IsDigit(t[i]); ++i, ++digits) nonzero |= t[i] != '0';
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && IsDigit(t[i]); ++i, ++digits) nonzero |= t[i] != '0';
  if (digits > 0 && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    const std::size_t first = j;
    while (j < t.size() && IsDigit(t[j])) ++j;
    // The exponent is consumed only if it has a digit. With "1e+", i stays on the 'e', short of
    // the end, and the text is refused.
    if (j > first) i = j;
  }
  if (digits == 0 || i != t.size()) {
    why = "not a decimal number";
    return false;
  }
  v = std::strtod(t.c_str(), nullptr);
  if (std::isinf(v)) {
    why = "too large for a real";
    return false;
  }
  if (v == 0.0 && nonzero) {
    why = "too small for a real: it would read as zero";
    return false;
  }
  return true;
}

bool ReadInteger(const std::string& t, long long& v, std::string& why) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t first = i;
  while (i < t.size() && IsDigit(t[i])) ++i;
  if (i == first || i != t.size()) {
    why = "not an integer";
    return false;
  }
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number. The INT_MIN and INT_MAX tests catch what fits a long long but not an int, such
  // as 3000000000.
  errno = 0;
  v = std::strtoll(t.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    why = "outside the integer range " + std::to_string(INT_MIN) + " to " + std::to_string(INT_MAX);
    return false;
  }
  return true;
}

bool ReadLogical(const std::string& t, bool& v, std::string& why) {
  // The words match in any case, the digits only as the exact text: "TRUE" and "1" pass, "01" does
  // not.
  if (qv::EqualsIgnoreCase(t.c_str(), "true") || t == "1") v = true;
  else if (qv::EqualsIgnoreCase(t.c_str(), "false") || t == "0") v = false;
  else {
    why = "not a logical (true or false)";
    return false;
  }
  return true;
}

// A quoted string from text[at] (the opening quote) to its closing quote; at moves past it.
bool ReadQuoted(const std::string& text, std::size_t& at, std::string& v, std::string& why) {
  v.clear();
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Moved only on success; after a failure at still points to the opening quote.
      at = i + 1;
      return true;
    }
    if (IsControlAt(text, i)) {
      why = "a control character in a string (write \\n or \\r)";
      return false;
    }
    if (c != '\\') {
      v += c;
      continue;
    }
    // A backslash as the last character escapes nothing, so it ends as an unclosed string.
    if (++i == text.size()) break;
    switch (text[i]) {
      case '\\': v += '\\'; break;
      case '"': v += '"'; break;
      case 't': v += '\t'; break;
      case 'n': v += '\n'; break;
      case 'r': v += '\r'; break;
      default:
        why = std::string("unknown escape \\") + text[i] + " (expected \\\\, \\\", \\t, \\n or \\r)";
        return false;
    }
  }
  why = "a string without its closing double quote";
  return false;
}

// A string: quoted, or bare text up to the end (the stops are the characters a bare string may
// not hold: a set element stops at ',' and '}').
bool ReadString(const std::string& t, std::string& v, std::string& why, const char* stops = "") {
  if (!t.empty() && t[0] == '"') {
    std::size_t at = 0;
    if (!ReadQuoted(t, at, v, why)) return false;
    if (at != t.size()) {
      why = "text after the closing double quote";
      return false;
    }
    return true;
  }
  // Only bare text is refused here; a string that starts with a brace can be given in quotes.
  if (!t.empty() && t[0] == '{') {
    why = "a set where a string is expected";
    return false;
  }
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"') {
      why = "a double quote in bare text (quote the string and write \\\")";
      return false;
    }
    if (IsControlAt(t, i)) {
      why = "a control character in a string (quote it and write \\n or \\r)";
      return false;
    }
    for (const char* s = stops; *s; ++s)
      if (c == *s) {
        why = std::string("'") + c + "' in a bare set element (quote the element)";
        return false;
      }
  }
  v = t;
  return true;
}

// The trimmed elements of a set literal "{a, b}", quoted ones kept whole ("{\"A,B\"}" has one).
bool SetElements(const std::string& t, std::vector<std::string>& elements, std::string& why) {
  if (t.size() < 2 || t.front() != '{' || t.back() != '}') {
    why = "not a set (expected {} or {A, B})";
    return false;
  }
  const std::string body = t.substr(1, t.size() - 2);
  // "{}" and "{ }" are the empty set; without this return the loop would report an empty element.
  if (Trimmed(body).empty()) return true;
  std::string current;
  // Runs one step past the end so that the last element is stored by the same branch as those
  // before a comma. "A,,B" and "A," are therefore refused for their empty element.
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i == body.size() || body[i] == ',') {
      const std::string element = Trimmed(current);
      if (element.empty()) {
        why = "an empty set element";
        return false;
      }
      elements.push_back(element);
      current.clear();
    } else if (body[i] == '"') {
      // ReadQuoted serves here only to find the closing quote. The raw text is kept, quotes and
      // escapes included, because the element's reader decodes it later. For "A,B",C at moves from
      // 0 to 5, the whole quoted part is copied, and i = 4 lets the loop go on at the comma.
      std::size_t at = i;
      std::string ignored;
      if (!ReadQuoted(body, at, ignored, why)) return false;
      current += body.substr(i, at - i);
      i = at - 1;
    } else {
      current += body[i];
    }
  }
  return true;
}

// Reads the elements in order and stops at the first that is refused or repeated. The set may then
// be partly filled, so callers use it only when this returns true.
template <class Element, class Read>
bool ReadSet(const std::string& t, QV_SetValue& set, std::string& why, Read read) {
  std::vector<std::string> elements;
  if (!SetElements(t, elements, why)) return false;
  // String elements are names: they compare ignoring case, as the paths that key by them do.
  std::unordered_set<std::string> folded;
  for (const std::string& text : elements) {
    Element e{};
    if (!read(text, e, why)) {
      why = "element " + text + ": " + why;
      return false;
    }
    // Taken before the element is added: for integers, a size that stays the same marks a repeat,
    // so the test is on the value and not on its spelling (7 and 07). Strings are tested through
    // their folded form instead, which refuses {Water, WATER}.
    const std::size_t before = static_cast<std::size_t>(set.SetSize());
    bool repeated;
    if constexpr (std::is_same_v<Element, std::string>) {
      repeated = !folded.insert(Folded(e)).second;
      if (!repeated) set.AddElement(e.c_str());
    } else {
      set.AddElement(e);
      repeated = static_cast<std::size_t>(set.SetSize()) == before;
    }
    if (repeated) {
      why = "element " + text + " is given twice";
      if constexpr (std::is_same_v<Element, std::string>) why += " (set elements compare ignoring case)";
      return false;
    }
  }
  return true;
}
}  // namespace

bool ParseValueFor(const QV_VarParam* holder, const std::string& text, KXValue& out, std::string* whyOut) {
  if (holder) return ParseValueOfKind(holder->valueKind(), text, out, whyOut);
  std::string why;
  const std::string t = Trimmed(text);
  double r;
  std::string s;
  bool ok = false;
  // The order decides the type: 12 becomes a real, while "12" in quotes fails ReadReal and becomes
  // a string. When both refuse, why holds the string reader's reason, which replaced the number's.
  if (ReadReal(t, r, why)) {
    out = KXValue(r);
    ok = true;
  } else if ((ok = ReadString(t, s, why))) {
    out = KXValue(s.c_str());
  }
  if (!ok && whyOut) *whyOut = why;
  return ok;
}

bool ParseValueOfKind(QV_VarParam::ValueKind kind, const std::string& text, KXValue& out, std::string* whyOut) {
  std::string why;
  const std::string t = Trimmed(text);
  bool ok = false;
  switch (kind) {
    case QV_VarParam::RealKind: {
      double r;
      if ((ok = ReadReal(t, r, why))) out = KXValue(r);
      break;
    }
    case QV_VarParam::IntegerKind: {
      long long i;
      if ((ok = ReadInteger(t, i, why))) out = KXValue(i);
      break;
    }
    case QV_VarParam::LogicalKind: {
      bool b;
      if ((ok = ReadLogical(t, b, why))) out = KXValue(b);
      break;
    }
    case QV_VarParam::StringKind: {
      std::string s;
      if ((ok = ReadString(t, s, why))) out = KXValue(s.c_str());
      break;
    }
    case QV_VarParam::StringSetKind: {
      QV_StrSetValue set;
      ok = ReadSet<std::string>(t, set, why, [](const std::string& e, std::string& v, std::string& w) {
        // The name rule is applied to the decoded text, after quotes and escapes are gone, and
        // only if the string was read, so the first reason survives. An empty answer from
        // RuleProblem means the name is accepted.
        return ReadString(e, v, w, ",{}") && (w = RuleProblem(v, "set element")).empty();
      });
      if (ok) out = set;
      break;
    }
    case QV_VarParam::IntegerSetKind: {
      QV_IntSetValue set;
      // ReadInteger gets the element text as it was written, so a quoted number such as {"1"} is
      // refused.
      ok = ReadSet<long long>(t, set, why, ReadInteger);
      if (ok) out = set;
      break;
    }
  }
  if (!ok && whyOut) *whyOut = why;
  return ok;
}

}  // namespace qvhost
