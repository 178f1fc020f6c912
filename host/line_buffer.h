// A line composed in place: bytes appended at its end into room made ahead, and cut back to an
// earlier length, with no terminator kept and no check beyond the room. The description walks
// the tree with each object's path in one and writes the object's value after it.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace qvhost {

class LineBuffer {
 public:
  // Throws std::bad_alloc, as every growth does.
  explicit LineBuffer(std::string_view start) {
    Grow(start.size());
    Append(start);
  }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }

  // Room for n more bytes at the end; End then says where the bytes written there end.
  char* Room(std::size_t n) {
    if (capacity_ - size_ < n) Grow(n);
    return data_.get() + size_;
  }
  void End(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

  void Append(std::string_view bytes) {
    char* to = Room(bytes.size());
    const std::size_t n = bytes.size();
    // Most appends are a path step: up to 16 bytes are copied in two overlapping moves instead of
    // a call.
    if (n > 16) std::memcpy(to, bytes.data(), n);
    else if (n >= 8) CopyEnds<8>(to, bytes.data(), n);
    else if (n >= 4) CopyEnds<4>(to, bytes.data(), n);
    else
      for (std::size_t i = 0; i < n; ++i) to[i] = bytes[i];
    size_ += n;
  }
  LineBuffer& operator+=(std::string_view bytes) {
    Append(bytes);
    return *this;
  }
  LineBuffer& operator+=(char c) {
    *Room(1) = c;
    ++size_;
    return *this;
  }
  void Truncate(std::size_t size) { size_ = size; }

 private:
  // Copies n bytes (W to 2W) as its first W and its last W bytes.
  template <std::size_t W>
  static void CopyEnds(char* to, const char* from, std::size_t n) {
    char first[W], last[W];
    std::memcpy(first, from, W);
    std::memcpy(last, from + n - W, W);
    std::memcpy(to, first, W);
    std::memcpy(to + n - W, last, W);
  }
  void Grow(std::size_t n) {
    const std::size_t capacity = std::max(capacity_ * 2, size_ + n + 256);
    std::unique_ptr<char[]> bigger(new char[capacity]);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace qvhost
