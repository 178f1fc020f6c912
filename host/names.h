// The names a user gives the flowsheet: components (--components A,B), connections
// (--connect PORT=N1,N2) and the elements of string sets (--set KEYCOMPS={A, B}). Each becomes a
// key of paths ("Z(WATER)", "IN_F.CONNECTION(F1).F", "KEYCOMPSA(A)") or is compared with one, so
// one rule serves them all.
#pragma once
#include <string>
#include <vector>

namespace qvhost {

// Why the name cannot be a key, or empty when it can: it may not be empty, nor hold what separates
// path segments, keys, list items or an assignment ('(', ')', '.', ',', '=', '"'), blanks or
// control characters, and it must be well-formed UTF-8. kind names what the name is ("component",
// "connection").
std::string NameProblem(const std::string& name, const char* kind);
// The same without the name itself, for a message that names it already.
std::string RuleProblem(const std::string& name, const char* kind);

// Why a list of names cannot stand, or empty when it can: each name as NameProblem asks, none
// given twice (paths find keys ignoring case, so "water" and "WATER" are the same name).
std::string NameListProblem(const std::vector<std::string>& names, const char* kind);

// The name as names compare: ignoring case.
std::string Folded(const std::string& name);

// The items of a comma-separated list, empty ones included ("A,,B" gives A, "" and B).
std::vector<std::string> SplitList(const std::string& list);

}  // namespace qvhost
