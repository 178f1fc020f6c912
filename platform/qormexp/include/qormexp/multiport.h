// The base of multiports: a port that stands for any number of connections of one port type. It
// holds the connection-name set; the generated multiport adds the array of connection ports over
// it and answers CreateConnectionPort and FindConnectionPort.
#pragma once
#include "qormexp/port.h"

class QV_MULTIPORT_BaseType : public QV_PortType {
 public:
  static constexpr unsigned kTrait = QV_TRAIT_CONTAINER | QV_TRAIT_MODEL | QV_TRAIT_MULTIPORT;
  using TraitOwner = QV_MULTIPORT_BaseType;
  QV_MULTIPORT_BaseType();
  ~QV_MULTIPORT_BaseType() override;
  const char* Kind() const override { return "multiport"; }
  bool IsAMultiport() const { return true; }

  // The names of the connections, in the order they were made.
  QV_STRINGSET& ConnectionSet() { return connections_; }
  const QV_STRINGSET& ConnectionSet() const { return connections_; }

  // The connection port for name, made when the name is new; null when it could not be made.
  virtual QV_PortType* CreateConnectionPort(const char* name, unsigned int flags) = 0;
  // The existing connection port for name, or null.
  virtual QV_PortType* FindConnectionPort(const char* name) = 0;

 private:
  QV_STRINGSET connections_;
};
