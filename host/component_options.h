// The options of the flowsheet's component list that the vessel's assignments read
// (--component-option NAME=VALUE): which components are polymers, catalysts and segments, how
// many sites there are, and which polymer and catalyst attributes are selected.
#pragma once
#include <string>

#include "qormexp/value.h"

namespace qvhost {

class Session;

// Reads "NAME=VALUE": NAME one of the options (ignoring case; canonical in name), VALUE in the
// value grammar of host/value_text.h: a set literal for a set-valued option, a count (0 or more)
// for SITES. False with why set, naming what is wrong and what is allowed.
bool ReadComponentOption(const std::string& assignment, std::string& name, KXValue& value, std::string& why);

// The options' names, for messages and help: "POLYMER, CATALYST, ...".
std::string ComponentOptionNames();

// After a run that failed on an element that does not exist ("POLSCALES(ZMOM) does not exist"):
// when its key is an attribute that a selection option could select but does not, the way out,
// "; ZMOM is not selected: ..."; else empty.
std::string SelectionHint(const Session& session, const std::string& failure);

}  // namespace qvhost
