// The registered path of an object as the user writes it: segments joined by '.', each a member
// name followed by the keys of array elements, one "(K)" a key or several in one "(K1, K2)":
// "IN_F.CONNECTION(F1).Z(WATER)", "POLSITE(1)(SZMOM)", "POLSITE(1, SZMOM)". Blanks around a key
// are ignored.
#pragma once
#include <string>
#include <vector>

namespace qvhost {

struct PathSegment {
  std::string name;
  std::vector<std::string> keys;
};

// False with why set when the text is not a path: an empty segment, name or key, parentheses that
// do not pair, or text after a closing parenthesis other than '(' or '.'.
bool ParsePath(const std::string& text, std::vector<PathSegment>& segments, std::string& why);

// A path as paths compare: names and keys ignoring case, however the keys are grouped
// ("POLSITE(1)(SZMOM)" is "polsite(1, szmom)").
std::string PathKey(const std::vector<PathSegment>& segments);

}  // namespace qvhost
