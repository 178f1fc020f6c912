// The names closest to one a user typed, for a message that finds nothing by it: "TT" finds no
// member, and T is a member of a close name.
#pragma once
#include <string>
#include <vector>

namespace qvhost {

// The names at the smallest edit distance from typed (bytes inserted, deleted or replaced,
// ignoring case), in the order given, when that distance is at most 1 for a typed name of up to
// four bytes and at most 2 for a longer one; none otherwise. A name equal to typed ignoring case
// is none of them: it was found, or it is not what is missing.
std::vector<std::string> ClosestNames(const std::string& typed, const std::vector<std::string>& names);

}  // namespace qvhost
