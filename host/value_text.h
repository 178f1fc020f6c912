// Reading a user's value for a member: the text is parsed by the kind of value the member holds.
#pragma once
#include <string>
#include <vector>

#include "qormexp/value.h"

class QV_VarParam;

namespace qvhost {
// False when the text does not parse for that kind. With no holder (a flowsheet global not yet
// held) the text is read as a real when it is a number, else as a string.
bool ParseValueFor(const QV_VarParam* holder, const std::string& text, KXValue& out);
// The items of a comma-separated list, empty ones included ("A,,B" gives A, "" and B).
std::vector<std::string> SplitList(const std::string& list);
}  // namespace qvhost
