// Ports: containers that a model holds and the host connects. A port has a builder of its own
// (it only ever resets it) and a direction.
#pragma once
#include <string>

#include "qormexp/model.h"

class QV_PortType : public QV_ModelTypeEx {
 public:
  QV_PortType();
  ~QV_PortType() override;
  const char* Kind() const override { return "port"; }
  // A plain port is one port: itself.
  int PortCount(bool) const override { return 1; }
  QV_Type* GetPort(int& k, bool) override { return --k < 0 ? this : nullptr; }
  // The host's view of the port's structure: one line per registered member, "NAME KIND".
  virtual void DumpStructure();
  const std::string& StructureDump() const { return dump_; }

 private:
  std::string dump_;
};

using QV_PortTypeEx = QV_PortType;
