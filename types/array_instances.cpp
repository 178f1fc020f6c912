// The array instances over the framework's own value classes and over the submodels, made once
// here so that every element factory and lookup of theirs compiles into the library.
#include "models/firecalcs/firecalcs.h"
#include "models/props_tarvo3/props_tarvo3.h"
#include "types/arrays.h"

template class QV_ARRAY_S<QV_STRINGPARAMETER, QV_STRINGPARAMETER>;
template class QV_ARRAY_S<QV_REALPARAMETER, QV_REALPARAMETER>;
template class QV_ARRAY_I<QV_INTEGERPARAMETER, QV_INTEGERPARAMETER>;
template class QV_ARRAY_I<QV_PROPS_TARVO3, QV_PROPS_TARVO3>;
template class QV_ARRAY_I<QV_FIRECALCS, QV_FIRECALCS>;
