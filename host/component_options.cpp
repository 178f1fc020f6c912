#include "host/component_options.h"

#include "host/echo.h"
#include "host/session.h"
#include "host/value_text.h"
#include "qormexp/varparam.h"

namespace qvhost {

namespace {
struct ComponentOption {
  const char* name;
  QV_VarParam::ValueKind kind;
  const char* example;
  // A selection: the vessel's set the assignments fill from it, and the sets of attributes it
  // selects from (null-terminated); null for an option that selects nothing.
  const char* selected;
  const char* choices[5];
};
constexpr ComponentOption kOptions[] = {
    {"POLYMER", QV_VarParam::StringSetKind, "{TOLUENE}", nullptr, {}},
    {"CATALYST", QV_VarParam::StringSetKind, "{WATER}", nullptr, {}},
    {"SEGMENTS", QV_VarParam::StringSetKind, "{WATER}", nullptr, {}},
    {"SITES", QV_VarParam::IntegerKind, "2", nullptr, {}},
    {"POLY-ATT", QV_VarParam::StringSetKind, "{ZMOM, SFLOW, SMOM}", "POLYATTSEL",
     {"ATTSET", "SEGATTSET", "SITEATTSET", "SITESEGATTSET", nullptr}},
    {"CATA-ATT", QV_VarParam::StringSetKind, "{CPSFLOW}", "CATATTSEL", {"CATATTSET", "CATSITEATTSET", nullptr}},
};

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
  name = option->name;
  const std::string text = assignment.substr(eq + 1);
  if (!ParseValueOfKind(option->kind, text, value, &why)) {
    why = "cannot read '" + Echo(text) + "': " + why + " (" + name + " takes " +
          (option->kind == QV_VarParam::IntegerKind ? "a count, " : "a set, ") + option->example + ")";
    return false;
  }
  if (option->kind == QV_VarParam::IntegerKind && value.Integer() < 0) {
    why = Echo(text) + " is negative; " + name + " is a count, 0 or more";
    return false;
  }
  return true;
}

std::string SelectionHint(const Session& session, const std::string& failure) {
  // "...POLSCALES(ZMOM) does not exist": the key of the missing element.
  static const std::string kMissing = ") does not exist";
  if (failure.size() < kMissing.size() || failure.compare(failure.size() - kMissing.size(), kMissing.size(), kMissing) != 0)
    return "";
  const std::size_t close = failure.size() - kMissing.size();
  const std::size_t open = failure.rfind('(', close);
  if (open == std::string::npos) return "";
  const std::string key = failure.substr(open + 1, close - open - 1);
  for (const ComponentOption& o : kOptions) {
    if (!o.selected) continue;
    const QV_VarParam* selected = session.UserHolder(o.selected);
    if (!selected || Holds(selected->CurrentValue(), key)) continue;
    for (const char* const* choice = o.choices; *choice; ++choice) {
      const QV_VarParam* choices = session.UserHolder(*choice);
      if (!choices || !Holds(choices->CurrentValue(), key)) continue;
      // The selection as it stands with the key added, or the example when nothing is selected.
      QV_SetValue wanted(selected->CurrentValue());
      wanted.AddElement(key.c_str());
      const std::string suggestion = selected->CurrentValue().SetSize() > 0 ? wanted.Text() : o.example;
      return "; " + key + " is not selected (" + o.selected + " = " + selected->CurrentValue().Text() +
             "): select it with the component list's option " + o.name + ", as in --component-option " + o.name +
             "=" + suggestion;
    }
  }
  return "";
}

}  // namespace qvhost
