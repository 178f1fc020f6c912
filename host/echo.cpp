#include "host/echo.h"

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

std::string Escaped(const std::string& text, std::size_t length, bool keepLineFeeds) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (IsControl(c) && !(keepLineFeeds && c == '\n')) AppendEscaped(out, c);
    else out += static_cast<char>(c);
  }
  return out;
}
}  // namespace

std::string Echo(const std::string& text) {
  if (text.size() <= kEchoLength) return Escaped(text, text.size(), false);
  // Cut before a UTF-8 continuation byte's character, not inside it.
  std::size_t cut = kEchoLength;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return Escaped(text, cut, false) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string EscapeControls(const std::string& text) { return Escaped(text, text.size(), true); }

}  // namespace qvhost
