// The options of the flowsheet's component list that the vessel's assignments read
// (--component-option NAME=VALUE): which components are polymers, catalysts and segments, how
// many sites there are, and which polymer and catalyst attributes are selected.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "qormexp/value.h"

namespace qvhost {

class Session;

// Reads "NAME=VALUE": NAME one of the options (ignoring case; canonical in name), VALUE in the
// value grammar of host/value_text.h: a set literal for a set-valued option, a count (0 or more)
// for SITES. False with why set, naming what is wrong and what is allowed.
bool ReadComponentOption(const std::string& assignment, std::string& name, KXValue& value, std::string& why);

// Why the options given cannot stand with the components, or empty when they can: the elements of
// POLYMER, CATALYST and SEGMENTS are components of the list (compared ignoring case).
std::string ComponentOptionsProblem(const std::vector<std::pair<std::string, KXValue>>& given,
                                    const std::vector<std::string>& components);

// The options' names, for messages and help: "POLYMER, CATALYST, ...".
std::string ComponentOptionNames();

// After a run that failed on elements that do not exist ("POLSCALES(ZMOM) does not exist; ...
// POLSCALES(SZMOM) does not exist"): for each selection option, the keys that are attributes it
// could select but does not, all in one way out, "; ZMOM, SZMOM are not selected: ..."; else empty.
std::string SelectionHint(const Session& session, const std::string& failure);

// For an empty index set of the model's arrays, which option fills it and how, for the key a path
// gives that index ("" for none): SITES, "the component list's option SITES counts its elements:
// --component-option SITES=2" (the key, where it is a count, in place of 2); SITEATTS, the
// attributes of SITEATTSET that POLY-ATT selects, with the key where SITEATTSET holds it (else
// its first attribute) as the one selected. Empty for a set no option fills.
std::string IndexSetHint(const Session& session, const std::string& set, const std::string& key);

}  // namespace qvhost
