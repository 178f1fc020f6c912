/*
 * Rebuilds the port's dump text from scratch, one line with name and kind per property.
 */
#include "qormexp/port.h"

QV_PortType::QV_PortType() = default;
QV_PortType::~QV_PortType() = default;

void QV_PortType::DumpStructure() {
  dump_.clear();
  for (std::size_t i = 0; i < PropertyCount(); ++i) {
    dump_ += Property(i)->Name();
    dump_ += ' ';
    dump_ += Property(i)->Kind();
    dump_ += '\n';
  }
}
