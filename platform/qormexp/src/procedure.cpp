/*
 * Holds the values, lifetime and argument storage of a procedure call. ConstProcValue keeps a
 * constant as integer, real or text and converts between the numeric kinds. QV_ProcedureType is
 * reference counted and allocates through MyAllocate; FinalizeConstruction gives it one zeroed
 * argument block and one variable list, inputs first and outputs after them. Fail records the
 * first error in m_nStatus, and later steps such as the layout look at that status.
 */
#include "qormexp/procedure.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "qormexp/container.h"
#include "qormexp/exhaustion.h"
#include "qormexp/memory.h"

namespace qv {
const char* ProcStatusName(int status) {
  switch (status) {
    case QV_PROC_OK: return "QV_PROC_OK";
    case QV_PROC_NOT_AVAILABLE: return "QV_PROC_NOT_AVAILABLE";
    case QV_PROC_NO_MEMORY: return "QV_PROC_NO_MEMORY";
    case QV_PROC_TOO_MANY_ARGUMENTS: return "QV_PROC_TOO_MANY_ARGUMENTS";
    case QV_PROC_TOO_MANY_EXTENTS: return "QV_PROC_TOO_MANY_EXTENTS";
    case QV_PROC_BAD_BINDING: return "QV_PROC_BAD_BINDING";
    case QV_PROC_NOT_BOUND: return "QV_PROC_NOT_BOUND";
    case QV_PROC_NO_LIBRARY: return "QV_PROC_NO_LIBRARY";
    case QV_PROC_NO_ROUTINE: return "QV_PROC_NO_ROUTINE";
    case QV_PROC_INCOMPATIBLE: return "QV_PROC_INCOMPATIBLE";
    case QV_PROC_ROUTINE_REJECTED: return "QV_PROC_ROUTINE_REJECTED";
    case QV_PROC_ROUTINE_FAILED: return "QV_PROC_ROUTINE_FAILED";
    case QV_PROC_NONFINITE_OUTPUT: return "QV_PROC_NONFINITE_OUTPUT";
  }
  // Statuses outside the list still give a printable text, so callers can put the result straight
  // into a message.
  return "unknown status";
}
}  // namespace qv

// ---- ConstProcValue -----------------------------------------------------------------------------

ConstProcValue& ConstProcValue::operator=(int v) {
  kind_ = Integer_;
  integer_ = v;
  real_ = v;
  text_[0] = '\0';
  return *this;
}

ConstProcValue& ConstProcValue::operator=(double v) {
  kind_ = Real_;
  real_ = v;
  integer_ = 0;
  text_[0] = '\0';
  return *this;
}

ConstProcValue& ConstProcValue::operator=(const char* v) {
  kind_ = String_;
  integer_ = 0;
  real_ = 0.0;
  // At most kStringField characters are taken, and a null pointer gives an empty text. The
  // terminator goes after them, so text_ needs one more byte than the field.
  std::size_t n = v ? strnlen(v, kStringField) : 0;
  if (n) std::memcpy(text_, v, n);
  text_[n] = '\0';
  return *this;
}

int ConstProcValue::Integer() const {
  if (kind_ == Integer_) return static_cast<int>(integer_);
  // The fraction is cut off, so 2.9 gives 2; a string constant gives 0.
  if (kind_ == Real_) return static_cast<int>(real_);
  return 0;
}

double ConstProcValue::Real() const {
  if (kind_ == Real_) return real_;
  if (kind_ == Integer_) return static_cast<double>(integer_);
  return 0.0;
}

const char* ConstProcValue::String() const { return text_; }

// ---- QV_ProcedureType ---------------------------------------------------------------------------

QV_ProcedureType::QV_ProcedureType() = default;

QV_ProcedureType::~QV_ProcedureType() {
  // Blocks that were never allocated are null here, which MyFree accepts.
  MyFree(m_pArgBlock);
  MyFree(m_pVariables);
  MyFree(m_pDerivativeCache);
  MyFree(m_pDerivativeArray);
}

// Being noexcept, this may return null; the new expression then skips the constructor and yields
// null, which the creator must test for.
void* QV_ProcedureType::operator new(std::size_t size) noexcept { return MyAllocate(size); }
void QV_ProcedureType::operator delete(void* block) noexcept { MyFree(block); }

long QV_ProcedureType::AddRef() { return ++m_nRefs; }

long QV_ProcedureType::Release() {
  // The count is kept in a local because the object may be gone after Destroy.
  long left = --m_nRefs;
  if (left == 0) Destroy();
  return left;
}

void QV_ProcedureType::Destroy() { delete this; }

const char* QV_ProcedureType::Name() const { return RoutineName(); }

QV_VarParam* QV_ProcedureType::OutputVar(int ordinal) const {
  if (!m_pVariables || ordinal < 1 || ordinal > m_nOutputValues) return nullptr;
  // Outputs follow the inputs and ordinals start at 1: with 3 inputs, output 2 is at index 3 + 2 -
  // 1 = 4.
  long long index = m_nInputVars + static_cast<long long>(ordinal) - 1;
  return index < m_nVariableCapacity ? m_pVariables[index] : nullptr;
}

void QV_ProcedureType::SetMode(bool structureOnly, int mode) {
  m_bStructureOnly = structureOnly;
  m_nMode = mode;
}

int QV_ProcedureType::TypeSize(int typeCode) {
  switch (typeCode) {
    case 2:
    case 3:
    case 4: return 8;
    case 5: return ConstProcValue::kStringField;
  }
  // Zero marks a type code without a known size.
  return 0;
}

void QV_ProcedureType::FinalizeConstruction(long long firstOutputWord, int words) {
  if (m_nStatus != QV_PROC_OK) return;  // an object that failed before its layout gets no block
  // A second layout would lose the blocks already held, so it is refused and they stay in place.
  if (m_pArgBlock || m_pVariables) {
    Fail(QV_PROC_BAD_BINDING, "the argument block of a procedure was laid out twice");
    return;
  }
  m_nFirstOutputWord = firstOutputWord;
  long long entries = static_cast<long long>(m_nInputVars) + m_nOutputValues;
  // The first output word may equal words, which leaves no room for outputs. The entry limit lets
  // the count fit the int capacity.
  if (words < 0 || firstOutputWord < 0 || firstOutputWord > words || entries > 0x7fffffff) {
    Fail(QV_PROC_BAD_BINDING, "a procedure's argument layout is inconsistent");
    return;
  }
  // At least one word and one entry, so that a successful allocation is never null.
  void* block = MyAllocate(sizeof(long long) * static_cast<std::size_t>(words > 0 ? words : 1));
  void* list = block ? MyAllocate(sizeof(QV_VarParam*) * static_cast<std::size_t>(entries > 0 ? entries : 1)) : nullptr;
  // The list is not tried when the block failed, so at most the block has to be given back.
  if (!block || !list) {
    MyFree(block);
    Fail(QV_PROC_NO_MEMORY, "no memory for a procedure's argument block");
    return;
  }
  std::memset(block, 0, sizeof(long long) * static_cast<std::size_t>(words > 0 ? words : 1));
  std::memset(list, 0, sizeof(QV_VarParam*) * static_cast<std::size_t>(entries > 0 ? entries : 1));
  // The members are set only after both allocations succeeded, so the object has both blocks or
  // neither.
  m_pArgBlock = static_cast<long long*>(block);
  m_pVariables = static_cast<QV_VarParam**>(list);
  m_nBlockWords = words;
  m_nVariableCapacity = static_cast<int>(entries);
}

void QV_ProcedureType::Fail(int status, const char* what) {
  // The first failure wins; later ones change neither the status nor the report.
  if (m_nStatus != QV_PROC_OK) return;
  // Failures are negative, so a status of zero or more is replaced to keep the object from looking
  // usable. It is set before the message is built, and so holds even if memory runs out there.
  m_nStatus = status < 0 ? status : QV_PROC_BAD_BINDING;
  qv::Guarded([&] {
    std::string message = std::string(RoutineName()) + ": " + (what ? what : qv::ProcStatusName(m_nStatus));
    qv::ReportFailure(message.c_str());
  });
}

// ---- QV_ProcedureType_F -------------------------------------------------------------------------

QV_ProcedureType_F::~QV_ProcedureType_F() = default;

