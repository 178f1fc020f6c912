// How a message shows text that the user gave (a path, a value, an operand): never raw, since a
// control character reaching the terminal can do anything there, and never whole when it is long.
#pragma once
#include <string>

namespace qvhost {

// Messages show at most this many bytes of a user's text.
constexpr std::size_t kEchoLength = 80;

// The text with every control character of the C0 and C1 planes and DEL escaped (\t, \n, \r;
// others \xHH, byte by byte: U+009B shows as \xc2\x9b), and every byte that is no UTF-8 character
// (\xHH), cut after its first kEchoLength bytes (at a character's start) with "... (N bytes)"
// after the cut when longer.
std::string Echo(const std::string& text);

// The text with every control character but the line feed, and every byte that is no UTF-8
// character, escaped as Echo does: a message made of several lines keeps its lines.
std::string EscapeControls(const std::string& text);

}  // namespace qvhost
