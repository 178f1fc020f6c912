/*
 * One rule serves every kind of name. RuleProblem finds the fault, NameProblem puts the quoted
 * name before it, and NameListProblem applies that to each item and looks for duplicates. An empty
 * result means no fault. Folded and SplitList check nothing, so items just split still need
 * NameListProblem.
 */
#include "host/names.h"

#include "qormexp/utf8.h"
#include "qormexp/value.h"

namespace qvhost {

std::string RuleProblem(const std::string& name, const char* kind) {
  if (name.empty()) return std::string("an empty ") + kind + " name";
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (qv::ControlCharacterAt(name, i) || c == '(' || c == ')' || c == '.' || c == ',' || c == '"' || c == '=' || c == ' ')
      return std::string("a ") + kind + " name may not contain '(', ')', '.', ',', '\"', '=', blanks or control characters";
  }
  // Names are written out as they are given: they must be text a reader of the output can decode.
  for (std::size_t i = 0, n; i < name.size(); i += n)
    if ((n = qv::Utf8CharacterAt(name, i)) == 0)
      return std::string("a ") + kind + " name must be UTF-8 text (byte " + std::to_string(i + 1) + " is not)";
  return "";
}

std::string NameProblem(const std::string& name, const char* kind) {
  std::string problem = RuleProblem(name, kind);
  // An empty name has nothing to quote, so its message stays as RuleProblem wrote it.
  if (problem.empty() || name.empty()) return problem;
  return qv::QuotedText(name) + ": " + problem;
}

std::string NameListProblem(const std::vector<std::string>& names, const char* kind) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::string problem = NameProblem(names[i], kind); !problem.empty()) return problem;
    // Comparing with earlier names puts the first spelling first: A, B, a stops at the third item
    // with "A and a".
    for (std::size_t j = 0; j < i; ++j)
      if (qv::EqualsIgnoreCase(names[i].c_str(), names[j].c_str()))
        return names[j] + " and " + names[i] + ": a " + kind + " name is given twice (names compare ignoring case)";
  }
  return "";
}

std::string Folded(const std::string& name) {
  std::string out(name.size(), '\0');
  for (std::size_t i = 0; i < name.size(); ++i) out[i] = static_cast<char>(qv::FoldCase(name[i]));
  return out;
}

std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  // The added comma flushes the last item; an empty list therefore gives one empty item, not none.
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
