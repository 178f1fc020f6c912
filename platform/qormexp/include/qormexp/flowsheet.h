// The flowsheet the host owns: its component list, its globals and the user values given to
// them. Global links of every model tie to the flowsheet global of their registered name.
#pragma once
#include <map>
#include <unordered_map>
#include <string>
#include <vector>

#include "qormexp/value.h"

class QV_VarParam;

namespace qv {

class Flowsheet {
 public:
  static Flowsheet& Instance();

  void SetComponents(const std::vector<std::string>& components);
  const QV_StrSetValue& Components() const { return components_; }
  // Options of the component list ("POLYMER", "SEGMENTS", "SITES", ...), by name ignoring case;
  // an option never set is the empty string set.
  void SetComponentListOption(const std::string& name, const KXValue& value);
  const KXValue& ComponentListOption(const std::string& name) const;

  // A global's entry: the object, its holders and the user's value for it.
  // An entry stays in the table once made, with or without object and user value: a name that
  // comes back (the next job's model links the same globals) finds it in place.
  struct Entry {
    QV_VarParam* object = nullptr;
    long refs = 0;
    bool hasUser = false;
    KXValue user;
  };
  // A holder's entry: what a Release needs to let go of a global without looking it up.
  using Hold = Entry*;

  // The global of that name, made with make() when no model holds it yet; every Acquire is
  // paired with a Release, and the last Release destroys it. Null when make() fails; else hold is
  // the entry to hand to Release.
  // given is the text the name came from: links give the same texts again and again, and the
  // entries they found last are remembered by it.
  // Memory that runs out leaves the flowsheet as it was (an entry without object is kept).
  template <class Make>
  QV_VarParam* Acquire(const char* given, const std::string& name, Make make, Hold& hold) {
    Entry& e = EntryOf(given, name);
    if (!e.object) {
      QV_VarParam* made = make();
      if (!made) return nullptr;
      Adopt(name, made, e);
    }
    ++e.refs;
    hold = &e;
    return e.object;
  }
  void Release(const std::string& name);
  // The same, through the entry Acquire gave (a null hold: the entry of the name).
  void Release(const std::string& name, Hold hold);
  QV_VarParam* Find(const std::string& name) const;  // ignoring case; null when none is held

  // A user value for a global, kept across the global's life; invalid values are rejected.
  int SetUserValue(const std::string& name, const KXValue& value);
  // Calls visit(object) for the globals currently held, in the order they were made. The visit
  // may change their values, not make or release globals.
  template <class Visit>
  void ForEachHeld(Visit&& visit) const {
    for (const Entry* e : held_) visit(e->object);
  }

  void Reset();  // forgets components' changes, component-list options and user values

 private:
  // The entry of the name, made when there is none.
  Entry& EntryOf(const char* given, const std::string& name);
  // One holder less; the last destroys the object.
  void Release(Entry& e);
  static std::string Key(const std::string& name);
  // Makes made the entry's object; destroys it when memory runs out.
  void Adopt(const std::string& name, QV_VarParam* made, Entry& e);
  // Names of globals compare ignoring case.
  struct NameHash {
    std::size_t operator()(const std::string& name) const;
  };
  struct NameEqual {
    bool operator()(const std::string& a, const std::string& b) const { return EqualsIgnoreCase(a.c_str(), b.c_str()); }
  };

  QV_StrSetValue components_;
  std::map<std::string, KXValue> options_;
  std::unordered_map<std::string, Entry, NameHash, NameEqual> globals_;
  std::vector<Entry*> held_;  // the entries with an object, in the order the objects were made
  // Entries found lately, by the address of the text they were looked up with (entries are never
  // erased, so they keep their address).
  struct Recent {
    const char* given = nullptr;
    Entry* entry = nullptr;
    const std::string* key = nullptr;
  };
  Recent recent_[64];
};

}  // namespace qv
