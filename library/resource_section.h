// The resources of the library file live in its section ".qvresources", so that a host reads
// them from the file without running the library's code. The section holds:
//   the 8 bytes "QVRES001", a 32-bit count, then per resource a 32-bit type length and the type,
//   a 32-bit name length and the name, the 32-bit language, a 32-bit size and the data;
// every integer little-endian. Used by the generator that writes the section and by the host.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qvres {

constexpr const char* kSectionName = ".qvresources";
constexpr const char* kMagic = "QVRES001";

struct Entry {
  std::string type;
  std::string name;
  std::uint32_t language = 0;
  std::string data;
};

inline void PutU32(std::string& out, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

inline std::string Encode(const std::vector<Entry>& entries) {
  std::string out(kMagic, 8);
  PutU32(out, static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    PutU32(out, static_cast<std::uint32_t>(e.type.size()));
    out += e.type;
    PutU32(out, static_cast<std::uint32_t>(e.name.size()));
    out += e.name;
    PutU32(out, e.language);
    PutU32(out, static_cast<std::uint32_t>(e.data.size()));
    out += e.data;
  }
  return out;
}

// False when the bytes are not a well-formed section.
inline bool Decode(const std::string& bytes, std::vector<Entry>& entries) {
  std::size_t at = 0;
  auto u32 = [&](std::uint32_t& v) {
    if (bytes.size() - at < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    at += 4;
    return true;
  };
  auto text = [&](std::string& s) {
    std::uint32_t n;
    if (!u32(n) || bytes.size() - at < n) return false;
    s = bytes.substr(at, n);
    at += n;
    return true;
  };
  if (bytes.size() < 8 || bytes.compare(0, 8, kMagic) != 0) return false;
  at = 8;
  std::uint32_t count;
  if (!u32(count)) return false;
  entries.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    Entry e;
    if (!text(e.type) || !text(e.name) || !u32(e.language) || !text(e.data)) return false;
    entries.push_back(std::move(e));
  }
  return true;
}

}  // namespace qvres
