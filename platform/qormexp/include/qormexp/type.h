// Everything the framework holds is a QV_Type: it has a registered name, an owner that
// registered it, an optional description and a direction. Containers (models, ports) keep their
// registered members in registration order.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

enum QV_Direction { QV_DIR_NONE = 0, QV_DIR_INPUT = 4, QV_DIR_OUTPUT = 8 };
// A registered port's role towards the host.
enum QV_HostPortType { QV_HOSTPORT_NONE = 0, QV_HOSTPORT_FEED = 1, QV_HOSTPORT_PRODUCT = 2, QV_HOSTPORT_HEAT = 3,
                       QV_HOSTPORT_CONTROL = 4 };

class QV_Container;

namespace qv {
// The path of an object that others' paths begin with (a container's, an array's), as last made.
struct KeptPath {
  std::string path;
  unsigned long long made = 0;  // the naming count then (0: never made)
};
}  // namespace qv

// What an object is, for code that tells kinds apart on every object of a tree: a bit each class
// sets as it is constructed, so the test is a mask where a dynamic_cast across shared objects
// compares type names. qv::As<T> reads it.
enum QV_TypeTrait : unsigned {
  QV_TRAIT_VARPARAM = 1u << 0,        // QV_VarParam: a variable, parameter, set or derivative
  QV_TRAIT_VARIABLE = 1u << 1,        // QV_Variable
  QV_TRAIT_REALPARAMETER = 1u << 2,   // QV_REALPARAMETER
  QV_TRAIT_DERIVATIVE = 1u << 3,      // QV_Derivative
  QV_TRAIT_CONTAINER = 1u << 4,       // QV_Container: a model or a port
  QV_TRAIT_MODEL = 1u << 5,           // QV_ModelType
  QV_TRAIT_GLOBALLINK = 1u << 6,      // QV_GlobalBase
  QV_TRAIT_MULTIPORT = 1u << 7,       // QV_MULTIPORT_BaseType
  QV_TRAIT_VALUEARRAY = 1u << 8,      // an array whose elements are value holders: no container is under it
  QV_TRAIT_ARRAY = 1u << 9,           // QV_Matrix
};

class QV_Type {
 public:
  QV_Type() = default;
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
  void SetElementOf(QV_Type* array, std::string_view key);
  bool IsElement() const { return element_; }
  // Names an object that no container registers (a flowsheet global).
  void SetFlowsheetName(const std::string& name);
  // The registered path from the top object: "T", "IN_F.CONNECTION(F1).Z(WATER)". A container
  // keeps the path it last made until any object is named or placed anew.
  std::string Path() const;
  // The same path, appended to out.
  void AppendPath(std::string& out) const;
  // The path of this object when its holder's path is holderPath: an element follows its array's
  // path directly ("Z(WATER)"), a member follows a dot, and the members of the top object (whose
  // path is empty) stand alone. out is a std::string or any buffer that appends a char and a
  // string_view with +=.
  template <class Out>
  void AppendPathStep(Out& out, std::size_t holderPathLength) const {
    if (!element_ && holderPathLength > 0) out += '.';
    out += std::string_view(name_);
  }

  // Whether the object is of every class whose trait bit is in traits.
  bool HasTraits(unsigned traits) const { return (traits_ & traits) == traits; }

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
  // Called by the constructor of the class that owns the trait.
  void AddTraits(unsigned traits) { traits_ |= traits; }
  // The kept path of a container or an array; null for any other object.
  qv::KeptPath* Kept() const;

  std::string name_;
  const char* description_ = nullptr;  // kept for the life of the process; null: none
  int direction_ = QV_DIR_NONE;
  int hostPortType_ = QV_HOSTPORT_NONE;
  bool exported_ = true;
  bool element_ = false;
  QV_Container* owner_ = nullptr;
  QV_Type* holder_ = nullptr;
  unsigned traits_ = 0;

 private:
  friend class QV_Container;
  // The container that registered this object last, and where in its list.
  const QV_Container* registeredIn_ = nullptr;
  std::size_t registeredAt_ = 0;
};

namespace qv {
// The object as a T (a class that declares its own kTrait), or null when it is not one.
template <class T, class From>
auto As(From* t) -> std::conditional_t<std::is_const_v<From>, const T*, T*> {
  static_assert(std::is_same_v<typename T::TraitOwner, T>, "the class declares no trait of its own");
  return t && t->HasTraits(T::kTrait) ? static_cast<std::conditional_t<std::is_const_v<From>, const T*, T*>>(t)
                                      : nullptr;
}

// Destroys an object that a model library made (from MyAllocate) and gives its block back to
// MyFree, whichever library's virtual table it carries; null is a no-op.
void DestroyLibraryObject(QV_Type* object);
}  // namespace qv
