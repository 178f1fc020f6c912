// Secure-execution mode: the process was started set-user-ID or set-group-ID, or with capabilities
// its file raised (the kernel's AT_SECURE). The system loader then ignores LD_LIBRARY_PATH and the
// other variables by which the user who starts a program would choose the code it loads; the
// framework ignores its routine path likewise, the host takes no library the user names, and every
// library the framework loads must pass this mode's rule (src/loader/secure_execution_rule.h).
#pragma once
#include <sys/auxv.h>

namespace qv {

inline bool SecureExecution() { return getauxval(AT_SECURE) != 0; }

}  // namespace qv
