// The vessel model's script table: the plain script "Empty", the base library's definition file
// and the definitions of the library's types, procedures, ports and models.
#pragma once

namespace qvlib {
// The text of the named script (see QV_Script::Script for the flag), or null.
const unsigned short* ScriptTableLookup(const unsigned short* name, int flag);
// The name row of the index-th entry, null past the last.
const char* ScriptTableName(int index);
}  // namespace qvlib
