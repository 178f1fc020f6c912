#include "host/value_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "qormexp/varparam.h"

namespace qvhost {

namespace {
bool ParseReal(const std::string& t, double& v) {
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtod(t.c_str(), &end);
  return end && *end == '\0' && errno == 0 && std::isfinite(v);
}
bool ParseInteger(const std::string& t, long long& v) {
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  v = std::strtoll(t.c_str(), &end, 10);
  return end && *end == '\0' && errno == 0;
}
std::string Unquoted(const std::string& t) {
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}
std::vector<std::string> Elements(const std::string& t) {
  std::string s = t;
  if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
  std::vector<std::string> out;
  std::string cur;
  for (char c : s + ",") {
    if (c == ',') {
      std::size_t b = cur.find_first_not_of(' '), e = cur.find_last_not_of(' ');
      if (b != std::string::npos) out.push_back(Unquoted(cur.substr(b, e - b + 1)));
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}
}  // namespace

bool ParseValueFor(const QV_VarParam* holder, const std::string& text, KXValue& out) {
  if (!holder) {
    double r;
    out = ParseReal(text, r) ? KXValue(r) : KXValue(Unquoted(text).c_str());
    return true;
  }
  switch (holder->valueKind()) {
    case QV_VarParam::RealKind: {
      double r;
      if (!ParseReal(text, r)) return false;
      out = KXValue(r);
      return true;
    }
    case QV_VarParam::IntegerKind: {
      long long i;
      if (!ParseInteger(text, i)) return false;
      out = KXValue(i);
      return true;
    }
    case QV_VarParam::LogicalKind: {
      if (text == "true" || text == "TRUE" || text == "1") out = KXValue(true);
      else if (text == "false" || text == "FALSE" || text == "0") out = KXValue(false);
      else return false;
      return true;
    }
    case QV_VarParam::StringKind: out = KXValue(Unquoted(text).c_str()); return true;
    case QV_VarParam::StringSetKind: {
      QV_StrSetValue set;
      for (const std::string& e : Elements(text)) set.AddElement(e.c_str());
      out = set;
      return true;
    }
    case QV_VarParam::IntegerSetKind: {
      QV_IntSetValue set;
      for (const std::string& e : Elements(text)) {
        long long i;
        if (!ParseInteger(e, i)) return false;
        set.AddElement(i);
      }
      out = set;
      return true;
    }
  }
  return false;
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list + ",") {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return out;
}

}  // namespace qvhost
