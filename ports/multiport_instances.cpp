// The three multiports, made once here so that their connection arrays' factories compile into
// the library.
#include "ports/multiports.h"

template class QV_MULTIPORT<QV_CVPORT>;
template class QV_MULTIPORT<QV_HEATPORT>;
template class QV_MULTIPORT<QV_MATERIALPORTRREV>;
