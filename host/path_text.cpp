/*
 * ParsePath reads the text once from left to right with a single index, storing each segment as it
 * is completed. After a failure, segments holds those finished before the fault, so its result
 * must be tested first. PathKey then flattens parsed segments into one string for comparing.
 */
#include "host/path_text.h"

#include "host/names.h"
#include "qormexp/utf8.h"

namespace qvhost {

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// The character at text[at] for a message (a byte that starts none alone).
std::string CharacterAt(const std::string& text, std::size_t at) {
  const std::size_t n = qv::Utf8CharacterAt(text, at);
  // Where no whole character starts, one byte is taken so that the message still shows something.
  return text.substr(at, n == 0 ? 1 : n);
}
}  // namespace

bool ParsePath(const std::string& text, std::vector<PathSegment>& segments, std::string& why) {
  segments.clear();
  std::size_t i = 0;
  const auto fail = [&why](std::string what) {
    why = std::move(what);
    return false;
  };
  while (true) {
    PathSegment segment;
    while (i < text.size() && text[i] != '.' && text[i] != '(' && text[i] != ')' && text[i] != ',' &&
           !IsBlank(text[i]) && !qv::ControlCharacterAt(text, i))
      segment.name += text[i++];
    if (segment.name.empty()) return fail(i < text.size() ? "no member name before '" + CharacterAt(text, i) + "'" : "an empty segment");
    while (i < text.size() && text[i] == '(') {
      std::string key;
      // A comma stores a key and reads on, a ')' stores it and leaves: "(1, SZMOM)" gives "1",
      // then " SZMOM" trimmed to "SZMOM".
      for (++i;; ++i) {
        if (i == text.size()) return fail("a '(' without its ')'");
        const char c = text[i];
        if (c == '(') return fail("a '(' inside a key");
        if (qv::ControlCharacterAt(text, i)) return fail("a control character in a key");
        if (c != ',' && c != ')') {
          key += c;
          continue;
        }
        const std::size_t b = key.find_first_not_of(" \t"), e = key.find_last_not_of(" \t");
        if (b == std::string::npos) return fail("an empty key");
        segment.keys.push_back(key.substr(b, e - b + 1));
        key.clear();
        if (c == ')') break;
      }
      ++i;  // past ')'
    }
    segments.push_back(std::move(segment));
    if (i == text.size()) return true;
    if (text[i] != '.') {
      if (text[i] == ')') return fail("a ')' without its '('");
      return fail("'" + CharacterAt(text, i) + "' where '.', '(' or the end is expected");
    }
    // Past the dot another name is required, so "A." fails as an empty segment.
    ++i;
  }
}

std::string PathKey(const std::vector<PathSegment>& segments) {
  std::string key;
  for (const PathSegment& segment : segments) {
    key += Folded(segment.name);
    for (const std::string& k : segment.keys) key += "(" + Folded(k) + ")";
    // The dot closes each segment: the key of A begins that of A.B, but not that of AB.
    key += '.';
  }
  return key;
}

}  // namespace qvhost
