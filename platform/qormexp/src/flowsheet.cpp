/*
 * Holds the process-wide flowsheet: the component set, the component list options and the global
 * objects that links share by name. An entry outlives its object: Adopt prepares a newly made
 * object with the entry's name and user value, Release destroys it with the last reference, and a
 * user value set before or between objects waits in the entry.
 */
#include "qormexp/flowsheet.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "qormexp/varparam.h"

namespace qv {

Flowsheet& Flowsheet::Instance() {
  static Flowsheet flowsheet;
  return flowsheet;
}

void Flowsheet::SetComponents(const std::vector<std::string>& components) {
  components_ = QV_StrSetValue();
  for (const std::string& c : components) components_.AddElement(c.c_str());
  // Component lists that show the flowsheet's change with it, untold: arrays over them look again.
  detail::followedChanges.fetch_add(1, std::memory_order_relaxed);
}

void Flowsheet::SetComponentListOption(const std::string& name, const KXValue& value) {
  options_[Key(name)] = value;
}

const KXValue& Flowsheet::ComponentListOption(const std::string& name) const {
  static const QV_StrSetValue empty;
  auto it = options_.find(Key(name));
  return it == options_.end() ? empty : it->second;
}

std::string Flowsheet::Key(const std::string& name) {
  std::string k = name;
  for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

// Hashes case-folded characters, so that "Feed" and "FEED" land in the same bucket.
std::size_t Flowsheet::NameHash::operator()(const std::string& name) const {
  std::size_t h = 14695981039346656037ull;
  for (char c : name) {
    h ^= FoldCase(c);
    h *= 1099511628211ull;
  }
  return h;
}

Flowsheet::Entry& Flowsheet::EntryOf(const char* given, const std::string& name) {
  Recent& r = recent_[(reinterpret_cast<std::uintptr_t>(given) >> 3) % (sizeof recent_ / sizeof recent_[0])];
  // The address only picks a likely slot. The text is compared too, since the same buffer may hold
  // another name by now.
  if (given && r.given == given && std::strcmp(given, r.key->c_str()) == 0) return *r.entry;
  auto it = globals_.try_emplace(name).first;
  if (given) r = Recent{given, &it->second, &it->first};
  return it->second;
}

void Flowsheet::Adopt(const std::string& name, QV_VarParam* made, Entry& e) {
  // The entry gets its object only after the steps that can throw, so a failure leaves no pointer
  // to the destroyed object.
  try {
    made->SetFlowsheetName(name);
    // A user value that the object refuses is dropped from the entry.
    if (e.hasUser && made->VALUE().AssignUser(e.user) != QV_ASSIGN_OK) e.hasUser = false;
    held_.push_back(&e);
  } catch (...) {
    qv::DestroyLibraryObject(made);  // a model library made it
    throw;
  }
  e.object = made;
}

void Flowsheet::Release(Entry& e) {
  // An entry without an object returns before its count is touched.
  if (!e.object || --e.refs > 0) return;
  qv::DestroyLibraryObject(e.object);  // a model library made it
  e.object = nullptr;
  held_.erase(std::find(held_.begin(), held_.end(), &e));
}

void Flowsheet::Release(const std::string& name) {
  auto it = globals_.find(name);
  if (it != globals_.end()) Release(it->second);
}

void Flowsheet::Release(const std::string& name, Hold hold) {
  if (hold) Release(*hold);
  else Release(name);
}

QV_VarParam* Flowsheet::Find(const std::string& name) const {
  auto it = globals_.find(name);
  return it == globals_.end() ? nullptr : it->second.object;
}

int Flowsheet::SetUserValue(const std::string& name, const KXValue& value) {
  Entry& e = globals_[name];
  if (e.object) {
    // A value the live object refuses is not stored, and its status goes back to the caller.
    int s = e.object->VALUE().AssignUser(value);
    if (s != QV_ASSIGN_OK) return s;
  }
  e.hasUser = true;
  e.user = value;
  return 0;
}

// Forgets options and stored user values; the component set and objects still held stay as they
// are.
void Flowsheet::Reset() {
  options_.clear();
  for (auto& kv : globals_) {
    kv.second.hasUser = false;
    kv.second.user = KXValue();
  }
}

}  // namespace qv
