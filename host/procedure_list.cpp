/*
 * Turns the catalogue's array of class records into text lines, which the caller receives rather
 * than having them printed here.
 */
#include "host/procedure_list.h"

#include "host/session.h"
#include "library/catalogues.h"
#include "library/procedure_catalog.h"

namespace qvhost {

std::string ProcedureLine(const QV_ProcedureClassInfo& info) {
  return std::string("procedure ") + info.className + " library=" + info.library + " entry=" + info.entry +
         " nin=" + std::to_string(info.nin) + " nout=" + std::to_string(info.nout) +
         " ndim=" + std::to_string(info.ndim) + " ver=" + std::to_string(info.ver) +
         " derivatives=" + (info.derivatives ? "yes" : "no");
}

int ProceduresCommand(std::vector<std::string>& out, std::string& error) {
  int count = 0;
  const QV_ProcedureClassInfo* classes = qvlib::ProcedureCatalog(&count);
  // A count of zero with a non-null array is no error: the command succeeds with no lines.
  if (!classes || count < 0) {
    error = "ProcedureCatalog: no classes";
    return kExitFailure;
  }
  // Built apart and moved in last, so out is replaced, not appended to.
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(ProcedureLine(classes[i]));
  out = std::move(lines);
  return kExitOk;
}

}  // namespace qvhost
