// What an array lookup answers: the element, or null together with what was looked up, so that
// a caller can name an element that does not exist ("POLSCALES(STMOM)") instead of dereferencing
// it. A Found converts to the element's pointer, so code that tests the pointer reads as before.
//
// Member() reaches a member of a found port or submodel, or an element of one of its arrays; when
// the port itself is missing, the result is missing too and names the port.
#pragma once
#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "qormexp/type.h"

namespace qvlib {

// An array and the keys looked up in it, in index order (at most three).
class Lookup {
 public:
  Lookup() = default;
  explicit Lookup(const QV_Type* where) : where_(where) {}
  template <class... Keys>
  Lookup(const QV_Type* array, Keys... keys) : where_(array) {
    (Add(keys), ...);
  }

  // Writes the path of what was looked up, "Z(WATER)", "POLSITE(1)(SZMOM)",
  // "IN_F.CONNECTION(F3)", into out, cut to size characters with the terminating null. It
  // allocates nothing, so a message about a missing element can be made on any path.
  void Write(char* out, std::size_t size) const {
    if (size == 0) return;
    out[0] = '\0';
    std::size_t used = 0;
    auto append = [&](const char* text) {
      while (*text && used + 1 < size) out[used++] = *text++;
      out[used] = '\0';
    };
    if (where_)
      AppendPath(*where_, append);
    else
      append("?");
    for (int k = 0; k < count_; ++k) {
      char number[24];
      std::snprintf(number, sizeof number, "%lld", keys_[k].number);
      append("(");
      append(keys_[k].text ? keys_[k].text : number);
      append(")");
    }
  }

 private:
  struct Key {
    const char* text;  // null for an integer key
    long long number;
  };
  void Add(const char* key) { keys_[count_++] = {key ? key : "", 0}; }
  void Add(int key) { keys_[count_++] = {nullptr, key}; }

  // The registered path of an object, holder first: a member after a dot, an element "(key)"
  // right after its array.
  template <class Append>
  static void AppendPath(const QV_Type& object, Append& append) {
    const QV_Type* holder = object.Holder();
    if (holder) {
      AppendPath(*holder, append);
      if (!object.IsElement() && !EmptyPath(*holder)) append(".");
    }
    append(object.Name());
  }
  static bool EmptyPath(const QV_Type& object) {
    for (const QV_Type* t = &object; t; t = t->Holder())
      if (*t->Name()) return false;
    return true;
  }

  const QV_Type* where_ = nullptr;
  Key keys_[3] = {};
  int count_ = 0;
};

template <class E>
class Found {
 public:
  Found(E* element, const Lookup& lookup) : element_(element), lookup_(lookup) {}
  operator E*() const { return element_; }
  E* operator->() const { return element_; }
  E& operator*() const { return *element_; }
  E* get() const { return element_; }
  const Lookup& lookup() const { return lookup_; }

 private:
  E* element_;
  Lookup lookup_;
};

// A member of a found object (a port, a connection, a submodel).
template <class P, class Q, class M>
Found<M> Member(const Found<P>& owner, M Q::*member) {
  static_assert(std::is_base_of_v<Q, P>, "the member belongs to another class");
  return {owner ? &(owner.get()->*member) : nullptr, owner.lookup()};
}

// An element of an array member of a found object.
template <class P, class Q, class Array, class... Keys>
auto Member(const Found<P>& owner, Array Q::*array, Keys... keys) -> decltype((owner.get()->*array)(keys...)) {
  static_assert(std::is_base_of_v<Q, P>, "the array belongs to another class");
  if (!owner) return {nullptr, owner.lookup()};
  return (owner.get()->*array)(keys...);
}

}  // namespace qvlib
