// The name of a parameterised test case, from the text that describes it: its letters and digits.
#pragma once
#include <cctype>
#include <string>

inline std::string CaseName(const char* text) {
  std::string name;
  for (const char* c = text; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}
