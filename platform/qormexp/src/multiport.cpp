/*
 * The constructor builds connections_ with true and adds kTrait to the traits.
 */
#include "qormexp/multiport.h"

QV_MULTIPORT_BaseType::QV_MULTIPORT_BaseType() : connections_(true) { AddTraits(kTrait); }
QV_MULTIPORT_BaseType::~QV_MULTIPORT_BaseType() = default;
