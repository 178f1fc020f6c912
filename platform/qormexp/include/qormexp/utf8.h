// UTF-8 as names are checked and messages show it: the host's names and messages, and the names a
// library file holds.
#pragma once
#include <cstddef>
#include <string_view>

namespace qv {

// The length of the well-formed UTF-8 character that starts at text[at] (1 to 4 bytes), or 0 when
// the bytes there are none: a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate or a code point beyond U+10FFFF.
inline std::size_t Utf8CharacterAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong below
    if (lead == 0xed) high = 0x9f;  // surrogates above
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong below
    if (lead == 0xf4) high = 0x8f;  // beyond U+10FFFF above
  } else {
    return 0;
  }
  if (text.size() - at < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if ((byte(i) & 0xc0) != 0x80) return 0;
  return length;
}

// The length of the control character that starts at text[at]: 1 for one of the C0 plane
// (U+0000 to U+001F) or DEL (U+007F), 2 for one of the C1 plane (U+0080 to U+009F, which UTF-8
// writes as C2 80 to C2 9F: a terminal takes U+009B as the start of a command, as it takes ESC [);
// 0 for any other character or byte.
inline std::size_t ControlCharacterAt(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x20 || lead == 0x7f) return 1;
  if (lead == 0xc2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
      static_cast<unsigned char>(text[at + 1]) <= 0x9f)
    return 2;
  return 0;
}

}  // namespace qv
