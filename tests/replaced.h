// A test's expected text with a token (such as "{dir}") replaced by what it stands for in a run.
#pragma once
#include <string>

inline std::string Replaced(std::string text, const std::string& token, const std::string& by) {
  for (std::size_t at = 0; (at = text.find(token, at)) != std::string::npos; at += by.size()) text.replace(at, token.size(), by);
  return text;
}
