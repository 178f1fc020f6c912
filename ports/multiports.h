// Multiports: a port that stands for any number of connections of port type T. The connection
// names are kept in the connection-name set (ConnectionSet()); CONNECTION holds one port of type T
// per name and follows the set. The host adds a connection with CreateConnectionPort; a model
// reads its connections by iterating ConnectionSet() and looking each name up in CONNECTION (the
// lookup answers null for a name that has no port).
#pragma once
#include "ports/cv_port.h"
#include "ports/heat_port.h"
#include "ports/stream_ports.h"
#include "qormexp/exhaustion.h"
#include "qormexp/multiport.h"
#include "types/arrays.h"

template <class T>
class QV_MULTIPORT : public QV_MULTIPORT_BaseType {
 public:
  QV_MULTIPORT() {
    CONNECTION.AddProperty(this, "CONNECTION", "Active Multiport connections", QV_DIR_NONE, false);
    CONNECTION.SetDim(ConnectionSet());
  }
  ~QV_MULTIPORT() override = default;

  QV_ARRAY_S<T, T> CONNECTION;

  // Gives CONNECTION the multiport's direction and host port type (or clears its export flag),
  // adds the name to the connection-name set and answers the port for it.
  QV_PortType* CreateConnectionPort(const char* name, unsigned int flags) override {
    return qv::Guarded<QV_PortType*>(nullptr, [&] {
      CONNECTION.SetDirection(Direction());
      if (IsToBeExported()) CONNECTION.HostPortType(HostPortTypeValue());
      else CONNECTION.UnsetIsToBeExported();
      QV_SetValue names(ConnectionSet().v());
      names.AddElement(name);
      const QV_Value record(names, flags);
      ConnectionSet().VALUE().Assign(&record);
      return CONNECTION(name);
    });
  }
  QV_PortType* FindConnectionPort(const char* name) override { return CONNECTION(name); }

  // The multiport itself (k = 0), then its connections.
  QV_Type* GetPort(int& k, bool) override {
    if (--k < 0) return this;
    return CONNECTION.GetPort(k, false);
  }
  int PortCount(bool) const override { return CONNECTION.PortCount(false) + 1; }
  void DumpStructure() override { QV_PortType::DumpStructure(); }
};

#define QV_NAMED_MULTIPORT(Name, Port)                              \
  class Name : public QV_MULTIPORT<Port> {                          \
   public:                                                          \
    ~Name() override = default;                                     \
    Name& operator*() { return *this; }                             \
    static constexpr const char* kClassName = #Name;                \
    const char* ClassName() const override { return kClassName; }   \
  };

QV_NAMED_MULTIPORT(QV_QV_MICVPORT, QV_CVPORT)
QV_NAMED_MULTIPORT(QV_QV_MIHEATPORT, QV_HEATPORT)
QV_NAMED_MULTIPORT(QV_QV_MOMATERIALPORTRREV, QV_MATERIALPORTRREV)

#undef QV_NAMED_MULTIPORT
