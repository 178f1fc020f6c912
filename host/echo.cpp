#include "host/echo.h"

#include "qormexp/utf8.h"

namespace qvhost {

namespace {
void AppendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
}

// The first length bytes of text, escaped; a character that would cross the length is left out
// whole. Bytes that are no UTF-8 character are escaped one by one, as control characters are (one
// of the C1 plane byte by byte: U+009B shows as \xc2\x9b).
std::string Escaped(const std::string& text, std::size_t length, bool keepLineFeeds) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length;) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = qv::Utf8CharacterAt(text, i);
    if (n == 0 || (qv::ControlCharacterAt(text, i) && !(keepLineFeeds && c == '\n'))) {
      const std::size_t bytes = n == 0 ? 1 : n;
      if (i + bytes > length) break;
      for (std::size_t k = 0; k < bytes; ++k) AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
      i += bytes;
    } else if (i + n > length) {
      break;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}
}  // namespace

std::string Echo(const std::string& text) {
  if (text.size() <= kEchoLength) return Escaped(text, text.size(), false);
  return Escaped(text, kEchoLength, false) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string EscapeControls(const std::string& text) { return Escaped(text, text.size(), true); }

}  // namespace qvhost
