// The base model library: the generic model and generic port that every generated model and port
// derives from, and the control port.
#pragma once
#include "qormexp/global.h"
#include "qormexp/model.h"
#include "qormexp/port.h"

// What the generic model and the generic port share: the component list, lifecycle operations
// that do nothing at this level, and the type key that ContainerDerivesFrom answers to.
template <class Base>
class QV_GenericContainer : public Base {
 public:
  ~QV_GenericContainer() override;

  // Registers the container's own members (it has none that the host sees).
  void Construct();
  void SetDims() override;
  long ExecuteAssignments(int level, int context) override;
  int SetUpEquations() override;
  int JacPattern(long long*& rows, long long*& columns, QV_EquationType** equations) override;
  bool ContainerDerivesFrom(const char* key) override;

  QV_COMPONENTLISTNAME& ComponentList() { return componentList_; }

 protected:
  QV_GenericContainer(bool construct, const char* typeKey);

 private:
  const char* typeKey_;
  QV_COMPONENTLISTNAME componentList_;
};

extern template class QV_GenericContainer<QV_ModelTypeEx>;
extern template class QV_GenericContainer<QV_PortType>;

class QV_GENERICMODEL : public QV_GenericContainer<QV_ModelTypeEx> {
 public:
  QV_GENERICMODEL(bool construct, QV_Container* parent);
  ~QV_GENERICMODEL() override;
  const char* Kind() const override { return "model"; }
};

// A logical parameter that is false until something sets it: a port's connected flag.
class QV_FalseLOGICALPARAMETER : public QV_LOGICALPARAMETER {
 public:
  QV_FalseLOGICALPARAMETER();
  ~QV_FalseLOGICALPARAMETER() override;
  QV_FalseLOGICALPARAMETER& operator*() { return *this; }
  bool fv() const { return v(); }
};

class QV_GENERICPORT : public QV_GenericContainer<QV_PortType> {
 public:
  QV_GENERICPORT(bool construct, QV_Container* parent);
  ~QV_GENERICPORT() override;

  // The connected flag: true while the host has connected the port to a stream.
  QV_FalseLOGICALPARAMETER& IsConnected() { return connected_; }
  // The host's side: connects or disconnects the port.
  void SetConnected(bool connected);

 private:
  QV_FalseLOGICALPARAMETER connected_;
};

// The port through which a controller reaches a model; it has no members of its own.
class QV_CONTROLPORT : public QV_GENERICPORT {
 public:
  QV_CONTROLPORT(bool construct, QV_Container* parent);
  static constexpr const char* kClassName = "QV_CONTROLPORT";
  const char* ClassName() const override { return kClassName; }
};
