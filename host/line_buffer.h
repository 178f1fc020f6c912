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
    std::memcpy(Room(bytes.size()), bytes.data(), bytes.size());
    size_ += bytes.size();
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
