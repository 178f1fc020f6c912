#include "qormexp/port.h"

QV_PortType::QV_PortType() = default;
QV_PortType::~QV_PortType() = default;
