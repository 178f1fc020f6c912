#include "library/script_table.h"

#include <cstddef>
#include <utility>

#include "qormexp/script.h"

namespace {

struct ScriptEntry {
  int first;   // the name row, -1 for the terminator
  int length;  // characters of text, -1 for a reference
};

#include "script_rows.inc"

constexpr std::size_t kEntryCount = sizeof kScriptEntries / sizeof kScriptEntries[0];

// The QV_Script objects of every entry, the terminator last, built in entry order.
template <std::size_t... I>
struct ScriptArray {
  ScriptArray() : scripts{QV_Script(kScriptRows, kScriptEntries[I].first, kScriptEntries[I].length)...} {}
  QV_Script scripts[sizeof...(I)];
};

template <std::size_t... I>
ScriptArray<I...> MakeArrayType(std::index_sequence<I...>);
using Scripts = decltype(MakeArrayType(std::make_index_sequence<kEntryCount>()));

const Scripts& Table() {
  static const Scripts table;  // built on first use, destroyed at unload
  return table;
}

}  // namespace

namespace qvlib {
const unsigned short* ScriptTableLookup(const unsigned short* name, int flag) {
  return QV_Script::Script(Table().scripts, name, flag);
}

const char* ScriptTableName(int index) {
  if (index < 0 || static_cast<std::size_t>(index) + 1 >= kEntryCount) return nullptr;  // the last is the terminator
  return Table().scripts[index].Name();
}
}  // namespace qvlib
