#include "qormexp/multiport.h"

QV_MULTIPORT_BaseType::QV_MULTIPORT_BaseType() : connections_(true) {}
QV_MULTIPORT_BaseType::~QV_MULTIPORT_BaseType() = default;
