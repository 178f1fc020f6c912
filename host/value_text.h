// Reading a user's value for a member (--set PATH=VALUE). One grammar serves every kind, and it
// reads what the description prints (KXValue::Text), so a printed value given back reads as the
// same value:
//   blanks (spaces and TABs) around a value, and around each element of a set, are ignored;
//   real     a decimal number: [+-] digits [. digits] [e [+-] digits] (".5" and "5." too); no
//            hexadecimal, infinity or NaN; one too large for a double, or so small that it would
//            read as zero, is refused (denormals are read);
//   integer  [+-] digits within the framework's 32-bit integers;
//   logical  true or false (any case), 1 or 0;
//   string   "..." with the escapes \\ \" \t \n \r, or bare text without double quotes or control
//            characters other than TAB that does not start with '{' (empty bare text is "");
//   set      {} or {element, element, ...}: each element a string (quoted or bare, a bare one
//            without ',', '{' or '}') or an integer as above; an element given twice is refused.
//            A string element is a name (host/names.h): not empty, without '(', ')', '.', ',',
//            '"', '=', blanks or control characters, UTF-8 text, and not given twice ignoring
//            case.
#pragma once
#include <string>

#include "qormexp/value.h"
#include "qormexp/varparam.h"

namespace qvhost {
// False with why set when the text does not read as a value of the holder's kind. With no holder
// (a flowsheet global not yet held) a real when the text reads as one, else a string.
bool ParseValueFor(const QV_VarParam* holder, const std::string& text, KXValue& out, std::string* why = nullptr);
// The same for a value of that kind.
bool ParseValueOfKind(QV_VarParam::ValueKind kind, const std::string& text, KXValue& out, std::string* why = nullptr);
}  // namespace qvhost
