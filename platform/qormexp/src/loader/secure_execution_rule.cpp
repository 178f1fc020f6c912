#include "secure_execution_rule.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "qormexp/loader/executable_path.h"
#include "qormexp/exhaustion.h"

namespace qv {
namespace {

// Why root or owner may not be the only ones to have written the directory or file st, named so:
// it belongs to another user, or its group or others may write it. Empty when they are.
std::string WrittenByOthers(const struct stat& st, uid_t owner, const std::string& name) {
  if (st.st_uid != 0 && st.st_uid != owner) return name + " belongs to user " + std::to_string(st.st_uid);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return name + " may be written by " + (st.st_mode & S_IWOTH ? "others" : "its group");
  return "";
}

}  // namespace

std::string SecureExecutionProblem(const FoundFile& found, bool* exhausted) {
  struct stat naming {}, holding {};
  if (fstat(found.naming.get(), &naming) != 0 || fstat(found.holding.get(), &holding) != 0) {
    const int error = errno;
    *exhausted = *exhausted || MachineRanOut(error);
    return "cannot look at the directories of " + found.shown + ": " + std::strerror(error);
  }
  const uid_t owner = TheRunningProgram().owner;
  std::string why;
  // Whoever may write a directory that names a part of the name chooses where the name leads.
  for (const FoundFile::Passed& passed : found.passed)
    if (why.empty()) why = WrittenByOthers(passed.status, owner, passed.shown);
  if (why.empty()) why = WrittenByOthers(naming, owner, found.namingShown);
  // The directory held is named by the path the system gives it, its links resolved.
  if (why.empty() && (holding.st_dev != naming.st_dev || holding.st_ino != naming.st_ino))
    why = WrittenByOthers(holding, owner, PathNow(found.holding.get(), found.holdingShown));
  if (why.empty()) why = WrittenByOthers(found.status, owner, found.shown);
  if (why.empty()) return "";
  return "refused, as the program runs in secure-execution mode (set-user-ID, set-group-ID or with raised "
         "capabilities), where it takes a library only from a directory that root or the owner of the program's "
         "file owns and no one else may write, itself so owned: " + why;
}

}  // namespace qv
