/*
 * Keeps one table of the component list's options and answers from it: it parses and checks
 * assignments, and words the hints that tell a user which option to set. Option names match
 * ignoring case and come back in the table's spelling. An assignment is first read by itself;
 * whether its elements are components is a separate check, since that needs the whole list. The
 * hints read the attribute sets and selections from the session, change nothing there, and are
 * empty when no option helps.
 */
#include "host/component_options.h"

#include <algorithm>

#include "host/echo.h"
#include "host/session.h"
#include "host/value_text.h"
#include "qormexp/varparam.h"

namespace qvhost {

namespace {
// One row per option. The kind picks both the parser and the wording of the messages, and the
// example is pasted after "NAME=" in hints, so it must be a value the option accepts.
struct ComponentOption {
  const char* name;
  QV_VarParam::ValueKind kind;
  bool ofComponents;  // its elements are components of the list
  const char* example;
  // A selection: the vessel's set the assignments fill from it, and the sets of attributes it
  // selects from (null-terminated); null for an option that selects nothing.
  const char* selected;
  // Room for four names and the null that ends them: the loops over the choices stop only at that
  // null, so a fifth name needs a larger array.
  const char* choices[5];
};
// The order of the rows is the order of the names in messages and of the hints after a failed run.
constexpr ComponentOption kOptions[] = {
    {"POLYMER", QV_VarParam::StringSetKind, true, "{TOLUENE}", nullptr, {}},
    {"CATALYST", QV_VarParam::StringSetKind, true, "{WATER}", nullptr, {}},
    {"SEGMENTS", QV_VarParam::StringSetKind, true, "{WATER}", nullptr, {}},
    {"SITES", QV_VarParam::IntegerKind, false, "2", nullptr, {}},
    {"POLY-ATT", QV_VarParam::StringSetKind, false, "{ZMOM, SFLOW, SMOM}", "POLYATTSEL",
     {"ATTSET", "SEGATTSET", "SITEATTSET", "SITESEGATTSET", nullptr}},
    {"CATA-ATT", QV_VarParam::StringSetKind, false, "{CPSFLOW}", "CATATTSEL", {"CATATTSET", "CATSITEATTSET", nullptr}},
};

// The pointer leads into the constant table, so it stays valid for the whole run; null when no
// option has the name.
const ComponentOption* Find(const std::string& name) {
  for (const ComponentOption& o : kOptions)
    if (qv::EqualsIgnoreCase(o.name, name.c_str())) return &o;
  return nullptr;
}

bool Holds(const KXValue& set, const std::string& element) {
  for (const std::string& e : set.StringElements())
    if (qv::EqualsIgnoreCase(e.c_str(), element.c_str())) return true;
  return false;
}
}  // namespace

std::string ComponentOptionNames() {
  std::string names;
  for (const ComponentOption& o : kOptions) names += (names.empty() ? "" : ", ") + std::string(o.name);
  return names;
}

bool ReadComponentOption(const std::string& assignment, std::string& name, KXValue& value, std::string& why) {
  // Only the first '=' splits, so a value may hold more of them; one at position 0 would leave the
  // name empty and is refused.
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    why = "expected NAME=VALUE, NAME one of " + ComponentOptionNames();
    return false;
  }
  const ComponentOption* option = Find(assignment.substr(0, eq));
  if (!option) {
    why = "unknown option " + Echo(assignment.substr(0, eq)) + " of the component list; the options are " +
          ComponentOptionNames();
    return false;
  }
  // Set before the value is parsed, because the messages below show the table's spelling; after a
  // false return, name may therefore already have changed.
  name = option->name;
  const std::string text = assignment.substr(eq + 1);
  // The parser leaves its reason in why, which the next statement then wraps into the full
  // message.
  if (!ParseValueOfKind(option->kind, text, value, &why)) {
    why = "cannot read '" + Echo(text) + "': " + why + " (" + name + " takes " +
          (option->kind == QV_VarParam::IntegerKind ? "a count, " : "a set, ") + option->example + ")";
    return false;
  }
  // The integer kind alone sets no lower bound, so a negative count is refused here, while 0
  // passes.
  if (option->kind == QV_VarParam::IntegerKind && value.Integer() < 0) {
    why = Echo(text) + " is negative; " + name + " is a count, 0 or more";
    return false;
  }
  return true;
}

// Stops at the first option with elements outside the list and names all of that option's missing
// elements in one message. With components TOLUENE and WATER, POLYMER={toluene, STYRENE} is
// refused for STYRENE alone.
std::string ComponentOptionsProblem(const std::vector<std::pair<std::string, KXValue>>& given,
                                    const std::vector<std::string>& components) {
  const auto joined = [](const auto& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
  };
  for (const auto& [name, value] : given) {
    const ComponentOption* option = Find(name);
    // SITES is a count and the two attribute options hold attribute names, so none of them is
    // compared with the components.
    if (!option || !option->ofComponents) continue;
    std::vector<std::string> missing;
    for (const std::string& element : value.StringElements())
      if (std::none_of(components.begin(), components.end(),
                       [&](const std::string& c) { return qv::EqualsIgnoreCase(c.c_str(), element.c_str()); }))
        missing.push_back(element);
    if (missing.empty()) continue;
    std::string text;
    value.AppendText(text);
    return "--component-option " + name + "=" + Echo(text) + ": " + Echo(joined(missing)) +
           (missing.size() == 1 ? " is not a component" : " are not components") + " of the list (" +
           Echo(joined(components)) + "); " + name + " names components, which --components gives";
  }
  return "";
}

// Works in two steps: it collects the keys from the failure text, then asks for each selection
// option which of those keys its attribute sets offer. It depends on the exact wording of the
// failure, so a change of that wording silently ends the hints.
std::string SelectionHint(const Session& session, const std::string& failure) {
  // "...POLSCALES(ZMOM) does not exist; ...POLSEG(WATER)(SFLOW) does not exist": the key of each
  // missing element, once.
  static const std::string kMissing = ") does not exist";
  std::vector<std::string> keys;
  for (std::size_t close = failure.find(kMissing); close != std::string::npos;
       close = failure.find(kMissing, close + kMissing.size())) {
    // Searching backwards from the closing parenthesis finds the last index: POLSEG(WATER)(SFLOW)
    // gives SFLOW, not WATER.
    const std::size_t open = failure.rfind('(', close);
    if (open == std::string::npos) continue;
    const std::string key = failure.substr(open + 1, close - open - 1);
    if (std::none_of(keys.begin(), keys.end(), [&](const std::string& k) { return qv::EqualsIgnoreCase(k.c_str(), key.c_str()); }))
      keys.push_back(key);
  }
  std::string hints;
  for (const ComponentOption& o : kOptions) {
    if (!o.selected) continue;
    const QV_VarParam* selected = session.UserHolder(o.selected);
    // A model without this selection gets no hint for the option.
    if (!selected) continue;
    // The keys an attribute set of the option holds and its selection does not.
    std::vector<std::string> wanted;
    for (const std::string& key : keys) {
      // A key that is already selected is missing for some other reason, and selecting it again
      // would not help.
      if (Holds(selected->CurrentValue(), key)) continue;
      for (const char* const* choice = o.choices; *choice; ++choice) {
        const QV_VarParam* choices = session.UserHolder(*choice);
        if (choices && Holds(choices->CurrentValue(), key)) {
          wanted.push_back(key);
          // One set that offers the key is enough; going on could add the key twice when two sets
          // share it.
          break;
        }
      }
    }
    if (wanted.empty()) continue;
    // The selection as it stands with the keys added, as the option is written.
    std::string names, selection;
    for (const std::string& e : selected->CurrentValue().StringElements()) selection += (selection.empty() ? "" : ", ") + e;
    // With SFLOW selected and ZMOM and SZMOM wanted, names becomes "ZMOM, SZMOM" and selection
    // "SFLOW, ZMOM, SZMOM". The hint prints the whole set, so that following it keeps what was
    // selected before.
    for (const std::string& key : wanted) {
      names += (names.empty() ? "" : ", ") + key;
      selection += (selection.empty() ? "" : ", ") + key;
    }
    hints += "; " + names + (wanted.size() == 1 ? " is" : " are") + " not selected (" + o.selected + " = " +
             selected->CurrentValue().Text() + "): select " + (wanted.size() == 1 ? "it" : "them") +
             " with the component list's option " + o.name + ", as in --component-option " + o.name + "={" +
             selection + "}";
  }
  return hints;
}

// A set matches in one of two ways: it bears an option's own name, or its name leads to an
// attribute set that an option selects from. The first row that matches gives the answer.
std::string IndexSetHint(const Session& session, const std::string& set, const std::string& key) {
  for (const ComponentOption& o : kOptions) {
    if (qv::EqualsIgnoreCase(o.name, set.c_str())) {
      // A count of elements that makes the key's, where the key is an element a count makes (1 to n).
      KXValue count;
      // The count is looked at only after the key has parsed. For SITES, key 3 suggests SITES=3,
      // while key 0 or a key that is no integer falls back to the example, 2.
      const bool counts = o.kind == QV_VarParam::IntegerKind && ParseValueOfKind(o.kind, key, count, nullptr) &&
                          count.Integer() > 0;
      return std::string("the component list's option ") + o.name +
             (o.kind == QV_VarParam::IntegerKind ? " counts its elements" : " gives its elements") +
             ": --component-option " + o.name + "=" + (counts ? std::to_string(count.Integer()) : o.example);
    }
    if (!o.selected) continue;
    // The attributes of SITEATTSET that are selected are SITEATTS, and so on.
    if (set.empty() || qv::FoldCase(set.back()) != 's') continue;
    // SITEATTS loses its last letter and gains "SET", which makes SITEATTSET, a choice of
    // POLY-ATT; CATATTS leads to CATATTSET and so to CATA-ATT in the same way.
    const std::string from = set.substr(0, set.size() - 1) + "SET";
    for (const char* const* choice = o.choices; *choice; ++choice) {
      if (!qv::EqualsIgnoreCase(from.c_str(), *choice)) continue;
      // An attribute the selection can take, from the attributes it is taken from: the key given,
      // where it is one of them.
      const QV_VarParam* choices = session.UserHolder(*choice);
      // The table's example stands when the session lacks the attribute set or the set is empty;
      // the size test also guards the call of front below.
      std::string example = o.example;
      if (choices && choices->CurrentValue().SetSize() > 0) {
        // Starts from the first attribute, and the loop replaces it with the set's own spelling of
        // the key when the set holds it.
        std::string attribute = choices->CurrentValue().StringElements().front();
        for (const std::string& a : choices->CurrentValue().StringElements())
          if (qv::EqualsIgnoreCase(a.c_str(), key.c_str())) attribute = a;
        example = "{" + attribute + "}";
      }
      return std::string("the attributes of ") + *choice + " that the component list's option " + o.name +
             " selects: --component-option " + o.name + "=" + example;
    }
  }
  return "";
}

}  // namespace qvhost
