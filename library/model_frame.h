// The frame every generated model and port class follows towards the framework. A class derives
// from QV_ModelFrame<itself, its base> and supplies, as private hooks reached by the frame, only
// what is its own:
//   kTypeKey                          "Model NAME\tV12" or "Port NAME\tV12";
//   DimensionArrays()                 SetDim of its own arrays, in declaration order;
//   Statements(level, context)        its own assignment statements, numbered from 1;
//   DeclareStructure(count)           the structure pass of its own equations;
//   BuildExpressions(count, rows, columns)  the expression pass of the same equations; each of the
//                                     two may return a status, and a negative one is the pass's
//                                     result.
// The frame chains every lifecycle operation to the base by fixed rules: the base's SetDims last;
// the base's assignments first, with the level minus one, and their status returned after the
// class's own statements ran; the base's structure pass first, a negative result returned at once;
// the base's expression pass first, after ResetExpressions, a negative result returned at once;
// ContainerDerivesFrom asks the base when the class's own key does not match.
// Memory that runs out inside an operation (a constructor of the framework or the runtime throws)
// ends the class's part of it, reported as the step's failure; nothing leaves as an exception.
#pragma once
#include <type_traits>

#include "library/type_key.h"
#include "qormexp/exhaustion.h"
#include "qormexp/model.h"

template <class Self, class Base>
class QV_ModelFrame : public Base {
 public:
  QV_ModelFrame(bool, QV_Container* parent) : Base(false, parent), m_container(parent) {}

  void SetDims() override {
    qv::Guarded([this] { self().DimensionArrays(); });
    Base::SetDims();
  }

  long ExecuteAssignments(int level, int context) override {
    const long status = Base::ExecuteAssignments(level - 1, context);
    qv::Guarded([&] { self().Statements(level, context); });
    return status;
  }

  int SetUpEquations() override { return qv::Guarded(-1, [this] { return DeclareAll(); }); }
  int JacPattern(long long*& rows, long long*& columns, QV_EquationType** equations) override {
    return qv::Guarded(-1, [&] { return BuildAll(rows, columns, equations); });
  }

  int Residuals(double*, int, int) override { return 0; }
  int Jacobian(double*, int, int) override { return 0; }

  bool ContainerDerivesFrom(const char* key) override {
    return qvlib::SameKey(Self::kTypeKey, key) || Base::ContainerDerivesFrom(key);
  }
  const char* QV_DefaultDESCRIPTION() const override { return Self::kTypeKey; }

 protected:
  // The owner that registrations name: the parent container when there is one, else the object.
  QV_Container* RegistrationOwner() { return m_container ? m_container : this; }

  // Hooks of a class that has nothing of its own.
  void DimensionArrays() {}
  void Statements(int, int) {}
  void DeclareStructure(int&) {}
  void BuildExpressions(int&, long long*&, long long*&) {}

  int m_groupBase = 0;             // the group base the structure pass read
  long long m_localEqnCount = 0;   // equations the class itself declared
  long long m_patternEntries = 0;  // pattern entries its own expression pass wrote
  QV_Container* m_container;       // the parent container, not owned

 private:
  Self& self() { return static_cast<Self&>(*this); }

  // The structure and expression passes, the base's first.
  int DeclareAll() {
    int count = Base::SetUpEquations();
    if (count < 0) return count;
    const int baseCount = count;
    m_groupBase = QV_ModelType::m_stLastGroup;
    m_localEqnCount = 0;
    int status = 0;
    if constexpr (std::is_void_v<decltype(self().DeclareStructure(count))>)
      self().DeclareStructure(count);
    else
      status = self().DeclareStructure(count);
    m_localEqnCount = count - baseCount;
    const int result = this->SetLocalEqnCount(count);
    return status < 0 ? status : result;
  }

  int BuildAll(long long*& rows, long long*& columns, QV_EquationType** equations) {
    this->ResetExpressions();
    int count = Base::JacPattern(rows, columns, equations);
    if (count < 0) return count;
    const long long* start = rows;
    int status = 0;
    if constexpr (std::is_void_v<decltype(self().BuildExpressions(count, rows, columns))>)
      self().BuildExpressions(count, rows, columns);
    else
      status = self().BuildExpressions(count, rows, columns);
    m_patternEntries = rows - start;
    return status < 0 ? status : count;
  }
};
