// Procedure support: the framework base of every procedure object, the constant holder, and the
// binding interface through which a model's equation code describes one call of an external
// routine and registers its output equations.
//
// A procedure object is reference counted. The object owns its argument block and its variable
// list, which FinalizeConstruction allocates once the sizing pass has counted what they need.
#pragma once
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qormexp/routine.h"

class QV_VarParam;
class QV_ModelType;
class QV_ModelTypeEx;
class QV_StructureTypeEx;
class QV_COMPONENTLISTNAME;
class QV_IntegerSetIter;
class QV_StringSetIter;
class QV_DynamicProcExtensions;
class QV_IncrementalUpdate;

// Statuses of procedure operations: 0 success, negative failure.
enum QV_ProcStatus : int {
  QV_PROC_OK = 0,
  QV_PROC_NOT_AVAILABLE = -1,       // the operation is not implemented for this object
  QV_PROC_NO_MEMORY = -2,           // an allocation failed
  QV_PROC_TOO_MANY_ARGUMENTS = -3,  // more arguments bound than the signature has
  QV_PROC_TOO_MANY_EXTENTS = -4,    // an extent given for a scalar, or more extents than the signature has
  QV_PROC_BAD_BINDING = -5,         // a constant bound to an output, an element outside its array, an
                                    // incomplete argument, or a binding pass that differs from the sizing pass
  QV_PROC_NOT_BOUND = -6,           // registration or evaluation of an object whose binding is not complete
  QV_PROC_NO_LIBRARY = -7,          // the routine's library cannot be found or loaded
  QV_PROC_NO_ROUTINE = -8,          // the library has no entry of the routine's name
  QV_PROC_INCOMPATIBLE = -9,        // an interface version the framework does not know
  QV_PROC_ROUTINE_REJECTED = -10,   // the routine refused its call (IFail negative: counts, extents, options)
  QV_PROC_ROUTINE_FAILED = -11,     // the routine could not compute at these inputs (IFail positive)
  QV_PROC_NONFINITE_OUTPUT = -12,   // the routine reported success but left a non-finite output or derivative
};

// The routine a procedure object resolved, as the framework keeps it.
struct DLLFunction {
  QV_RoutineFunction routine = nullptr;
};

namespace qv {
// The name of a procedure status ("QV_PROC_NO_MEMORY"), or "unknown status".
const char* ProcStatusName(int status);

// Run settings of procedure evaluation. AlwaysCall: every value request calls the routine
// (environment QV_ALWAYS_CALL=1 at start). The solution mode reaches every routine (1
// initialisation, 2 dynamic; 2 at start).
void SetAlwaysCall(bool always);
void SetSolutionMode(int mode);
int SolutionMode();
// The settings as every request reads them.
struct ProcedureSettings {
  std::atomic<bool> alwaysCall;
  std::atomic<int> solutionMode;
};
extern ProcedureSettings g_procedureSettings;
namespace detail {
// The controller qv::SetUpdateController set (update_controller.h).
extern QV_IncrementalUpdate* updateController;
}  // namespace detail

// Where the framework looks for routine libraries before its own directory (colon-separated
// directories; the environment variable QV_ROUTINE_PATH at start).
void SetRoutinePath(const char* path);
// The routine `entry` of the library `library`: the file lib<library>.so or <library>.so, its name
// matched exactly or else ignoring case. Null with a negative status in *status and the reason
// in *why when it cannot be had.
QV_RoutineFunction FindRoutine(const char* library, const char* entry, int* status, const char** why);
// The directories of the routine path that a search found not to exist and passed over, each once
// in the process, since the last call: the host warns of each.
std::vector<std::string> TakeMissingRoutineDirectories();
}  // namespace qv

// The constant bound to one input argument: an integer, a real or a string. A string is copied
// (up to the 40 characters of a packed string field, which is all a routine ever receives).
// Reading with another accessor than the assigned kind converts between integer and real; a
// string read as a number gives 0 and a number read as a string gives "".
class ConstProcValue {
 public:
  static constexpr int kStringField = 40;
  enum Kind : unsigned char { None, Integer_, Real_, String_ };

  ConstProcValue() : kind_(None), integer_(0), real_(0.0) { text_[0] = '\0'; }
  ConstProcValue& operator=(int v);
  ConstProcValue& operator=(double v);
  ConstProcValue& operator=(const char* v);  // null stores ""

  int Integer() const;
  double Real() const;
  const char* String() const;
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
  long long integer_;
  double real_;
  char text_[kStringField + 1];
};

// Receives the inputs of a bound call in argument order, for display.
class QV_ProcedureInputSink {
 public:
  virtual void Variable(const QV_VarParam& v) = 0;
  virtual void Integer(long long v) = 0;
  virtual void Real(double v) = 0;
  virtual void String(const char* v) = 0;
  // An array input begins and ends; its elements come between.
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;

 protected:
  ~QV_ProcedureInputSink() = default;
};

// The argument layout of a procedure object, as its sizing pass left it.
struct QV_ProcedureLayout {
  int arguments = 0;                 // NIN + NOUT
  int inputs = 0;                    // NIN
  const long long* offsets = nullptr;  // start word of each argument plus LanguageBaseIndex()
  const bool* isVariable = nullptr;  // per argument: bound through variables
  const long long* dims = nullptr;   // extents of the array arguments, in argument order
  int dimCount = 0;
  int firstOutputDim = 0;
  int words = 0;                     // size of the argument block in words
};

class QV_ProcedureType {
 public:
  QV_ProcedureType();
  QV_ProcedureType(const QV_ProcedureType&) = delete;
  QV_ProcedureType& operator=(const QV_ProcedureType&) = delete;
  virtual ~QV_ProcedureType();

  // Procedure objects live on the framework heap, whichever library creates them.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;

  // A new object holds one reference, its creator's; an object on a stack is never released.
  long AddRef();
  long Release();  // the last release destroys the object
  long RefCount() const { return m_nRefs; }

  virtual void Destroy();               // deletes the object
  virtual const char* Name() const;     // the routine's entry name
  virtual const char* RoutineName() const = 0;
  virtual const char* LibraryName() const = 0;
  // The component list bracketed around each call; none by default.
  virtual QV_COMPONENTLISTNAME* ComponentListName() const { return nullptr; }
  virtual int EvaluateJacobian(double* dst, int* pos) = 0;
  virtual int EvaluateResiduals(double* res, int* pos) = 0;
  // The framework's pre- and post-call: nothing to do for a procedure without its own.
  virtual int Precall(bool) { return QV_PROC_OK; }
  virtual int Postcall(bool) { return QV_PROC_OK; }
  // The variable of output element `ordinal` (from 1), or null when there is none.
  virtual QV_VarParam* OutputVar(int ordinal) const;
  // The binding interface of the object.
  virtual QV_DynamicProcExtensions* Extensions() = 0;
  // The bound inputs, in argument order (needs the binding pass).
  virtual void DescribeInputs(QV_ProcedureInputSink& sink) const = 0;
  virtual QV_ProcedureLayout Layout() const = 0;

  // Construction mode: true for an object that only counts equations, and the class's constant.
  void SetMode(bool structureOnly, int mode);
  bool StructureOnly() const { return m_bStructureOnly; }
  int Mode() const { return m_nMode; }

  // Bytes of one value of a type code: 8 for integers (2, 3) and reals (4), 40 for strings (5),
  // 0 for an unknown code.
  static int TypeSize(int typeCode);
  // Allocates the argument block of `words` words (zeroed) and the variable list for the counts
  // the sizing pass left (m_nInputVars + m_nOutputValues entries). A failure leaves both null and
  // the status negative.
  void FinalizeConstruction(long long firstOutputWord, int words);
  long long FirstOutputWord() const { return m_nFirstOutputWord; }
  int BlockWords() const { return m_nBlockWords; }
  // Entries of the variable list that FinalizeConstruction allocated.
  int VariableCapacity() const { return m_nVariableCapacity; }

  // The first failure met by this object (0 when none). Failures are also reported to the host.
  int Status() const { return m_nStatus; }
  // The update controller of the running simulation, or null.
  QV_IncrementalUpdate* UpdateController() const { return qv::detail::updateController; }
  // Makes the zeroed derivative cache, (input values) x (output values) doubles, when there is
  // none; false when it cannot be allocated.
  bool EnsureDerivativeCache();
  void Fail(int status, const char* what);

  // ---- Evaluation services ----------------------------------------------------------------------
  // Call types: 0 value, 1 pre-call, 2 post-call, 3 Jacobian request, 4 value with derivatives.
  enum CallType { kValueCall = 0, kPrecall = 1, kPostcall = 2, kJacobianCall = 3, kDerivativeCall = 4 };

  // Whether the last recorded call was of type t. A new object, and one whose last call failed,
  // records -1: nothing valid is in its block.
  bool LastCall(int t) const { return m_nLastCall == t; }
  static bool AlwaysCall() { return qv::g_procedureSettings.alwaysCall.load(std::memory_order_relaxed); }
  // Resolves the routine from LibraryName and RoutineName once (version 1 and 2 both take the
  // 14-pointer signature); a negative status when the routine cannot be had, which also forgets
  // the last call. Refreshes RoutineInt with the run's solution mode.
  [[gnu::always_inline]] int EnsureCompatibleDLLLoaded(int version) {
    m_nRoutineInt = qv::g_procedureSettings.solutionMode.load(std::memory_order_relaxed);
    return m_RoutineHandle.routine ? QV_PROC_OK : ResolveRoutine(version);
  }
  // The resolved routine; before resolution a routine that rejects every call, never null.
  static QV_RoutineFunction GetProcedureAddress(const DLLFunction& handle) {
    return handle.routine ? handle.routine : UnresolvedRoutine();
  }
  // Maps the routine's status to the procedure status (0, or QV_PROC_ROUTINE_REJECTED,
  // QV_PROC_ROUTINE_FAILED) and, with flag, checks that a value call left finite outputs and
  // derivatives (QV_PROC_NONFINITE_OUTPUT). On success records t; on failure records -1 and
  // reports the failure with the routine's name.
  [[gnu::always_inline]] int CheckIFailAndOutputs(long long ifail, int t, bool flag) {
    return CheckIFailAndOutputs(ifail, t, flag, m_nOutputValues, m_nNumDerivatives);
  }
  // The same for a caller that knows the counts of output values and derivatives (a class whose
  // arguments are all scalars knows them at compile time); they are those of the object.
  [[gnu::always_inline]] int CheckIFailAndOutputs(long long ifail, int t, bool flag, long long outputs,
                                                  long long derivatives) {
    const int status = CallStatus(ifail, t, flag, outputs, derivatives);
    if (status != QV_PROC_OK) return ReportCallFailure(status, ifail, t);
    m_nLastCall = t;
    return QV_PROC_OK;
  }

  // Packers of the argument block: each compares in place and sets m_bMustCall on a change.
  // A real pair counts as equal under an ordered comparison (NaN is always a change; +0 == -0).
  bool PackRealArray(double* dst, int rank, const long long* extents);
  bool PackIntegerArray(long long* dst, int rank, const long long* extents);

  // The derivative array the routine fills on call type 4: one entry per pair (output value,
  // input value), output by output. Null for classes without analytic derivatives.
  double* DerivativeArray() const { return m_pDerivativeArray; }
  long long NumDerivatives() const { return m_nNumDerivatives; }

  // Hook defaults, replaced at compile time by classes that declare their own.
  static void CreateDerivatives() {}
  static void NegateDerivatives() {}
  static bool ReturnsDerivatives() { return false; }
  bool PresetOutputs() const { return false; }
  static constexpr bool PostsetInputs() { return false; }

  // Binding state shared with the procedure classes.
  long long* m_pArgBlock = nullptr;
  int m_nFreeInputs = 0;
  int m_nInputVars = 0;
  long long m_nInputValues = 0;
  long long m_nOutputValues = 0;
  QV_VarParam** m_pVariables = nullptr;
  // Residual derivatives, one per (output value, input value), output-major; null until needed.
  double* m_pDerivativeCache = nullptr;
  // Analytic derivatives: the routine's derivative array (same layout, derivatives of its
  // outputs), made by HandleDerivatives(false), and whether the cache holds its negation.
  double* m_pDerivativeArray = nullptr;
  long long m_nNumDerivatives = 0;
  bool m_bDerivativesCurrent = false;
  bool m_bReserved = true;  // cleared by the procedure template; no meaning to the framework yet

  // Evaluation state shared with the procedure template.
  bool m_bMustCall = false;
  QV_VarParam** m_pVarCursor = nullptr;  // the next bound variable that packing or write-back reads
  DLLFunction m_RoutineHandle;
  long long m_nRoutineWord = 0;
  double* m_pRoutineReals = nullptr;
  int m_nRoutineInt = 0;
  // The input a finite-difference step moved in the block alone for the call in progress, and its
  // value there: a failure of that call names the input at that value. Null between such calls.
  const QV_VarParam* m_pMovedInput = nullptr;
  double m_dMovedTo = 0.0;

 private:
  // The slow halves of EnsureCompatibleDLLLoaded and CheckIFailAndOutputs: resolving the routine,
  // and the status of a call with the report of its failure.
  int ResolveRoutine(int version);
  // A routine that rejects every call, standing in for one never resolved.
  static QV_RoutineFunction UnresolvedRoutine();
  [[gnu::always_inline]] int CallStatus(long long ifail, int t, bool flag, long long outputs,
                                        long long derivatives) const {
    if (ifail != 0) return ifail < 0 ? QV_PROC_ROUTINE_REJECTED : QV_PROC_ROUTINE_FAILED;
    if (!flag || (t != kValueCall && t != kDerivativeCall)) return QV_PROC_OK;
    // x * 0.0 is 0.0 for a finite x and NaN otherwise, so one test covers every value. The block
    // is the one the routine was just given: never null.
    double zero = SumTimesZero(reinterpret_cast<const double*>(m_pArgBlock + m_nFirstOutputWord), outputs);
    if (t == kDerivativeCall && m_pDerivativeArray) zero += SumTimesZero(m_pDerivativeArray, derivatives);
    return zero == 0.0 ? QV_PROC_OK : QV_PROC_NONFINITE_OUTPUT;
  }
  int ReportCallFailure(int status, long long ifail, int t);
  // ResolveRoutine and the report of ReportCallFailure without their guard: these throw
  // std::bad_alloc when memory runs out.
  int Resolve(int version);
  void ReportCall(int status, long long ifail, int t);
  // The sum of x * 0.0 over n values: 0.0 (or -0.0) when all are finite.
  [[gnu::always_inline]] static double SumTimesZero(const double* x, long long n) {
    if (n <= 0) return 0.0;
    double zero = x[0] * 0.0;
    for (long long i = 1; i < n; ++i) zero += x[i] * 0.0;
    return zero;
  }

  long m_nRefs = 1;
  bool m_bStructureOnly = false;
  int m_nMode = 0;
  long long m_nFirstOutputWord = -1;
  int m_nBlockWords = 0;
  int m_nVariableCapacity = 0;
  int m_nStatus = QV_PROC_OK;
  int m_nLastCall = -1;
};

// The base of procedures whose routines follow the Fortran conventions: one-based offsets and
// strings without per-element descriptor words. The convention is fixed before binding.
class QV_ProcedureType_F : public QV_ProcedureType {
 public:
  QV_ProcedureType_F() = default;
  ~QV_ProcedureType_F() override;

  bool IsFortran() const { return m_bFortran; }
  int LanguageBaseIndex() const { return m_bFortran ? 1 : 0; }
  // Switches the object to the C conventions (zero-based, a descriptor word per string element).
  void SetLanguage(bool fortran) { m_bFortran = fortran; }

  // Stores a text in a 40-character field, cut at 40 characters and padded with blanks; sets
  // m_bMustCall when the field changes. A null text stores blanks.
  bool PackStr(char* field, const char* text) {
    return text ? PackStr(field, text, strnlen(text, ConstProcValue::kStringField)) : PackStr(field, "", 0);
  }
  // The same for a text of the given length, without a NUL in it.
  bool PackStr(char* field, const char* text, std::size_t length) {
    // The packed field is made beside the block, blanks first, and compared with it as a whole.
    constexpr std::size_t kField = ConstProcValue::kStringField;
    constexpr std::uint64_t kBlankWord = 0x2020202020202020ull;
    std::uint64_t words[kField / 8] = {kBlankWord, kBlankWord, kBlankWord, kBlankWord, kBlankWord};
    char* packed = reinterpret_cast<char*>(words);
    std::memcpy(packed, text, length < kField ? length : kField);
    if (std::memcmp(field, packed, kField) != 0) {
      std::memcpy(field, packed, kField);
      m_bMustCall = true;
    }
    return m_bMustCall;
  }
  // The elements of a string array from m_pVarCursor, one field each (preceded by a descriptor
  // word holding the field length under the C conventions).
  bool PackStringArray(char* dst, int rank, const long long* extents);

  // Analytic derivatives. HandleDerivatives(false), once the counts are known, makes the zeroed
  // derivative array the routine fills on values-and-derivatives calls (a failed allocation fails
  // the object, which then lays out no argument block). HandleDerivatives(true), after such a
  // call, stores the negated array in the derivative cache, making the cache when there is none;
  // m_bDerivativesCurrent says whether that succeeded.
  [[gnu::always_inline]] void HandleDerivatives(bool negate) {
    if (negate) NegateIntoCache(m_nInputValues * m_nOutputValues);
    else MakeDerivativeArray();
  }
  // HandleDerivatives(true) for a caller that knows the count, the input values times the output
  // values.
  [[gnu::always_inline]] void NegateIntoCache(long long n) {
    m_bDerivativesCurrent = false;
    if (!m_pDerivativeArray || m_nNumDerivatives != n) return;
    if (!m_pDerivativeCache && !EnsureDerivativeCache()) return;
    double* const cache = m_pDerivativeCache;
    const double* const array = m_pDerivativeArray;
    for (long long i = 0; i < n; ++i) cache[i] = 0.0 - array[i];  // no -0.0
    m_bDerivativesCurrent = true;
  }
  bool HandlesDerivatives() const { return m_bAnalytic; }

 private:
  void MakeDerivativeArray();

  bool m_bFortran = true;
  bool m_bAnalytic = false;
};

// The binding and registration interface of a procedure object.
class QV_DynamicProcExtensions {
 public:
  QV_DynamicProcExtensions() = default;

  virtual void BeginArrayArgument() = 0;
  virtual void BindVariable(QV_VarParam& v) = 0;
  virtual void BindConstReal(double x) = 0;
  virtual void BindSetInteger(QV_IntegerSetIter& it) = 0;
  virtual void BindConstInteger(int k) = 0;
  virtual void BindSetString(QV_StringSetIter& it) = 0;
  virtual void BindConstString(const char* s) = 0;
  virtual void EndArguments() = 0;
  // One equation per output element into *count; returns the call's Jacobian non-zeros.
  virtual long long CountEquations(QV_StructureTypeEx* structure, int group, int* count) = 0;
  virtual long long CountEquations(QV_ModelType* model, int group, int* count) = 0;
  virtual void AddToStructure(int group, int callSite, long long*& rows, long long*& columns, int* count,
                              QV_StructureTypeEx* structure, const char* name, int flag) = 0;
  virtual void AddToModel(int group, int callSite, long long*& rows, long long*& columns, int* count,
                          QV_ModelTypeEx* model, const char* name, int flag) = 0;
  virtual void ArrayDimension(int n) = 0;
  virtual void AddVariable(QV_VarParam& v) = 0;

 protected:
  ~QV_DynamicProcExtensions() = default;
};
