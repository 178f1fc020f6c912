// An equation object that a model registers with AddEquation. Equation objects live on the
// framework heap, whichever library creates them.
#pragma once
#include <cstddef>

class QV_ProcedureEquationType;

class QV_EquationType {
 public:
  QV_EquationType() = default;
  QV_EquationType(const QV_EquationType&) = delete;
  QV_EquationType& operator=(const QV_EquationType&) = delete;
  virtual ~QV_EquationType();

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  virtual const char* Name() const = 0;
  // Text the host shows right after the name ("[1_2]"); empty by default.
  virtual const char* Suffix() const { return ""; }
  // The equation as a procedure call's output equation, or null.
  virtual const QV_ProcedureEquationType* AsProcedureEquation() const { return nullptr; }
};
