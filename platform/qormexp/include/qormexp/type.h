// Everything the framework holds is a QV_Type: it has a registered name, an owner that
// registered it, an optional description and a direction. Containers (models, ports) keep their
// registered members in registration order.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

enum QV_Direction { QV_DIR_NONE = 0, QV_DIR_INPUT = 4, QV_DIR_OUTPUT = 8 };
// A registered port's role towards the host.
enum QV_HostPortType { QV_HOSTPORT_NONE = 0, QV_HOSTPORT_FEED = 1, QV_HOSTPORT_PRODUCT = 2, QV_HOSTPORT_HEAT = 3,
                       QV_HOSTPORT_CONTROL = 4 };

class QV_Container;

class QV_Type {
 public:
  QV_Type();
  QV_Type(const QV_Type&) = delete;
  QV_Type& operator=(const QV_Type&) = delete;
  virtual ~QV_Type();

  // Registers this object as a member of owner under name; returns it.
  virtual QV_Type* AddProperty(QV_Container* owner, const char* name, const char* description, int direction,
                               bool);
  void SetDirection(int direction) { direction_ = direction; }
  void HostPortType(int type);
  int HostPortTypeValue() const { return hostPortType_; }
  void UnsetIsToBeExported();
  bool IsToBeExported() const { return exported_; }

  const char* Name() const { return name_.c_str(); }
  const char* Description() const;  // null when registered without one
  int Direction() const { return direction_; }
  QV_Container* Owner() const { return owner_; }

  // Where this object sits: the object that holds it (a container that registered it, or the
  // array that made it an element), and whether it is an element (its name is "(key)").
  QV_Type* Holder() const { return holder_; }
  void SetElementOf(QV_Type* array, const std::string& key);
  bool IsElement() const { return element_; }
  // Names an object that no container registers (a flowsheet global).
  void SetFlowsheetName(const std::string& name) { name_ = name; }
  // The registered path from the top object: "T", "IN_F.CONNECTION(F1).Z(WATER)".
  std::string Path() const;

  // The kind the host shows: variable, parameter, set, port, multiport, array, global, submodel, model.
  virtual const char* Kind() const = 0;
  // The class name the host shows; generated classes answer their own.
  virtual const char* ClassName() const { return "QV_Type"; }

  // The objects this one holds, for walking the containment tree: a container's registered
  // members, an array's elements, a multiport's connection array.
  virtual std::size_t ChildCount() const { return 0; }
  virtual QV_Type* ChildAt(std::size_t) const { return nullptr; }

  // Ports reachable through this object: a port counts itself, an array the ports of its
  // elements, a multiport itself and its connections. GetPort counts k down by one per port and
  // answers the port at which k became negative (null, with k left at 0 or more, when it did not).
  virtual int PortCount(bool) const { return 0; }
  virtual QV_Type* GetPort(int&, bool) { return nullptr; }

 protected:
  std::string name_;
  std::string description_;
  bool hasDescription_ = false;
  int direction_ = QV_DIR_NONE;
  int hostPortType_ = QV_HOSTPORT_NONE;
  bool exported_ = true;
  bool element_ = false;
  QV_Container* owner_ = nullptr;
  QV_Type* holder_ = nullptr;
};

namespace qv {
// Destroys an object that a model library made (from MyAllocate) and gives its block back to
// MyFree, whichever library's virtual table it carries; null is a no-op.
void DestroyLibraryObject(QV_Type* object);
}  // namespace qv
