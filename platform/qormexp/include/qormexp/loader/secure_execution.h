// Secure-execution mode: the process was started set-user-ID or set-group-ID, or with capabilities
// its file raised (the kernel's AT_SECURE). The user who starts such a program must not choose the
// code it runs. Every way the environment or the command line may choose a library is a row of
// one table, which says what the mode does with it; the system loader's rows are glibc 2.36's.
// Every library the framework loads must also pass the mode's rule on files
// (src/loader/secure_execution_rule.h).
#pragma once
#include <sys/auxv.h>

#include <cstddef>

namespace qv {

inline bool SecureExecution() { return getauxval(AT_SECURE) != 0; }

// A way to choose where libraries come from.
enum class Choice {
  kLibraryPath,       // LD_LIBRARY_PATH: directories searched before a library's DT_RUNPATH
  kHwcapMask,         // LD_HWCAP_MASK: which processor-feature subdirectories are searched
  kInhibitedRunPaths, // a system loader run as a command told --inhibit-rpath
  kOriginAnywhere,    // $ORIGIN elsewhere than as the whole first part of a run path's entry
  kProgramsOrigin,    // the program's $ORIGIN leading elsewhere than into the system's directories
  kRoutinePath,       // QV_ROUTINE_PATH: the directories of the routine libraries
  kNamedLibrary,      // qvhost's --library
  kAnyOwnersFile,     // a library whose file, or a directory naming or holding it, others may have chosen
};

struct ChoiceRow {
  Choice choice;
  const char* what;
  const char* inSecureMode;  // what the mode does with it; none is taken
};

constexpr ChoiceRow kChoices[] = {
    {Choice::kLibraryPath, "LD_LIBRARY_PATH", "ignored, by the system loader and by this loader alike"},
    {Choice::kHwcapMask, "LD_HWCAP_MASK", "ignored"},
    {Choice::kInhibitedRunPaths, "--inhibit-rpath", "ignored: every run path is searched"},
    {Choice::kOriginAnywhere, "$ORIGIN not the whole first part of a run path's entry", "the entry is left out"},
    {Choice::kProgramsOrigin, "the program's $ORIGIN outside the system's directories",
     "the entry is left out (glibc takes it only where, its . and .. parts undone, it lies in one)"},
    {Choice::kRoutinePath, "QV_ROUTINE_PATH", "ignored, with a warning: the routine libraries are those beside the framework"},
    {Choice::kNamedLibrary, "--library", "refused: qvhost loads only the Tarvo3.so beside it"},
    {Choice::kAnyOwnersFile, "a file or directory of a library that others than root or the program's owner own or may write",
     "refused (src/loader/secure_execution_rule.h)"},
};

constexpr bool RowsInOrder() {
  for (std::size_t i = 0; i < sizeof kChoices / sizeof kChoices[0]; ++i)
    if (static_cast<std::size_t>(kChoices[i].choice) != i) return false;
  return true;
}
static_assert(RowsInOrder(), "a row of kChoices out of the order of Choice");

// Whether the process takes this choice from whoever started it: always, but in secure-execution
// mode, where it takes none of them.
inline bool UserMayChoose(Choice) { return !SecureExecution(); }

}  // namespace qv
