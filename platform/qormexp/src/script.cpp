/*
 * Finds a named script in an array of entries and returns its text as 16-bit characters,
 * deciphered when flag is 0 and the entry's first row has a blank. Script wraps Find, which joins
 * an entry's rows, passes DecipherDefinition the seed that follows the name, and keeps the result
 * in the entry. The cipher XORs bytes with a key stream and stores them in base 64, so both
 * directions must start from the same seed.
 */
#include "qormexp/script.h"

#include <cstdlib>
#include <cstring>

#include "qormexp/exhaustion.h"
#include "qormexp/value.h"

namespace qv {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Advances the caller's state, relying on unsigned wrap-around, and gives its top byte, so a key
// depends on how many were drawn before it.
unsigned char NextKey(unsigned& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<unsigned char>(state >> 24);
}

int Sextet(char c) {
  const char* p = std::strchr(kAlphabet, c);
  // strchr also matches the terminating zero of the alphabet, so without the test of c a zero byte
  // would count as sextet 64.
  return c && p ? static_cast<int>(p - kAlphabet) : -1;
}
}  // namespace

std::string EncipherDefinition(const std::string& text, unsigned seed) {
  std::string bytes = text;
  for (char& c : bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ NextKey(seed));
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    // Padding marks a short last group: the single byte 0x4D makes v 0x4D0000 and gives TQ==.
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

bool DecipherDefinition(const std::string& stored, unsigned seed, std::string& text) {
  if (stored.size() % 4 != 0) return false;
  text.clear();
  for (std::size_t i = 0; i < stored.size(); i += 4) {
    int s[4];
    for (int k = 0; k < 4; ++k) s[k] = stored[i + k] == '=' ? 0 : Sextet(stored[i + k]);
    // On this failure text may already hold bytes that are still enciphered, so it is usable only
    // when the result is true.
    if (s[0] < 0 || s[1] < 0 || s[2] < 0 || s[3] < 0) return false;
    const unsigned v = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
    text += static_cast<char>(v >> 16);
    if (stored[i + 2] != '=') text += static_cast<char>((v >> 8) & 255);
    if (stored[i + 3] != '=') text += static_cast<char>(v & 255);
  }
  for (char& c : text) c = static_cast<char>(static_cast<unsigned char>(c) ^ NextKey(seed));
  return true;
}

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string Narrow(const unsigned short* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s < 128 ? *s : '?');
  return out;
}

}  // namespace qv

QV_Script::QV_Script(const char* const* rows, int first, int length) : rows_(rows), first_(first), length_(length) {}

QV_Script::~QV_Script() {
  delete cache_[0];
  delete cache_[1];
}

const char* QV_Script::Name() const { return first_ < 0 ? "" : rows_[first_]; }

const unsigned short* QV_Script::Script(const QV_Script* array, const unsigned short* name, int flag) {
  return qv::Guarded<const unsigned short*>(nullptr, [&] { return Find(array, name, flag); });
}

const unsigned short* QV_Script::Find(const QV_Script* array, const unsigned short* name, int flag) {
  if (!array || !name || (flag != 0 && flag != 1)) return nullptr;
  const std::string wanted = qv::Narrow(name);
  for (const QV_Script* e = array; !e->IsTerminator(); ++e) {
    const std::string head = e->Name();
    const std::size_t blank = head.find(' ');
    const std::string entryName = head.substr(0, blank);
    if (!qv::EqualsIgnoreCase(entryName.c_str(), wanted.c_str())) continue;
    auto* self = const_cast<QV_Script*>(e);
    // Each flag has its own cached text, built at the first request; the pointer returned below
    // points into it and so must not outlive the entry.
    if (!self->cache_[flag]) {
      std::string stored;
      if (e->length_ < 0) stored = head;
      for (int r = e->first_ + 1; e->length_ >= 0 && e->rows_[r]; ++r) stored += e->rows_[r];
      std::string text = stored;
      // A first row of "Main 42" gives the name Main and the seed 42; with flag 1 the stored text
      // is returned as it stands.
      if (blank != std::string::npos && flag == 0) {
        const unsigned seed = static_cast<unsigned>(std::strtol(head.c_str() + blank + 1, nullptr, 10));
        if (!qv::DecipherDefinition(stored, seed, text)) return nullptr;
      }
      self->cache_[flag] = new std::u16string(qv::Widen(text));
    }
    return reinterpret_cast<const unsigned short*>(self->cache_[flag]->c_str());
  }
  return nullptr;
}
