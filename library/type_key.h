// Type keys: every generated model and port class answers "Model " or "Port ", its name, a TAB
// and "V12", and derives from its own key and every key of its generated bases.
#pragma once
#include <strings.h>

namespace qvlib {
inline bool SameKey(const char* own, const char* key) { return key && strcasecmp(own, key) == 0; }
}  // namespace qvlib
