// The update controller of a running simulation: the solver's side of procedure evaluation. A
// procedure tells it of every variable it writes, and asks it whether an input may be perturbed
// while its derivatives are taken by differences. Without a controller every input may be.
#pragma once

class QV_VarParam;

class QV_IncrementalUpdate {
 public:
  QV_IncrementalUpdate() = default;
  QV_IncrementalUpdate(const QV_IncrementalUpdate&) = delete;
  QV_IncrementalUpdate& operator=(const QV_IncrementalUpdate&) = delete;
  virtual ~QV_IncrementalUpdate();

  // A procedure wrote a new value into v.
  virtual void VariableChanged(QV_VarParam& v, int flags) {}
  // False: the solver holds v where it is, so it must not be perturbed.
  virtual bool IsVariableActive(const QV_VarParam& v) const { return true; }
};

namespace qv {
// The controller that procedures consult (null: none). The caller keeps it alive while it is set.
void SetUpdateController(QV_IncrementalUpdate* controller);
QV_IncrementalUpdate* CurrentUpdateController();
}  // namespace qv
