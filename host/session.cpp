#include "host/session.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <utility>

#include "host/close_names.h"
#include "host/component_options.h"
#include "host/connections.h"
#include "host/echo.h"
#include "host/line_buffer.h"
#include "host/line_sink.h"
#include "host/names.h"
#include "host/path_text.h"
#include "host/value_text.h"
#include "qormexp/container.h"
#include "qormexp/equations.h"
#include "qormexp/evaluation.h"
#include "qormexp/flowsheet.h"
#include "qormexp/global.h"
#include "qormexp/matrix.h"
#include "qormexp/model.h"
#include "qormexp/multiport.h"
#include "qormexp/pass_check.h"
#include "qormexp/procedure.h"
#include "qormexp/procedure_equation.h"
#include "qormexp/procedure_jacobian_rows.h"
#include "qormexp/residual_text.h"
#include "qormexp/loader/secure_execution.h"
#include "qormexp/varparam.h"

namespace qvhost {

namespace {
// Runs a step of the job on one object, whose name is made only when the step fails. Memory
// exhausted inside it (a std::bad_alloc from the host, the framework or the runtime) ends the job
// like any other failure of the step, naming the step and the object; what the step had begun is
// unwound with it.
template <class Name, class Step>
Status GuardedNamed(const char* step, Name&& name, Step&& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    qv::TakeFailure();
    return Status::Failure(std::string(step) + " of " + name() + ": out of memory");
  }
}
// The same for an object whose name is at hand.
template <class Step>
Status Guarded(const char* step, const std::string& object, Step&& run) {
  return GuardedNamed(step, [&object]() -> const std::string& { return object; }, std::forward<Step>(run));
}

// A tree's text, or for a procedure call's output equation the call it stands for.
void AppendRowText(std::string& out, const qv::ExpressionRow& e, qv::ProcedureResidualWriter& procedures) {
  if (const auto* p = e.equation ? e.equation->AsProcedureEquation() : nullptr)
    procedures.Append(out, *p);
  else
    qv::AppendTreeText(out, e.nodes);
}
}  // namespace

namespace {

// A value holder or a global link: an object that holds nothing.
bool HoldsNothing(const QV_Type* t) { return qv::As<QV_VarParam>(t) || qv::As<QV_GlobalBase>(t); }

// Calls visit(child) for every object that t holds: a container's members straight from its
// list of them, what any other object holds through the virtual walk.
template <class Visit>
void ForEachChild(const QV_Type* t, Visit&& visit) {
  if (const auto* c = qv::As<QV_Container>(t)) {
    for (std::size_t i = 0, n = c->PropertyCount(); i < n; ++i)
      if (QV_Type* child = c->Property(i)) visit(child);
    return;
  }
  for (std::size_t i = 0, n = t->ChildCount(); i < n; ++i)
    if (QV_Type* child = t->ChildAt(i)) visit(child);
}

// Visits every object of the tree under t (t excluded) depth first in registration order. The
// visits read the tree or change values; none adds or removes objects.
template <class Visit>
void Walk(const QV_Type* t, Visit&& visit) {
  ForEachChild(t, [&visit](QV_Type* child) {
    visit(child);
    if (!HoldsNothing(child)) Walk(child, visit);
  });
}

// The same walk, handing each object its path as well: path holds a prefix of prefixLength bytes
// and the path of t, and holds them again on return (the visit may append to it for the while).
// A child's path is its holder's and its own step, so each is made once.
template <class Visit>
void WalkWithPaths(const QV_Type* t, LineBuffer& path, std::size_t prefixLength, Visit&& visit) {
  const std::size_t length = path.size();
  ForEachChild(t, [&](QV_Type* child) {
    const bool descend = !HoldsNothing(child);
    if (child->Holder() == t) {
      child->AppendPathStep(path, length - prefixLength);
      visit(child, path);
      if (descend) WalkWithPaths(child, path, prefixLength, visit);
      path.Truncate(length);
    } else {
      std::string own(path.view().substr(0, prefixLength));
      child->AppendPath(own);
      LineBuffer ownPath(own);
      visit(child, ownPath);
      if (descend) WalkWithPaths(child, ownPath, prefixLength, visit);
    }
  });
}

// The containers under t that no other container under t holds, depth first in registration
// order: the walk goes no deeper than a container, nor into an array of values (whose elements it
// brings up to date, as a walk does, by asking their count).
void NearestContainers(const QV_Type* t, std::vector<QV_Container*>& out) {
  ForEachChild(t, [&out](QV_Type* child) {
    if (auto* c = qv::As<QV_Container>(child)) out.push_back(c);
    else if (child->HasTraits(QV_TRAIT_VALUEARRAY)) child->ChildCount();
    else if (!HoldsNothing(child)) NearestContainers(child, out);
  });
}

// Every attribute of a holder that assignments reach.
template <class Step>
void ForEachAttribute(QV_VarParam& v, Step step) {
  step(v.VALUE());
  if (auto* var = qv::As<QV_Variable>(&v)) {
    step(var->SPEC());
    step(var->LOWER());
    step(var->UPPER());
    step(var->RECORD());
  } else if (auto* par = qv::As<QV_REALPARAMETER>(&v)) {
    step(par->LOWER());
    step(par->UPPER());
  }
}

// The first object t holds whose name is, ignoring case, the name given (between '(' and ')'
// when keyed: an element's name is its key in parentheses).
QV_Type* ChildNamed(const QV_Type* t, const std::string& name, bool keyed = false) {
  const std::size_t n = name.size();
  for (std::size_t i = 0, count = t->ChildCount(); i < count; ++i) {
    QV_Type* c = t->ChildAt(i);
    if (!c) continue;
    const char* own = c->Name();
    if (!keyed) {
      if (qv::EqualsIgnoreCase(own, name.c_str())) return c;
      continue;
    }
    if (own[0] != '(') continue;
    std::size_t k = 0;
    while (k < n && own[k + 1] && qv::FoldCase(own[k + 1]) == qv::FoldCase(name[k])) ++k;
    if (k == n && own[n + 1] == ')' && own[n + 2] == '\0') return c;
  }
  return nullptr;
}

// The names of the first few objects t holds, then how many there are when more ("F, Z, T, ...
// (85 members)"); empty when it holds none.
std::string HeldNames(const QV_Type* t, const char* noun) {
  constexpr std::size_t kShown = 8;
  std::string names;
  const std::size_t n = t->ChildCount();
  for (std::size_t i = 0; i < n && i < kShown; ++i)
    if (const QV_Type* e = t->ChildAt(i)) names += (names.empty() ? "" : ", ") + std::string(e->Name());
  if (n > kShown) names += ", ... (" + std::to_string(n) + " " + noun + ")";
  return names;
}

// The array's empty index sets, each with what fills it where an option does: "SITES (the
// component list's option SITES counts its elements: ...), SITEATTS (...)"; keys are those the
// path gives the array, one for each index set in order.
std::string EmptyIndexSets(const Session& session, const QV_Matrix& array, const std::vector<std::string>& keys) {
  std::string out;
  for (int i = 0; i < array.IndexSetCount(); ++i) {
    const QV_VarParam* set = array.IndexSet(i);
    if (!set || set->CurrentValue().SetSize() > 0) continue;
    const std::string name = *set->Name() ? set->Name() : "the component list";
    const std::size_t index = static_cast<std::size_t>(i);
    const std::string hint = IndexSetHint(session, name, index < keys.size() ? keys[index] : "");
    out += (out.empty() ? "" : ", ") + name + (hint.empty() ? "" : " (" + hint + ")");
  }
  return out;
}

// A path of one segment without keys: a member's or a flowsheet global's name.
bool IsPlainName(const std::vector<PathSegment>& segments) { return segments.size() == 1 && segments[0].keys.empty(); }

// Why a path finds no member name in holder, the model (named model) when at is empty, else the
// object at that path: the closest of its members' names where one is close, and where its
// members are listed. A plain name is no flowsheet global either.
std::string NoMember(const QV_Type& holder, const std::string& model, const std::string& at, const std::string& name,
                     bool plain) {
  std::vector<std::string> names;
  for (std::size_t i = 0, n = holder.ChildCount(); i < n; ++i)
    if (const QV_Type* c = holder.ChildAt(i)) names.emplace_back(c->Name());
  std::string why = !at.empty() ? at + " has no member " + Echo(name)
                    : plain     ? Echo(name) + " is neither a member of " + model + " nor a flowsheet global"
                                : model + " has no member " + Echo(name);
  const std::vector<std::string> closest = ClosestNames(name, names);
  for (std::size_t i = 0; i < closest.size(); ++i)
    why += (i == 0 ? (closest.size() == 1 ? "; the closest member: " : "; the closest members: ") : ", ") + closest[i];
  if (at.empty()) return why + "; the member lines of qvhost describe " + model + " list its members";
  const std::string members = HeldNames(&holder, "members");
  return why + (members.empty() ? "" : "; its members: " + members) + "; the value lines of qvhost describe " + model +
         " give every path under " + at;
}

// A set the model generates for one of its arrays ("QV_" + the array's name + "_SET" and the
// index's number): the model switches the array's elements through it.
bool IsGeneratedIndexSet(const QV_VarParam& set, std::string& array) {
  if (set.valueKind() != QV_VarParam::StringSetKind && set.valueKind() != QV_VarParam::IntegerSetKind) return false;
  const std::string name = set.Name();
  const std::size_t mark = name.rfind("_SET");
  if (name.compare(0, 3, "QV_") != 0 || mark == std::string::npos || mark <= 3 || mark + 4 == name.size() ||
      name.find_first_not_of("0123456789", mark + 4) != std::string::npos)
    return false;
  array = name.substr(3, mark - 3);
  const QV_Type* sibling = set.Holder() ? ChildNamed(set.Holder(), array) : nullptr;
  return sibling && std::string(sibling->Kind()) == "array";
}

// Every integer parameter of the models counts something (components, intervals, sites, points,
// reactions) or is a chain length: none has a meaning below 0.
bool IsNegativeCount(const QV_VarParam* holder, const KXValue& v) {
  return holder && holder->valueKind() == QV_VarParam::IntegerKind && v.Integer() < 0;
}
std::string NegativeCount(const std::string& path, const std::string& text) {
  return "--set " + Echo(path) + ": " + Echo(text) + " is negative; " + Echo(path) + " is a count, 0 or more";
}

void AppendInteger(std::string& out, long long v) {
  char text[24];
  out.append(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text));
}

// Writes the bytes of a literal at p; the end of what was written.
template <std::size_t N>
char* Put(char* p, const char (&text)[N]) {
  std::memcpy(p, text, N - 1);
  return p + N - 1;
}

// " free [lower, upper]" of a variable, written at p; the end of what was written.
char* WriteVariableTail(char* p, QV_SpecType spec, double lower, double upper) {
  switch (spec) {
    case QV_SPEC_INITIAL: p = Put(p, " initial ["); break;
    case QV_SPEC_FIXED: p = Put(p, " fixed ["); break;
    default: p = Put(p, " free ["); break;
  }
  p += qv::WriteReal(lower, p);
  *p++ = ',';
  *p++ = ' ';
  p += qv::WriteReal(upper, p);
  *p++ = ']';
  return p;
}

// The tails of the variables' value lines, each written once: most variables of a model share
// their specification and bounds (their type's defaults, or a port's limits).
class VariableTails {
 public:
  // The room a tail needs at the place it is written.
  static constexpr std::size_t kRoom = 2 * qv::kRealText + 16;

  // The tail of var, written at p (with kRoom bytes of room); the end of what was written.
  char* Write(char* p, const QV_Variable& var) {
    const QV_SpecType spec = var.CurrSpec();
    const double lower = var.QV_LOWERValue(), upper = var.QV_UPPERValue();
    std::uint64_t lowerBits = 0, upperBits = 0;
    std::memcpy(&lowerBits, &lower, sizeof lowerBits);
    std::memcpy(&upperBits, &upper, sizeof upperBits);
    const std::uint64_t key = (lowerBits * 0x9E3779B97F4A7C15ull) ^ (upperBits * 0xC2B2AE3D27D4EB4Full) ^
                              static_cast<std::uint64_t>(spec);
    Tail& t = tails_[key >> (64 - kBits)];
    if (t.length == 0 || t.lower != lowerBits || t.upper != upperBits || t.spec != spec) {
      t.length = static_cast<unsigned char>(WriteVariableTail(t.text, spec, lower, upper) - t.text);
      t.lower = lowerBits;
      t.upper = upperBits;
      t.spec = spec;
    }
    // The whole text, a copy of fixed length: p has room for it.
    std::memcpy(p, t.text, sizeof t.text);
    return p + t.length;
  }

 private:
  static constexpr int kBits = 4;
  struct Tail {
    std::uint64_t lower = 0;
    std::uint64_t upper = 0;
    QV_SpecType spec = QV_SPEC_FREE;
    unsigned char length = 0;  // 0: nothing written here yet
    char text[kRoom];
  };
  Tail tails_[1 << kBits];
};

// The value line of v, composed after its beginning ("value " and the path) in line: a real's
// value, with a variable's specification and bounds, in one piece. Other values are written in
// text first.
void ValueLine(LineBuffer& line, const QV_VarParam& v, std::string& text, VariableTails& tails) {
  const KXValue& value = v.CurrentValue();
  const auto* var = qv::As<QV_Variable>(&v);
  if (value.kind() == KXValue::KReal) {
    char* p = line.Room(3 + qv::kRealText + VariableTails::kRoom);
    *p++ = ' ';
    *p++ = '=';
    *p++ = ' ';
    p += qv::WriteReal(value.Real(), p);
    if (var) p = tails.Write(p, *var);
    line.End(p);
    return;
  }
  // Most of a port's sets are empty: their text in one piece.
  if (value.IsSet() && value.SetSize() == 0) {
    line.Append(" = {}");
  } else {
    text.assign(" = ", 3);
    value.AppendText(text);
    line.Append(text);
  }
  if (var) line.End(tails.Write(line.Room(VariableTails::kRoom), *var));
}

}  // namespace

namespace {
// The session that holds the flowsheet, or null.
std::atomic<const Session*> flowsheetHolder{nullptr};
}  // namespace

Session::Session(const ModelLibrary& library) : library_(library) {}

Session::~Session() {
  Release();
  if (holdsFlowsheet_) flowsheetHolder.store(nullptr);
}

Status Session::Claim() {
  const Session* none = nullptr;
  if (holdsFlowsheet_ || (holdsFlowsheet_ = flowsheetHolder.compare_exchange_strong(none, this))) return {};
  return Status::Failure(
      "another session of this process holds the flowsheet (its components, globals and user values): one model "
      "job at a time");
}

void Session::Release() {
  settled_.clear();
  if (model_) model_->Release();
  model_ = nullptr;
}

Status Session::Create(const std::string& model) {
  if (Status claimed = Claim(); !claimed.ok()) return claimed;
  ModelLibrary::Factory factory = library_.FactoryOf(model);
  if (!factory) return Status::Usage(library_.FactoryProblem(model));
  qv::TakeFailure();
  name_ = ModelLibrary::CanonicalModel(model);
  return Guarded("construction", name_, [&]() -> Status {
    model_ = factory();
    if (!model_) return Status::Failure(ModelLibrary::NoModel(name_));
    if (const char* why = qv::TakeFailure()) return Status::Failure("construction of " + name_ + ": " + why);
    return {};
  });
}

std::string Session::Name(const QV_Container* c) const { return c == model_ ? name_ : c->Path(); }

std::vector<QV_Container*> Session::Containers() const {
  std::vector<QV_Container*> out;
  if (!model_) return out;
  out.push_back(model_);
  Walk(model_, [&out](QV_Type* t) {
    if (auto* c = qv::As<QV_Container>(t)) out.push_back(c);
  });
  return out;
}

QV_Type* Session::Find(const std::string& path) const {
  std::vector<PathSegment> segments;
  std::string why;
  return ParsePath(path, segments, why) ? Find(segments) : nullptr;
}

QV_Type* Session::Find(const std::vector<PathSegment>& segments) const {
  if (!model_) return nullptr;
  QV_Type* cur = model_;
  for (const PathSegment& segment : segments) {
    cur = ChildNamed(cur, segment.name);
    for (std::size_t k = 0; cur && k < segment.keys.size(); ++k) cur = ChildNamed(cur, segment.keys[k], true);
    if (!cur) return nullptr;
  }
  return cur;
}

QV_VarParam* Session::UserHolder(const std::string& path) const {
  std::vector<PathSegment> segments;
  std::string why;
  return ParsePath(path, segments, why) ? UserHolder(path, segments) : nullptr;
}

QV_VarParam* Session::UserHolder(const std::string& path, const std::vector<PathSegment>& segments) const {
  QV_Type* target = Find(segments);
  if (auto* link = qv::As<QV_GlobalBase>(target)) target = link->GlobalLink();
  if (target) return qv::As<QV_VarParam>(target);
  return IsPlainName(segments) ? qv::Flowsheet::Instance().Find(path) : nullptr;
}

std::string Session::WhyUnknown(const std::string& path) const {
  std::vector<PathSegment> segments;
  std::string why;
  if (!model_ || !ParsePath(path, segments, why)) return why;
  const QV_Type* cur = model_;
  std::string at;  // the path found so far
  for (const PathSegment& segment : segments) {
    const QV_Type* holder = cur;
    cur = ChildNamed(holder, segment.name);
    if (!cur) return NoMember(*holder, name_, at, segment.name, IsPlainName(segments));
    at += (at.empty() ? "" : ".") + std::string(cur->Name());
    for (const std::string& key : segment.keys) {
      const QV_Type* element = ChildNamed(cur, "(" + key + ")");
      if (element) {
        cur = element;
        at += element->Name();
        continue;
      }
      // Keys select the elements of arrays; anything else that holds objects holds members.
      if (std::strcmp(cur->Kind(), "array") != 0) {
        const std::string noKey = at + " is a " + cur->Kind() + ", not an array: it takes no key (" + Echo(key) + ")";
        if (const QV_Type* member = ChildNamed(cur, key))
          return noKey + "; its member " + member->Name() + " follows a '.': " + at + "." + member->Name();
        const std::string members = HeldNames(cur, "members");
        return noKey + (members.empty() ? "" : "; its members: " + members);
      }
      const std::string missing = at + " has no element (" + Echo(key) + ")";
      if (qv::As<QV_MULTIPORT_BaseType>(holder) && qv::EqualsIgnoreCase(cur->Name(), "CONNECTION")) {
        const std::string port = holder->Path();
        // Only a name that can be a connection's is worth connecting.
        if (const std::string problem = RuleProblem(key, "connection"); !problem.empty())
          return missing + "; no connection can be named so: " + problem;
        return missing + "; connect it with --connect " + port + "=" + Echo(key);
      }
      if (const std::string keys = HeldNames(cur, "elements"); !keys.empty()) return missing + "; its elements: " + keys;
      const auto* array = qv::As<QV_Matrix>(cur);
      const std::string empty = array ? EmptyIndexSets(*this, *array, segment.keys) : "";
      return missing + "; it has no elements" + (empty.empty() ? "" : ", as its index sets are empty: " + empty);
    }
  }
  return "";
}

std::string Session::CountGiven(const Options& options, const QV_VarParam* count, long long size) const {
  // The user's value of the count; without a count, a user's count of that size.
  for (std::size_t k = 0; k < options.sets.size(); ++k) {
    const auto& [path, text] = options.sets[k];
    const QV_VarParam* holder = UserHolder(path, userValues_[k].path);
    const bool counts = count ? holder == count
                              : holder && holder->valueKind() == QV_VarParam::IntegerKind &&
                                    holder->CurrentValue().Integer() == size;
    if (counts) return Echo(path) + ", given as " + Echo(text) + " with --set";
  }
  // A count the model takes from the component list's options (SITES).
  for (const auto& [name, value] : options.componentOptions)
    if (value.kind() == KXValue::KInteger && value.Integer() == size)
      return "the component list's option " + name + ", given as " + std::to_string(value.Integer()) +
             " with --component-option";
  return count ? count->Path() : "";
}

std::string Session::RefusedRangeCause(const Options& options) const {
  const qv::RefusedRange refused = qv::TakeRefusedRange();
  if (refused.size == 0) return "";
  const std::string given = CountGiven(options, refused.count, refused.size);
  if (given.empty()) return "";
  return "; the range counts " + given + ": a range holds at most " + std::to_string(qv::kMaxRangeElements) +
         " elements";
}

std::string Session::RefusedArrayCause(const Options& options) const {
  const QV_Matrix* array = qv::TakeRefusedArray();
  std::string cause;
  for (int i = 0; array && i < array->IndexSetCount(); ++i) {
    const QV_VarParam* set = array->IndexSet(i);
    const auto* model = set ? qv::As<QV_Container>(set->Holder()) : nullptr;
    const QV_VarParam* count = model ? model->SizingCount(*set) : nullptr;
    // A set the user gave is named as typed already.
    if (!count || IsUserHeld(options, set)) continue;
    cause += "; " + std::string(set->Name()) + " is sized by " +
             CountGiven(options, count, count->CurrentValue().Integer());
  }
  return cause;
}

bool Session::IsUserHeld(const Options& options, const QV_VarParam* holder) const {
  for (std::size_t k = 0; k < options.sets.size(); ++k)
    if (UserHolder(options.sets[k].first, userValues_[k].path) == holder) return true;
  return false;
}

void Session::WarnOfUserValues(const Options& options) {
  for (std::size_t k = 0; k < options.sets.size(); ++k) {
    const auto& [path, text] = options.sets[k];
    const QV_VarParam* holder = UserHolder(path, userValues_[k].path);
    if (!holder) continue;
    const std::string given = "--set " + Echo(path) + "=" + Echo(text) + ": ";
    if (const auto* model = qv::As<QV_Container>(holder->Holder()))
      if (const char* why = model->WhyIgnored(*holder)) warnings_.push_back(given + why);
    const auto* variable = qv::As<QV_Variable>(holder);
    if (!variable) continue;
    const double v = variable->Real(), lower = variable->QV_LOWERValue(), upper = variable->QV_UPPERValue();
    if (v >= lower && v <= upper) continue;
    std::string warning = given + (v < lower ? "below" : "above") + " the bounds of " + Echo(path) + ", [";
    qv::AppendReal(warning, lower);
    warning += ", ";
    qv::AppendReal(warning, upper);
    warnings_.push_back(warning + "]; the value stands");
  }
}

const KXValue* Session::ReadUserValue(std::size_t k, const QV_VarParam* holder, const std::string& text,
                                      std::string& why) {
  UserValue& u = userValues_[k];
  const int kind = holder ? static_cast<int>(holder->valueKind()) : UserValue::kNoHolder;
  if (u.kind != kind) {
    u.kind = UserValue::kUnread;
    if (!ParseValueFor(holder, text, u.value, &why)) return nullptr;
    u.kind = kind;
  }
  return &u.value;
}

Status Session::ApplyUserValues(const Options& options, bool final, bool& allApplied) {
  allApplied = true;
  for (std::size_t k = 0; k < options.sets.size(); ++k) {
    const auto& [path, text] = options.sets[k];
    QV_Type* target = Find(userValues_[k].path);
    if (auto* link = qv::As<QV_GlobalBase>(target)) target = link->GlobalLink();
    auto* holder = qv::As<QV_VarParam>(target);
    std::string why;
    if (!target && IsPlainName(userValues_[k].path)) {
      // Not a member: a flowsheet global of that name, held now or once a model links it.
      qv::Flowsheet& flowsheet = qv::Flowsheet::Instance();
      const QV_VarParam* global = flowsheet.Find(path);
      if (const KXValue* v = ReadUserValue(k, global, text, why)) {
        if (IsNegativeCount(global, *v)) return Status::Usage(NegativeCount(path, text));
        if (flowsheet.SetUserValue(path, *v) != 0)
          return Status::Usage("--set " + Echo(path) + ": '" + Echo(text) + "' is not a valid value");
        continue;
      }
      if (global) return Status::Usage("--set " + Echo(path) + ": cannot read '" + Echo(text) + "': " + why);
      // A value that no global held yet can take waits for a model to link one: where none does,
      // the name is unknown, and that, not the value, is what to mend.
    }
    if (!target) {
      allApplied = false;
      if (final) return Status::Usage("--set " + Echo(path) + ": unknown path: " + WhyUnknown(path));
      continue;
    }
    if (!holder) return Status::Usage("--set " + Echo(path) + ": not a variable, parameter or set");
    if (std::string array; IsGeneratedIndexSet(*holder, array))
      return Status::Usage("--set " + Echo(path) + ": the index set of " + array +
                           " is the model's own (its options switch the elements); it takes no user value");
    const KXValue* v = ReadUserValue(k, holder, text, why);
    if (!v) return Status::Usage("--set " + Echo(path) + ": cannot read '" + Echo(text) + "': " + why);
    if (IsNegativeCount(holder, *v)) return Status::Usage(NegativeCount(path, text));
    if (holder->VALUE().AssignUser(*v) != QV_ASSIGN_OK) {
      why = "--set " + Echo(path) + ": '" + Echo(text) + "' is not a valid value";
      QV_SetValue valid = holder->ValidValues();
      if (valid.SetSize() > 0) why += "; valid values: " + valid.Text();
      return Status::Usage(why);
    }
  }
  return {};
}

Status Session::AssignmentCycle(const CycleSteps& steps, TreeShape& shape) {
  // The model assignments of the previous cycle are retracted: each serves until this cycle
  // assigns again (so what a model reads before its own statements is what the last cycle left)
  // and goes at the cycle's end if nothing replaced it.
  const auto everyGlobal = [](auto step) {
    qv::Flowsheet::Instance().ForEachHeld([&step](QV_VarParam* g) { ForEachAttribute(*g, step); });
  };
  const auto begin = [](QV_VarParamProp& p) { p.BeginCycle(); };
  const auto end = [](QV_VarParamProp& p) { p.EndCycle(); };
  const auto count = [&shape](QV_Type* t) {
    ++shape.size;
    if (auto* c = qv::As<QV_Container>(t)) shape.containers.push_back(c);
  };
  return Guarded("ExecuteAssignments", name_, [&] {
    if (steps.retract) {
      everyGlobal(begin);
      if (!steps.treeBegun)
        Walk(model_, [&](QV_Type* t) {
          if (auto* v = qv::As<QV_VarParam>(t)) ForEachAttribute(*v, begin);
        });
    }
    Status s = VisitAssignments();
    if (steps.retract) everyGlobal(end);
    const auto ending = [&](QV_Type* t) {
      if (auto* v = steps.retract ? qv::As<QV_VarParam>(t) : nullptr) ForEachAttribute(*v, end);
    };
    if (!s.ok()) {
      Walk(model_, ending);
      return s;
    }
    // The cycle's end, the next one's beginning in the tree when asked, and the tree as the cycle
    // left it, in one walk. A retraction that changed a value some array follows may change the
    // arrays walked before it: the tree is then read again.
    const unsigned long long followed = qv::FollowedChanges();
    shape.size = 0;
    shape.containers.assign(1, model_);
    Walk(model_, [&](QV_Type* t) {
      ending(t);
      if (auto* v = steps.beginNextInTree ? qv::As<QV_VarParam>(t) : nullptr) ForEachAttribute(*v, begin);
      count(t);
    });
    if (qv::FollowedChanges() != followed) {
      shape.size = 0;
      shape.containers.assign(1, model_);
      Walk(model_, count);
    }
    return s;
  });
}

Status Session::VisitAssignments() { return VisitAssignments(model_, 0); }

Status Session::VisitAssignments(QV_Container* c, int depth) {
  // Each container sizes its arrays and runs its statements; those of a container come before
  // those of what it contains, which it may have just created. The containers to visit next go on
  // the stack of those yet to visit, and this visit takes them off again.
  const std::size_t first = visiting_.size();
  Status visited = GuardedNamed("ExecuteAssignments", [&] { return Name(c); }, [&]() -> Status {
    c->SetDims();
    long status = c->ExecuteAssignments(-depth, 0);
    if (const char* why = qv::TakeFailure()) return Status::Failure("ExecuteAssignments of " + Name(c) + ": " + why);
    if (status < 0) return Status::Failure("ExecuteAssignments of " + Name(c) + ": status " + std::to_string(status));
    // Only the nearest containers: deeper ones are visited by their own container, after it sized
    // its arrays.
    NearestContainers(c, visiting_);
    // Arrays make the elements that the assignments called for as they are first looked at.
    if (const char* why = qv::TakeFailure()) return Status::Failure("elements of " + Name(c) + ": " + why);
    return {};
  });
  for (std::size_t k = first, last = visiting_.size(); visited.ok() && k < last; ++k)
    visited = VisitAssignments(visiting_[k], depth + 1);
  visiting_.resize(first);
  return visited;
}

Status Session::Bounded(const char* step, const QV_Container* c, long long count, long long job, long long limit,
                        const char* what) const {
  if (job <= limit) return {};
  qv::TakeFailure();  // what the pass met past the limit follows from it
  std::string message = std::string(step) + " of " + Name(c) + ": " + std::to_string(count) + " " + what;
  if (job != count) message += " (" + std::to_string(job) + " in the job)";
  return Status::Failure(message + ", more than the " + std::to_string(limit) + " a job's equations may hold");
}

const std::vector<QV_Container*>& Session::SettledContainers() const {
  if (settled_.empty()) settled_ = Containers();
  return settled_;
}

Status Session::StructurePass() {
  // The group counter holds the last group of the objects passed so far: each model numbers its
  // groups from it (base + 1 on), so the groups of the tree's models never meet.
  QV_ModelType::m_stLastGroup = 0;
  long long nonzeros = 0;
  for (QV_Container* c : SettledContainers()) {
    auto* m = qv::As<QV_ModelType>(c);
    if (!m) continue;
    Status s = GuardedNamed("SetUpEquations", [&] { return Name(c); }, [&]() -> Status {
      m->Equations().ClearStructure();
      m->Equations().nonZeroRoom = qv::kMaxNonZeros - nonzeros;
      m->m_nonZeroCount = 0;
      int r = m->SetUpEquations();
      nonzeros += m->m_nonZeroCount;
      if (Status bound = Bounded("SetUpEquations", c, m->m_nonZeroCount, nonzeros, qv::kMaxNonZeros, "non-zeros");
          !bound.ok())
        return bound;
      if (const char* why = qv::TakeFailure()) return Status::Failure("SetUpEquations of " + Name(c) + ": " + why);
      if (r < 0) return Status::Failure("SetUpEquations of " + Name(c) + ": status " + std::to_string(r));
      for (const qv::StructureRow& row : m->Equations().structure)
        QV_ModelType::m_stLastGroup = std::max(QV_ModelType::m_stLastGroup, row.group);
      return {};
    });
    if (!s.ok()) return s;
  }
  return {};
}

Status Session::ExpressionPass() {
  long long terms = 0;
  for (QV_Container* c : SettledContainers()) {
    auto* m = qv::As<QV_ModelType>(c);
    if (!m) continue;
    const auto where = [&] { return Name(c); };
    qv::EquationLog& log = m->Equations();
    Status s = GuardedNamed("JacPattern", where, [&]() -> Status {
      // The host keeps no pattern: nothing here reads one, and it would take 16 bytes for every
      // non-zero. The builder still counts the entries, and reports one past the non-zeros the
      // structure pass declared.
      long long* r = nullptr;
      long long* col = nullptr;
      log.patternLimit = m->m_nonZeroCount;
      log.termRoom = qv::kMaxEquationTerms - terms;
      int count = m->JacPattern(r, col, nullptr);
      log.patternLimit = -1;
      log.count = count;
      terms += log.terms;
      if (Status bound = Bounded("JacPattern", c, log.terms, terms, qv::kMaxEquationTerms, "equation terms"); !bound.ok())
        return bound;
      if (const char* why = qv::TakeFailure()) return Status::Failure("JacPattern of " + where() + ": " + why);
      if (count < 0) return Status::Failure("JacPattern of " + where() + ": status " + std::to_string(count));
      const std::string disagreement = qv::ComparePasses(log);
      if (!disagreement.empty())
        return Status::Failure("the structure and expression passes of " + where() + " disagree: " + disagreement);
      return {};
    });
    log.patternLimit = -1;  // whatever ended the pass
    if (!s.ok()) return s;
  }
  return {};
}

std::vector<Session::EquationBlock> Session::EquationBlocks() const {
  std::vector<EquationBlock> out;
  out.reserve(SettledContainers().size());
  int firstRow = 0;
  for (QV_Container* c : SettledContainers()) {
    auto* m = qv::As<QV_ModelType>(c);
    if (!m) continue;
    // The prefix names the block's rows and conditions: a block with neither (most ports) needs none.
    const qv::EquationLog& log = m->Equations();
    const bool names = !log.expressions.empty() || !log.conditions.empty();
    out.push_back(EquationBlock{m, c == model_ || !names ? std::string() : c->Path() + ".", firstRow});
    firstRow += std::max(log.count, 0);
  }
  return out;
}

Status Session::Residuals(std::vector<std::string>& out, bool jacobian) const {
  for (const EquationBlock& b : EquationBlocks()) {
    Status s = Guarded("evaluation", Name(b.model), [&] { return Residuals(b, out, jacobian); });
    if (!s.ok()) return s;
  }
  return {};
}

Status Session::Residuals(const EquationBlock& b, std::vector<std::string>& out, bool jacobian) const {
  std::vector<qv::Residual> residuals;
  std::vector<qv::JacobianRow> rows;
  std::string error;
  const std::string where = "evaluation of " + Name(b.model) + ": ";
  qv::TakeFailure();
  if (!qv::EvaluateResiduals(b.model->Equations(), residuals, error)) return Status::Failure(where + error);
  if (jacobian && !qv::ProcedureJacobianRows(residuals, rows, error)) return Status::Failure(where + error);
  // What the evaluation met on its way (a value it could not set) fails it too.
  if (const char* why = qv::TakeFailure()) return Status::Failure(where + why);
  std::size_t next = 0;
  for (const qv::Residual& r : residuals) {
    const std::string equation =
        std::to_string(b.firstRow + r.equation->row) + " " + b.prefix + r.equation->name + r.equation->suffix;
    std::string residual = "residual " + equation + " = ";
    qv::AppendReal(residual, r.value);
    out.push_back(std::move(residual));
    if (next >= rows.size() || rows[next].equation != r.equation) continue;
    std::string line = "jacobian " + equation + ":";
    for (const qv::JacobianEntry& e : rows[next].entries) {
      line += ' ';
      e.operand->AppendPath(line);
      line += ' ';
      qv::AppendReal(line, e.value);
    }
    out.push_back(line);
    ++next;
  }
  return {};
}

Status Session::Run(const Options& options) {
  if (Status claimed = Claim(); !claimed.ok()) return claimed;
  settled_.clear();
  warnings_.clear();
  qv::TakeRefusedRange();
  qv::TakeRefusedArray();
  userValues_.assign(options.sets.size(), {});
  for (std::size_t k = 0; k < options.sets.size(); ++k) {
    const auto& [path, text] = options.sets[k];
    std::string why;
    if (!ParsePath(path, userValues_[k].path, why))
      return Status::Usage("--set " + Echo(path + "=" + text) + ": not a path: " + why);
    // "$MC" is how a residual writes the time derivative of MC: no member or global, and no value to give.
    for (const PathSegment& segment : userValues_[k].path)
      if (segment.name[0] == '$')
        return Status::Usage("--set " + Echo(path) + ": unknown path: " + Echo(segment.name) +
                             " names a time derivative; derivatives take no value (each evaluates as 0.0)");
  }
  if (Status s = Guarded("connection", name_, [&] { return MakeConnections(*this, ConnectionRequests(options)); });
      !s.ok())
    return s;
  if (Status s = Guarded("ExecuteAssignments", name_, [&] { return Settle(options); }); !s.ok()) return s;
  Status s = StructurePass();
  if (s.ok()) s = ExpressionPass();
  if (!s.ok()) s.message += SelectionHint(*this, s.message);
  return s;
}

Status Session::Settle(const Options& options) {
  bool allApplied = false;
  std::size_t treeSize = 0;
  bool first = true;
  // User values on objects that the assignments create (submodel elements) can only be applied
  // once they exist, and statements that address array elements which the cycle's last pass
  // creates find them only in the next cycle: repeat the cycle until every value found its object
  // and the tree (every object in it, elements included) is stable.
  std::vector<QV_Container*> containers;  // the tree's, as the last round left it
  for (int round = 0; round < 6; ++round) {
    Status s = ApplyUserValues(options, false, allApplied);
    if (!s.ok()) return s;
    TreeShape shape{0, std::move(containers)};
    // The first round is always followed by another unless the tree holds nothing: the walk that
    // closes it begins the second cycle for the tree's objects (the user's values, applied in
    // between, are untouched by a cycle's beginning).
    s = AssignmentCycle(CycleSteps{!first, round == 1, first && round + 1 < 6}, shape);
    containers = std::move(shape.containers);
    if (!s.ok()) {
      s.message += RefusedRangeCause(options) + RefusedArrayCause(options);
      return s;
    }
    first = false;
    if (allApplied && shape.size == treeSize) break;
    treeSize = shape.size;
  }
  if (!allApplied) {
    Status s = ApplyUserValues(options, true, allApplied);
    if (!s.ok()) return s;
    containers = Containers();
  }
  // The tree stands from here on.
  settled_ = std::move(containers);
  WarnOfUserValues(options);
  // A plain name that is no member must be a global that some object of the tree links.
  for (std::size_t k = 0; k < options.sets.size(); ++k) {
    const std::string& path = options.sets[k].first;
    if (IsPlainName(userValues_[k].path) && !Find(userValues_[k].path) && !qv::Flowsheet::Instance().Find(path))
      return Status::Usage("--set " + Echo(path) + ": unknown path: " + WhyUnknown(path));
  }
  return {};
}

std::vector<std::string> Session::Describe() const {
  std::vector<std::string> out;
  LineList list(out);
  Describe(list);
  return out;
}

void Session::Describe(LineSink& out) const {
  if (!model_) return;
  std::string line = "key ";
  qv::AppendQuoted(line, model_->QV_DefaultDESCRIPTION());
  out.Line(line);
  for (std::size_t i = 0; i < model_->PropertyCount(); ++i) {
    const QV_Type* m = model_->Property(i);
    line = "member " + std::to_string(i + 1) + " " + m->Name() + " " + m->Kind() + " " + m->ClassName();
    if (m->Description()) {
      line += ' ';
      qv::AppendQuoted(line, m->Description());
    }
    out.Line(line);
  }
  // Each object's path follows the beginning of its value line, where the line is made.
  constexpr char kValue[] = "value ";
  LineBuffer path(kValue + model_->Path());
  std::string text;
  VariableTails tails;
  WalkWithPaths(model_, path, sizeof kValue - 1, [&out, &text, &tails](QV_Type* t, LineBuffer& at) {
    const QV_VarParam* v = qv::As<QV_VarParam>(t);
    if (auto* link = qv::As<QV_GlobalBase>(t)) v = link->GlobalLink();
    if (!v) return;
    const std::size_t length = at.size();
    ValueLine(at, *v, text, tails);
    out.Line(at.view());
    at.Truncate(length);
  });
  int rows = 0;
  long long nonzeros = 0;
  std::set<int> groups;
  std::vector<std::string> conditions;
  qv::ProcedureResidualWriter procedures;
  for (const EquationBlock& b : EquationBlocks()) {
    const qv::EquationLog& log = b.model->Equations();
    for (const qv::ExpressionRow& e : log.expressions) {
      line.assign("equation ");
      AppendInteger(line, b.firstRow + e.row);
      line += ' ';
      line += b.prefix;
      line += e.name;
      line += e.suffix;
      line += " group ";
      AppendInteger(line, e.group);
      line += ": ";
      AppendRowText(line, e, procedures);
      out.Line(line);
      groups.insert(e.group);
    }
    for (const qv::Condition& c : log.conditions) {
      std::string condition = "condition " + b.prefix + c.name + " depth " + std::to_string(c.depth) + " rows " +
                              std::to_string(b.firstRow + c.first) + "-" + std::to_string(b.firstRow + c.last) + ": ";
      qv::AppendTreeText(condition, c.nodes);
      conditions.push_back(std::move(condition));
    }
    rows += std::max(log.count, 0);
    nonzeros += b.model->m_nonZeroCount;
  }
  for (const std::string& condition : conditions) out.Line(condition);
  out.Line("summary members " + std::to_string(model_->PropertyCount()) + " equations " + std::to_string(rows) +
           " groups " + std::to_string(groups.size()) + " nonzeros " + std::to_string(nonzeros));
}

int DescribeCommand(const Options& options, std::vector<std::string>& out, std::string& error) {
  return RunModelCommand(options, false, out, error);
}

int RunModelCommand(const Options& options, bool evaluate, std::vector<std::string>& out, std::string& error) {
  std::vector<std::string> lines;
  LineList list(lines);
  const int code = RunModelCommand(options, evaluate, list, error);
  if (code == kExitOk) out = std::move(lines);
  return code;
}

namespace {
// The job of a model command; memory that runs out inside a step is that step's failure.
int RunJob(const Options& options, bool evaluate, LineSink& out, std::string& error) {
  if (ModelLibrary::CanonicalModel(options.model).empty()) {
    error = ModelLibrary::UnknownModel(options.model);
    return kExitUsage;
  }
  if (std::string problem = ComponentOptionsProblem(options.componentOptions, options.components); !problem.empty()) {
    error = std::move(problem);
    return kExitUsage;
  }
  // The framework reads no routine path from the environment in secure-execution mode.
  if (const char* path = std::getenv("QV_ROUTINE_PATH"); path && *path && !qv::UserMayChoose(qv::Choice::kRoutinePath))
    out.Warning("QV_ROUTINE_PATH is ignored, as qvhost runs in secure-execution mode (set-user-ID, set-group-ID or with "
                "raised capabilities), where the system loader ignores LD_LIBRARY_PATH: the routine libraries are "
                "those beside the framework");
  ModelLibrary library;
  if (!library.OpenRequested(options.library, error)) return library.exhausted() ? kExitFailure : kExitUsage;
  const std::string model = ModelLibrary::CanonicalModel(options.model);
  // The command is the whole job: nothing of an earlier one (user values of globals) carries over.
  Session session(library);
  Status s = session.Claim();
  if (s.ok()) s = Guarded("components", model, [&] {
    qv::TakeFailure();
    qv::Flowsheet::Instance().Reset();
    qv::Flowsheet::Instance().SetComponents(options.components);
    for (const auto& [name, value] : options.componentOptions) qv::Flowsheet::Instance().SetComponentListOption(name, value);
    const char* why = qv::TakeFailure();
    return why ? Status::Failure("components of " + model + ": " + why) : Status{};
  });
  if (s.ok()) s = session.Create(options.model);
  if (s.ok()) s = session.Run(options);
  for (const std::string& warning : session.Warnings()) out.Warning(warning);
  std::vector<std::string> residuals;
  if (s.ok() && evaluate) s = session.Residuals(residuals, options.jacobian);
  // The routine libraries are looked for where the procedures are bound and called.
  for (const std::string& dir : qv::TakeMissingRoutineDirectories())
    out.Warning("QV_ROUTINE_PATH names " + Echo(dir) + ", which does not exist; passed over");
  // Nothing is written before the whole job succeeded.
  if (s.ok()) s = Guarded("description", model, [&] {
    session.Describe(out);
    for (const std::string& line : residuals) out.Line(line);
    return Status{};
  });
  if (!s.ok()) error = s.message;
  return s.code;
}
}  // namespace

int RunModelCommand(const Options& options, bool evaluate, LineSink& out, std::string& error) {
  try {
    return RunJob(options, evaluate, out, error);
  } catch (const std::bad_alloc&) {
    // Before the model's first step: reading the request, loading the library.
    error = "loading of " + ModelLibrary::CanonicalModel(options.model) + ": out of memory";
    return kExitFailure;
  }
}

}  // namespace qvhost
