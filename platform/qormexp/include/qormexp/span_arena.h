// Many short lists kept in a few large blocks. Each list (a row's tree, a declaration's operands)
// is a span: contiguous elements in a chunk of the arena, read like a vector. A list grows in
// place while it ends where the arena's last chunk is filled up to, which holds for lists built one
// after another; otherwise, or when the chunk is full, it moves to the end of the arena first.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

namespace qv {

template <class T>
class SpanArena;

// A list's elements in its arena; valid while the arena lives and is not cleared.
template <class T>
class Span {
 public:
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T& back() const { return data_[size_ - 1]; }

 private:
  friend class SpanArena<T>;
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

template <class T>
class SpanArena {
 public:
  SpanArena() = default;
  SpanArena(const SpanArena&) = delete;
  SpanArena& operator=(const SpanArena&) = delete;

  // Appends value to the list. Throws std::bad_alloc when memory runs out; the list is then as it
  // was.
  void Append(Span<T>& list, const T& value) {
    if (chunks_.empty() || !EndsAtFill(list) || Full()) MoveToNewEnd(list);
    std::vector<T>& chunk = chunks_[last_];
    chunk.push_back(value);
    list.data_ = chunk.data() + (chunk.size() - 1 - list.size_);
    ++list.size_;
  }

  // Forgets every list; the chunks are kept for the lists that follow.
  void clear() {
    for (std::vector<T>& chunk : chunks_) chunk.clear();
    last_ = 0;
  }

 private:
  static constexpr std::size_t kChunk = 256;

  bool EndsAtFill(const Span<T>& list) const {
    const std::vector<T>& chunk = chunks_[last_];
    return list.size_ == 0 || list.data_ + list.size_ == chunk.data() + chunk.size();
  }
  bool Full() const { return chunks_[last_].size() == chunks_[last_].capacity(); }

  // Makes room for the list and one more element at the end of the arena, the list's elements
  // copied there (its old place is left unused until the arena is cleared).
  void MoveToNewEnd(Span<T>& list) {
    const std::size_t need = list.size_ + 1;
    if (!chunks_.empty() && list.size_ > 0 && EndsAtFill(list) && chunks_[last_].data() == list.data_) {
      // The list alone fills the last chunk: the chunk grows, and the list with it.
      std::vector<T>& chunk = chunks_[last_];
      chunk.reserve(std::max(kChunk, 2 * chunk.capacity()));
      list.data_ = chunk.data();
      return;
    }
    if (chunks_.empty() || chunks_[last_].capacity() - chunks_[last_].size() < need) {
      // The next chunk kept from before, when it is large enough, else a new one.
      std::size_t next = chunks_.empty() ? 0 : last_ + 1;
      if (next == chunks_.size()) {
        std::vector<T> chunk;
        chunk.reserve(std::max(kChunk, 2 * need));
        chunks_.push_back(std::move(chunk));
      } else if (chunks_[next].capacity() < need) {
        chunks_[next].reserve(std::max(kChunk, 2 * need));
      }
      last_ = next;
    }
    std::vector<T>& chunk = chunks_[last_];
    T* moved = chunk.data() + chunk.size();
    // The room is there: nothing is reallocated, even when the list lies in this chunk too.
    for (std::size_t i = 0; i < list.size_; ++i) chunk.push_back(list.data_[i]);
    list.data_ = moved;
  }

  std::vector<std::vector<T>> chunks_;
  std::size_t last_ = 0;  // the chunk being filled
};

}  // namespace qv
