// The model library's procedure classes as the host reads them: `qvhost procedures`.
#pragma once
#include <string>
#include <vector>

struct QV_ProcedureClassInfo;

namespace qvhost {

// One class's line: `procedure <CLASS> library=<lib> entry=<entry> nin=<n> nout=<n> ndim=<n>
// ver=<v> derivatives=<yes|no>`.
std::string ProcedureLine(const QV_ProcedureClassInfo& info);

// `qvhost procedures`: one line per procedure class in the catalog's order; returns the exit code.
int ProceduresCommand(std::vector<std::string>& out, std::string& error);

}  // namespace qvhost
