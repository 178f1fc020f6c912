// The number of elements of a set value (of a set, a connection-name set or a component list).
#pragma once
#include "qormexp/value.h"

inline int SizeOfSet(const KXValue& set) { return set.SetSize(); }
