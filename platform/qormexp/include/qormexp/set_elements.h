// The elements of set values. Storage is append-only and shared by the values that hold it: a value
// sees the first n elements of its storage, and an element once stored never changes. So copying
// a value copies a pointer, and a value that sees every element of its storage appends in place
// (its copies keep seeing their own n); any other change gives the value storage of its own.
// Elements keep their address while the storage grows, so a loop over a copy of a set may change
// the set it came from. Storage of more than a few elements keeps an index of positions, built on
// the first membership test that needs it, so a test costs the same at any size. Values sharing
// storage are used from one thread.
#pragma once
#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

template <class T>
class SetElements {
 public:
  // The element as a membership test takes it: a view of a string, a number as it is.
  using Key = std::conditional_t<std::is_same_v<T, std::string>, std::string_view, T>;

  std::size_t size() const { return items_.size(); }
  const T& operator[](std::size_t i) const { return items_[i]; }

  // Whether e is among the first n elements. The index is a help only: without memory for it
  // the elements are read in order.
  bool Holds(Key e, std::size_t n) const {
    if (n > kLinear && (!index_.empty() || BuildIndex())) {
      auto it = index_.find(e);
      return it != index_.end() && it->second < n;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (Key(items_[i]) == e) return true;
    return false;
  }

  // Adds e past the last element; the caller has checked that it is not held. Throws
  // std::bad_alloc, with nothing added, when memory runs out.
  void Append(Key e) {
    items_.emplace_back(e);
    if (index_.empty()) return;
    try {
      index_.emplace(Key(items_.back()), items_.size() - 1);
    } catch (const std::bad_alloc&) {
      index_.clear();  // made again when next wanted
    }
  }

  // Whether every one of the first n elements passes test, a test that is the same at every call
  // (the one the writer of a set's text makes: nothing in it to escape). An element never
  // changes, so the storage remembers how many of its first elements passed, and the values that
  // share it have each element tested once.
  template <class Test>
  bool AllPass(std::size_t n, Test test) const {
    for (; passed_ < n; ++passed_)
      if (!test(items_[passed_])) return false;
    return true;
  }

  // The text a writer made of the first n elements, kept with the storage: the values that share
  // it (the links of many ports to one global, the component lists of many ports) have it written
  // once. Null when none is kept for n.
  const std::string* KeptText(std::size_t n) const { return textCount_ == n && !text_.empty() ? &text_ : nullptr; }
  // Keeps text as that of the first n elements; without memory for it, keeps none.
  void KeepText(std::size_t n, std::string_view text) const noexcept {
    try {
      text_.assign(text.data(), text.size());
      textCount_ = n;
    } catch (const std::bad_alloc&) {
      text_.clear();
    }
  }

  // Drops the elements from n on (storage no other value holds).
  void Truncate(std::size_t n) {
    if (passed_ > n) passed_ = n;
    if (textCount_ > n) text_.clear();
    while (items_.size() > n) {
      if (!index_.empty()) index_.erase(Key(items_.back()));
      items_.pop_back();
    }
  }

 private:
  // Up to this many elements a membership test reads them in order.
  static constexpr std::size_t kLinear = 8;
  bool BuildIndex() const {
    try {
      for (std::size_t i = 0; i < items_.size(); ++i) index_.emplace(Key(items_[i]), i);
      return true;
    } catch (const std::bad_alloc&) {
      index_.clear();
      return false;
    }
  }
  std::deque<T> items_;
  mutable std::unordered_map<Key, std::size_t> index_;
  mutable std::size_t passed_ = 0;  // the first elements known to pass AllPass's test
  mutable std::string text_;         // the text of the first textCount_ elements; empty: none kept
  mutable std::size_t textCount_ = 0;
};

// The first n elements of a set's storage, for reading: sized, indexed and iterable in set order.
template <class T>
class ElementView {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T*;
    using reference = const T&;
    Iterator(const SetElements<T>* s, std::size_t i) : s_(s), i_(i) {}
    const T& operator*() const { return (*s_)[i_]; }
    const T* operator->() const { return &(*s_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++i_;
      return before;
    }
    bool operator==(const Iterator& o) const { return i_ == o.i_; }
    bool operator!=(const Iterator& o) const { return i_ != o.i_; }

   private:
    const SetElements<T>* s_;
    std::size_t i_;
  };
  using value_type = T;
  using iterator = Iterator;
  using const_iterator = Iterator;

  ElementView(const SetElements<T>* s, std::size_t n) : s_(s), n_(s ? n : 0) {}
  std::size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const T& operator[](std::size_t i) const { return (*s_)[i]; }
  const T& front() const { return (*s_)[0]; }
  const T& back() const { return (*s_)[n_ - 1]; }
  Iterator begin() const { return Iterator(s_, 0); }
  Iterator end() const { return Iterator(s_, n_); }
  std::vector<T> ToVector() const { return std::vector<T>(begin(), end()); }
  // Whether every element passes test (SetElements::AllPass: the same test at every call).
  template <class Test>
  bool AllPass(Test test) const {
    return !s_ || s_->AllPass(n_, test);
  }

  friend bool operator==(const ElementView& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < b.size(); ++i)
      if (!(a[i] == b[i])) return false;
    return true;
  }
  friend bool operator==(const std::vector<T>& b, const ElementView& a) { return a == b; }
  friend bool operator!=(const ElementView& a, const std::vector<T>& b) { return !(a == b); }
  friend bool operator!=(const std::vector<T>& b, const ElementView& a) { return !(a == b); }

 private:
  const SetElements<T>* s_;
  std::size_t n_;
};

// A value's hold on set storage: the storage and how many of its elements the value sees. A hold
// moved from sees none.
template <class T>
struct SetRef {
  std::shared_ptr<SetElements<T>> store;
  std::size_t count = 0;

  SetRef() = default;
  SetRef(const SetRef&) = default;
  SetRef& operator=(const SetRef&) = default;
  SetRef(SetRef&& o) noexcept : store(std::move(o.store)), count(o.count) { o.count = 0; }
  SetRef& operator=(SetRef&& o) noexcept {
    store = std::move(o.store);
    count = o.count;
    o.count = 0;
    return *this;
  }
  ElementView<T> View() const { return {store.get(), count}; }
  bool Holds(typename SetElements<T>::Key e) const { return store && store->Holds(e, count); }
};

}  // namespace qv
