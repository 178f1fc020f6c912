// Reading the fields of a file's bytes, and writing a number as messages about them give it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace qv {

// The value of type T at offset in bytes, which must hold it there (the caller has checked).
template <class T>
T At(const std::string& bytes, std::size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// A number as "0x..." in hexadecimal: an address, an offset, a field's flags.
inline std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace qv
