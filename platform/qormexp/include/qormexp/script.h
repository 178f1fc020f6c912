// Scripts that a model answers by name. A model keeps a table of text rows in groups: a name row,
// its text rows, and a null ending the group. A QV_Script is one entry of that table; an array of
// them ends with an entry whose first row is -1.
//
// Three kinds of entry:
//   a plain script ("Empty"): its rows are the script's text;
//   a reference (length -1): a file name, no text;
//   a definition: the name row is "NAME NUMBER" and the rows are the definition enciphered, in
//   base64. The cipher: every byte of the text is XORed with the next byte of a keystream, the
//   keystream being the top byte of a 32-bit linear congruential generator
//   (state = state * 1664525 + 1013904223) seeded with NUMBER; then the bytes are base64-encoded
//   and cut into rows of at most 256 characters.
#pragma once
#include <string>

class QV_Script {
 public:
  // rows: the whole row table; first: the index of the entry's name row (-1: the terminator);
  // length: the number of characters of its text rows (-1: a reference without text).
  QV_Script(const char* const* rows, int first, int length);
  QV_Script(const QV_Script&) = delete;
  QV_Script& operator=(const QV_Script&) = delete;
  ~QV_Script();

  // Looks name up (ignoring case) in the array that starts at array and ends at its terminator.
  // flag 0: the entry's text (a definition deciphered, a reference its file name); flag 1: the text
  // as stored. Null when no entry has that name or a definition does not decipher, and when memory
  // runs out (reported as the failure of the step).
  static const unsigned short* Script(const QV_Script* array, const unsigned short* name, int flag);

  const char* Name() const;
  bool IsTerminator() const { return first_ < 0; }

 private:
  // Script without its guard: throws std::bad_alloc when memory runs out.
  static const unsigned short* Find(const QV_Script* array, const unsigned short* name, int flag);
  const char* const* rows_;
  int first_;
  int length_;
  std::u16string* cache_[2] = {nullptr, nullptr};
};

namespace qv {
// The cipher of definition entries, as above; Decipher returns false on malformed base64.
std::string EncipherDefinition(const std::string& text, unsigned seed);
bool DecipherDefinition(const std::string& stored, unsigned seed, std::string& text);
std::u16string Widen(const std::string& s);
std::string Narrow(const unsigned short* s);
}  // namespace qv
