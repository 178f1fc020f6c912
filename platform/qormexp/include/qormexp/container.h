// Containers: models and ports. A container keeps the members registered with it, in
// registration order, is reference counted, and answers the lifecycle operations that the host
// calls in order: SetDims, ExecuteAssignments, SetUpEquations, JacPattern, then Residuals and
// Jacobian while solving.
#pragma once
#include <vector>

#include "qormexp/type.h"
#include "qormexp/varparam.h"

class QV_EquationType;

class QV_Container : public QV_Type {
 public:
  static constexpr unsigned kTrait = QV_TRAIT_CONTAINER;
  using TraitOwner = QV_Container;
  QV_Container() { AddTraits(kTrait); }
  ~QV_Container() override;

  long AddRef();
  long Release();  // the last release destroys the object
  long RefCount() const { return refs_; }

  // Registered members, in registration order.
  std::size_t PropertyCount() const { return registered_.size(); }
  QV_Type* Property(std::size_t i) const { return registered_[i]; }
  QV_Type* FindProperty(const char* name) const;  // ignoring case
  void AddRegistration(QV_Type* member);

  std::size_t ChildCount() const override { return registered_.size(); }
  QV_Type* ChildAt(std::size_t i) const override { return registered_[i]; }

  // Lifecycle.
  virtual void SetDims() {}
  virtual long ExecuteAssignments(int level, int context) { return 0; }
  virtual int SetUpEquations();
  virtual int JacPattern(long long*& rows, long long*& columns, QV_EquationType** equations);
  virtual int Residuals(double*, int, int) { return 0; }
  virtual int Jacobian(double*, int, int) { return 0; }
  virtual bool ContainerDerivesFrom(const char* key);
  virtual const char* QV_DefaultDESCRIPTION() const { return nullptr; }
  virtual const unsigned short* Script(const unsigned short* name, int flag) { return nullptr; }
  // The name row of the index-th script Script answers ("Empty", "YesNo 1326921020": the name up
  // to the first blank), null past the last; a host lists them.
  virtual const char* ScriptName(int index) const { return nullptr; }
  // The member whose count the model sizes one of its sets from (a range 1 to the count, the
  // points it samples), or null: a host names it when an array over the set is too large.
  virtual const QV_VarParam* SizingCount(const QV_VarParam& set) const { return nullptr; }
  // Why a value the model holds takes no effect in its configuration (a switch of a part the
  // configuration does not have), or null: a host warns of it.
  virtual const char* WhyIgnored(const QV_VarParam& member) const { return nullptr; }

  // Sets an index set that the model generates (a string or an integer set) to the value of the
  // record for this pass of the assignments; the record's level and statement number are kept.
  void InitialiseInternalIndexSet(QV_VarParam& set, const QV_Value& value, int pass);

 private:
  friend class QV_Type;
  std::vector<QV_Type*> registered_;
  long refs_ = 0;
  mutable qv::KeptPath path_;
};

namespace qv {
// A failure that a void framework operation (a registration, an element factory) met: the host
// reads and clears it after each lifecycle step, so it reaches the user as a negative status.
void ReportFailure(const char* what) noexcept;
// A further finding of the step whose failure is pending (another element that a pass misses):
// added to the failure's text after "; ". Reported as the failure when none is pending.
void ReportAlso(const char* what) noexcept;
// The first failure reported since the last call, or null; clears it.
const char* TakeFailure() noexcept;
}  // namespace qv
