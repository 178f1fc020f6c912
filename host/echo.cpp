#include "host/echo.h"

#include "host/utf8.h"

namespace qvhost {

namespace {
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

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
// whole. Bytes that are no UTF-8 character are escaped one by one, as control characters are.
std::string Escaped(const std::string& text, std::size_t length, bool keepLineFeeds) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length;) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = Utf8CharacterAt(text, i);
    if (n == 0 || (IsControl(c) && !(keepLineFeeds && c == '\n'))) {
      AppendEscaped(out, c);
      ++i;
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
