#include "qormexp/secure_execution.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "directory_of.h"
#include "qormexp/executable_path.h"
#include "qormexp/exhaustion.h"

namespace qv {
namespace {

// Why root or owner may not be the only ones to have written the directory or file st at path: it
// belongs to another user, or its group or others may write it. Empty when they are.
std::string WrittenByOthers(const struct stat& st, uid_t owner, const std::string& path) {
  if (st.st_uid != 0 && st.st_uid != owner) return path + " belongs to user " + std::to_string(st.st_uid);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return path + " may be written by " + (st.st_mode & S_IWOTH ? "others" : "its group");
  return "";
}

// The status of path, links followed; false with why set when it cannot be looked at.
bool Look(const std::string& path, struct stat& st, std::string& why, bool* exhausted) {
  if (stat(path.c_str(), &st) == 0) return true;
  const int error = errno;
  *exhausted = *exhausted || MachineRanOut(error);
  why = "cannot look at " + path + ": " + std::strerror(error);
  return false;
}

}  // namespace

std::string SecureExecutionProblem(const std::string& dir, const std::string& name, struct stat& file, bool* exhausted) {
  const std::string path = dir + "/" + name;
  struct stat named {}, holding {};
  std::string why;
  if (!Look(dir, named, why, exhausted) || !Look(path, file, why, exhausted)) return why;
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) {
    const int error = errno;
    *exhausted = *exhausted || MachineRanOut(error);
    return "cannot follow " + path + " to its file: " + std::strerror(error);
  }
  const std::string holder = DirectoryOf(resolved);
  if (!Look(holder, holding, why, exhausted)) return why;
  const uid_t owner = TheRunningProgram().owner;
  why = WrittenByOthers(named, owner, dir);
  if (why.empty() && (holding.st_dev != named.st_dev || holding.st_ino != named.st_ino))
    why = WrittenByOthers(holding, owner, holder);
  if (why.empty()) why = WrittenByOthers(file, owner, path);
  if (why.empty()) return "";
  return "refused, as the program runs in secure-execution mode (set-user-ID, set-group-ID or with raised "
         "capabilities), where it takes a library only from a directory that root or the owner of the program's "
         "file owns and no one else may write, itself so owned: " + why;
}

}  // namespace qv
