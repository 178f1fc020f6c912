// The procedure template: everything a procedure object does that does not depend on its routine.
//
// A model describes one call of an external routine by binding every argument in signature order,
// inputs first, in up to two passes over the same sequence:
//   the sizing pass lays out the argument block (m_Offsets, m_Dims, m_nWords) and counts the values;
//   EndArguments hands the layout to the framework, which allocates the block and the variable list;
//   the binding pass repeats the sequence and fills the variable list: the input elements bound to
//   variables in binding order, then the output elements.
// In the structure pass a model runs the sizing pass alone and asks CountEquations; in the
// expression pass it runs both passes and calls AddToModel, which registers one equation per
// output element ("[k]" for a scalar output k, "[k_l]" for element l of an array output).
//
// The fixed arrays hold exactly what the signature allows. A binding beyond them (an extra
// argument, an extra extent, an element outside its array, a constant for an output) stops the
// binding with a negative status reported to the host instead of writing past them, and an object
// whose binding failed registers no procedure call.
//
// T is the concrete class; the template reaches its static tables (NumInputs, NumArgs, ArgType,
// ArgRank, ArgWriteBack) and its hooks (CreateDerivatives, NegateDerivatives, ReturnsDerivatives,
// PresetOutputs, PostsetInputs) through T, so a class hook hides the framework's default at
// compile time.
#pragma once
#include <cstdio>
#include <cstring>
#include <utility>

#include "procedures/procedure_jacobian.h"
#include "qormexp/memory.h"
#include "qormexp/model.h"
#include "qormexp/procedure.h"
#include "qormexp/procedure_equation.h"
#include "qormexp/setiter.h"
#include "qormexp/structure.h"
#include "qormexp/value.h"
#include "qormexp/varparam.h"

template <class T, int NIN, int NOUT, int NDIM, class Base, int VER>
class QV_ProcedureTemplate : public Base, public QV_DynamicProcExtensions {
  static_assert(NIN >= 0 && NOUT >= 1 && NDIM >= 0, "a procedure has at least one output");

 public:
  static constexpr int kNumArgs = NIN + NOUT;
  static constexpr int kVersion = VER;
  // Room of the registration's suffix buffer.
  static constexpr int kSuffixRoom = 1024;
  // Elements one array argument may have: keeps every word count well inside an int.
  static constexpr long long kMaxElements = 1 << 20;

  QV_ProcedureTemplate() {
    this->m_bReserved = false;
    for (long long& length : m_nPackedLength) length = -1;
    ForgetPackedInputs();
  }
  ~QV_ProcedureTemplate() override {
    delete[] m_pSavedOutputs;
    MyFree(m_pSavedInputs);
    MyFree(m_pFreeInputs);
  }

  QV_DynamicProcExtensions* Extensions() override { return this; }

  // ---- Accessors of the layout and the bindings ---------------------------------------------------

  bool IsVariableArg(int i) const { return InRange(i, kNumArgs) && m_bIsVariable[i]; }
  long long ArgOffset(int i) const { return m_Offsets[i] - this->LanguageBaseIndex(); }
  long long* ArgOffsetArray(int i) { return &m_Offsets[i]; }
  const long long* DimList() const { return m_Dims; }
  int DimCount() const { return m_nDimCount; }
  int FirstOutputDim() const { return m_nFirstOutputDim; }
  int Words() const { return m_nWords; }
  bool SizingPass() const { return m_bSizingPass; }
  int ConstInteger(int i) const { return m_Constants[i].Integer(); }
  double ConstReal(int i) const { return m_Constants[i].Real(); }
  const char* ConstString(int i) const { return m_Constants[i].String(); }

  // ---- Binding ------------------------------------------------------------------------------------

  void BeginArrayArgument() override {
    if (!NextArgument(true)) return;
    if (T::ArgRank(m_nArg) == 0) Stop(QV_PROC_BAD_BINDING, "an array bound to a scalar argument");
  }

  void BindVariable(QV_VarParam& v) override {
    if (!NextArgument(true)) return;
    if (T::ArgRank(m_nArg) != 0) {
      Stop(QV_PROC_BAD_BINDING, "a single variable bound to an array argument");
      return;
    }
    AddVariable(v);
  }

  void BindConstReal(double x) override {
    if (BindConstant()) m_Constants[m_nArg] = x;
  }
  void BindSetInteger(QV_IntegerSetIter& it) override {
    if (BindConstant()) m_Constants[m_nArg] = it.Integer();
  }
  void BindConstInteger(int k) override {
    if (BindConstant()) m_Constants[m_nArg] = k;
  }
  void BindSetString(QV_StringSetIter& it) override {
    if (BindConstant()) m_Constants[m_nArg] = it.String();
  }
  void BindConstString(const char* s) override {
    if (BindConstant()) m_Constants[m_nArg] = s;
  }

  void ArrayDimension(int n) override {
    if (m_bStopped || !m_bSizingPass) return;
    if (m_nArg < 0 || m_nDimsPending <= 0 || m_nDimCount < 0 || m_nDimCount >= NDIM) {
      Stop(QV_PROC_TOO_MANY_EXTENTS, "more extents than the argument has");
      return;
    }
    if (n < 0) {
      Stop(QV_PROC_BAD_BINDING, "a negative extent");
      return;
    }
    if (static_cast<long long>(m_nArrayElements) * n > kMaxElements) {
      Stop(QV_PROC_BAD_BINDING, "an array too large for an argument block");
      return;
    }
    m_Dims[m_nDimCount] = n;
    ++m_nDimCount;
    m_nArrayElements *= n;
    --m_nDimsPending;
    if (m_nDimsPending > 0) return;
    const int type = T::ArgType(m_nArg);
    const int size = QV_ProcedureType::TypeSize(type);
    if (type == 5 && !this->IsFortran()) m_nWords += m_nArrayElements;
    m_nWords += (m_nArrayElements * size + 7) / 8;
    m_nArgCapacity = m_nArrayElements;
  }

  void AddVariable(QV_VarParam& v) override {
    if (m_bStopped) return;
    if (m_nArg < 0 || !m_bIsVariable[m_nArg]) {
      Stop(QV_PROC_BAD_BINDING, "a variable added to no array argument");
      return;
    }
    if (m_nDimsPending > 0 || m_nArgElements >= m_nArgCapacity) {
      Stop(QV_PROC_BAD_BINDING, "more elements than the argument's extents give");
      return;
    }
    ++m_nArgElements;
    if (m_nArg < NIN) {
      if (m_bSizingPass) {
        if (v.IsSolverVariable()) ++this->m_nFreeInputs;
      } else {
        Store(this->m_nInputVars, v);
      }
      ++this->m_nInputVars;
      ++this->m_nInputValues;
    } else {
      if (!m_bSizingPass) Store(this->m_nInputVars + this->m_nOutputValues, v);
      ++this->m_nOutputValues;
    }
  }

  void EndArguments() override {
    ForgetPackedInputs();  // a new binding, and after the sizing pass a new block
    if (!m_bSizingPass) {
      if (!m_bStopped && (m_nArg != kNumArgs - 1 || !ArgumentComplete() ||
                          this->m_nInputVars != m_nSizedInputVars || this->m_nOutputValues != m_nSizedOutputValues ||
                          this->m_nInputValues != m_nSizedInputValues))
        Stop(QV_PROC_BAD_BINDING, "the binding pass differs from the sizing pass");
      m_bBound = !m_bStopped && this->m_pVariables != nullptr && NoteFreeInputs();
      return;
    }
    if (!m_bStopped && (m_nArg != kNumArgs - 1 || !ArgumentComplete()))
      Stop(QV_PROC_BAD_BINDING, "fewer arguments bound than the signature has");
    static_cast<T*>(this)->CreateDerivatives();
    m_nSizedInputVars = this->m_nInputVars;
    m_nSizedInputValues = this->m_nInputValues;
    m_nSizedOutputValues = this->m_nOutputValues;
    if (!m_bStopped) this->FinalizeConstruction(ArgOffset(NIN), m_nWords);
    this->m_nInputValues = 0;
    this->m_nOutputValues = 0;
    this->m_nInputVars = 0;
    m_nArg = -1;
    m_bSizingPass = false;
    m_nBindDim = 0;
  }

  // ---- Counting and registration ------------------------------------------------------------------

  long long CountEquations(QV_StructureTypeEx* structure, int group, int* count) override {
    return Count(structure, group, count);
  }
  long long CountEquations(QV_ModelType* model, int group, int* count) override {
    return Count(model, group, count);
  }

  void AddToStructure(int group, int callSite, long long*& rows, long long*& columns, int* count,
                      QV_StructureTypeEx* structure, const char* name, int flag) override {
    Register(group, callSite, rows, columns, count, structure, name, flag);
  }
  void AddToModel(int group, int callSite, long long*& rows, long long*& columns, int* count, QV_ModelTypeEx* model,
                  const char* name, int flag) override {
    Register(group, callSite, rows, columns, count, model, name, flag);
  }

  // ---- Evaluation ---------------------------------------------------------------------------------

  // One request of the routine's results: call type 0 (value), 1 (pre-call), 2 (post-call) or 3
  // (Jacobian). Value and Jacobian requests become call type 4 for classes whose routine returns
  // derivatives. The routine runs only when an input changed since the last successful call of
  // the same type, the framework asks for every call, the class has no inputs, or no valid call
  // is recorded. Returns 0 when nothing was called, else the status check's result; negative on
  // any failure, which also forgets the last call so that the next request calls again.
  int CallProcedure(int callType, bool flag) { return Call(callType, flag); }

  // The body of CallProcedure, inlined into the residual request, its most frequent caller.
  [[gnu::always_inline]] int Call(int callType, bool flag) {
    return CallPacking(callType, flag, [this] { PackInputs(); });
  }

  // The same with the inputs brought into the block by pack, which sets m_bMustCall when one
  // changes and leaves m_pVarCursor past the inputs, as PackInputs does.
  template <class Pack>
  [[gnu::always_inline]] int CallPacking(int callType, bool flag, Pack&& pack) {
    if (!m_bBound || !this->m_pArgBlock) return QV_PROC_NOT_BOUND;
    int t = callType;
    if (t == QV_ProcedureType::kValueCall || t == QV_ProcedureType::kJacobianCall)
      t = T::ReturnsDerivatives() ? QV_ProcedureType::kDerivativeCall : QV_ProcedureType::kValueCall;
    switch (t) {
      case QV_ProcedureType::kValueCall:
      case QV_ProcedureType::kDerivativeCall:
        this->m_bMustCall = !(this->LastCall(t) && !QV_ProcedureType::AlwaysCall() && NIN != 0);
        break;
      case QV_ProcedureType::kPrecall:
        if (this->LastCall(QV_ProcedureType::kPrecall)) return QV_PROC_OK;
        this->m_bMustCall = true;
        for (long long i = 0; i < this->m_nNumDerivatives && this->m_pDerivativeArray; ++i) this->m_pDerivativeArray[i] = 0.0;
        break;
      case QV_ProcedureType::kPostcall:
        if (this->LastCall(QV_ProcedureType::kPostcall) || this->LastCall(-1)) return QV_PROC_OK;
        this->m_bMustCall = true;
        break;
      default: return QV_PROC_BAD_BINDING;
    }
    pack();
    if (!this->m_bMustCall) return QV_PROC_OK;
    return RunRoutine(t, flag);
  }

  // The routine's call of type t (0, 1, 2 or 4) on the packed block of a bound object, with its
  // checks: the second half of CallPacking.
  [[gnu::always_inline]] int RunRoutine(int t, bool flag) {
    m_bReEvaluated = true;
    if (static_cast<T*>(this)->PresetOutputs()) PresetOutputValues();
    const int rc = this->EnsureCompatibleDLLLoaded(VER);
    if (rc < 0) return rc;
    return CallResolved(t, flag, this->m_RoutineHandle.routine, this->m_nRoutineInt);
  }

  // The call itself and its checks, once the routine is resolved and the solution mode read for
  // it: what RunRoutine does after its preparations, and all that a caller repeating the same
  // call on the same object needs for each call (the block packed and its outputs preset).
  [[gnu::always_inline]] int CallResolved(int t, bool flag, QV_RoutineFunction routine, long long mode) {
    T& self = *static_cast<T*>(this);
    long long ifail = 1;
    long long type = t;
    long long routineInt = mode;  // as the framework left it for this call
    QV_COMPONENTLISTNAME* const list = self.ComponentListName();
    if (list) list->BeginPropertiesCall();
    double* block = reinterpret_cast<double*>(this->m_pArgBlock);
    // Without extents the outputs' extents are the first too (there are none).
    routine(block, &m_Dims[0], block, &m_Dims[NDIM == 0 ? 0 : m_nFirstOutputDim], ArgOffsetArray(0), ArgOffsetArray(NIN),
            &ifail, &this->m_nRoutineWord, this->m_pRoutineReals, &routineInt, this->m_pDerivativeArray,
            &this->m_nOutputValues, &this->m_nInputValues, &type);
    if (list) list->EndPropertiesCall();
    int checked;
    if constexpr (ScalarsOnly()) checked = this->CheckIFailAndOutputs(ifail, t, flag, NOUT, DerivativeCount());
    else checked = this->CheckIFailAndOutputs(ifail, t, flag);
    if (checked < 0) return checked;
    if (this->LastCall(QV_ProcedureType::kValueCall) || this->LastCall(QV_ProcedureType::kDerivativeCall)) {
      if (T::PostsetInputs()) WriteBackInputs();
      if (this->LastCall(QV_ProcedureType::kDerivativeCall)) self.NegateDerivatives();
    }
    return checked;
  }

  // The residuals of the object's equations, from position *pos on: each output variable minus
  // the value computed for it. A failed call writes nothing but still moves *pos past the object.
  int EvaluateResiduals(double* res, int* pos) override {
    const int rc = Call(QV_ProcedureType::kValueCall, true);
    if (!pos) return rc < 0 ? rc : QV_PROC_BAD_BINDING;
    if (rc < 0 || !res) {
      *pos += static_cast<int>(this->m_nOutputValues);
      return rc < 0 ? rc : QV_PROC_BAD_BINDING;
    }
    QV_VarParam* const* first = this->m_pVariables + this->m_nInputVars;
    const double* out = OutputWords();
    const long long n = OutputValueCount();
    for (long long v = 0; v < n; ++v) res[(*pos)++] = first[v]->Real() - out[v];
    return rc;
  }
  int EvaluateJacobian(double* dst, int* pos) override {
    return QV_ProcedureJacobian<T, QV_ProcedureTemplate>::Evaluate(*this, dst, pos);
  }

  // The free inputs (inputs bound to variables the solver computes), decided once per binding:
  // each one's input value and variable, in binding order; the block word that holds it when it
  // is packed as a real (else -1), its argument when that is a scalar (else -1), and the
  // variable as one with bounds, when it is one. Kept with them: the bounds as last read (see
  // NoteBounds), and whether the variable's value has made the places a move in place needs.
  struct FreeInput {
    long long value;
    int variable;
    long long word;
    int argument;
    const QV_Variable* bounded;
    double lower = -HUGE_VAL;
    double upper = HUGE_VAL;
    bool placesMade = false;
  };
  int FreeInputCount() const { return m_nFreeFound; }
  const FreeInput& FreeInputAt(int k) const { return m_pFreeInputs[k]; }
  // Whether the free inputs are still those of the binding, and as many as the sizing pass
  // counted. Looked at again only after some specification changed.
  bool FreeInputsHold() {
    const unsigned long long now = qv::SpecificationChanges();
    if (now != m_nSpecificationsSeen) {
      m_nSpecificationsSeen = now;
      m_bFreeInputsHold = m_nFreeFound == this->m_nFreeInputs && ScanFreeInputs(nullptr) == m_nFreeFound;
    }
    return m_bFreeInputsHold;
  }

  // Whether every argument is a scalar. The counts of a bound object's values are then the
  // signature's (the binding pass checks them against the sizing pass, which sized the derivative
  // array), and the loops over them have constant trip counts.
  static constexpr bool ScalarsOnly() {
    for (int i = 0; i < kNumArgs; ++i)
      if (T::ArgRank(i) != 0) return false;
    return true;
  }
  // The bound object's output values, and its derivatives (input values times output values).
  long long OutputValueCount() const {
    if constexpr (ScalarsOnly()) return NOUT;
    else return this->m_nOutputValues;
  }
  long long DerivativeCount() const {
    if constexpr (ScalarsOnly()) return static_cast<long long>(NIN) * NOUT;
    else return this->m_nInputValues * this->m_nOutputValues;
  }

  bool ReEvaluated() const { return m_bReEvaluated; }
  void SetReEvaluated(bool v) { m_bReEvaluated = v; }

  // The values the last call left for the outputs, one per output value.
  const double* OutputWords() const { return reinterpret_cast<const double*>(this->m_pArgBlock + ArgOffset(NIN)); }

  // Brings the input words of the block up to date; sets m_bMustCall when one changes. Each
  // argument's packing is chosen at compile time from its type and rank.
  [[gnu::always_inline]] void PackInputs() {
    m_nDimCursor = 0;
    PackEach(std::make_index_sequence<NIN>{});
  }

  // Copies the output variables' current values into the output words.
  void PresetOutputValues() {
    double* out = reinterpret_cast<double*>(this->m_pArgBlock + ArgOffset(NIN));
    for (long long v = 0; v < this->m_nOutputValues; ++v) out[v] = (*this->m_pVarCursor++)->Real();
  }

  // Copies flagged inputs that the routine changed in the block back into their solver
  // variables, and tells the update controller of each write.
  void WriteBackInputs() {
    m_nDimCursor = 0;
    this->m_pVarCursor = this->m_pVariables;
    QV_Value record(0.0, 0x3E000000u);
    for (int i = 0; i < NIN; ++i) {
      const int rank = T::ArgRank(i);
      long long n = 1;
      for (int d = 0; d < rank; ++d) n *= m_Dims[m_nDimCursor + d];
      m_nDimCursor += rank;
      if (!m_bIsVariable[i]) continue;
      if (!T::ArgWriteBack(i)) {
        this->m_pVarCursor += n;
        continue;
      }
      const long long* word = this->m_pArgBlock + ArgOffset(i);
      const char* field = reinterpret_cast<const char*>(word);
      for (long long e = 0; e < n; ++e) {
        QV_VarParam& v = **this->m_pVarCursor++;
        switch (T::ArgType(i)) {
          case 4: {
            double x;
            std::memcpy(&x, word + e, sizeof x);
            if (v.IsSolverVariable() && !(v.Real() == x)) WriteBack(v, record, x);
            break;
          }
          case 5: {
            // Under the C conventions each element of a string array follows its descriptor word.
            if (rank != 0 && !this->IsFortran()) field += sizeof(long long);
            char text[ConstProcValue::kStringField + 1];
            std::strncpy(text, field, ConstProcValue::kStringField);
            text[ConstProcValue::kStringField] = '\0';
            field += ConstProcValue::kStringField;
            for (int c = ConstProcValue::kStringField; c >= 0 && (text[c] == '\0' || text[c] == ' '); --c) text[c] = '\0';
            if (text[0] && v.IsSolverVariable() && v.CurrentValue().kind() == KXValue::KString &&
                std::strcmp(v.CurrentValue().Str(), text) != 0)
              WriteBack(v, record, text);
            break;
          }
          default:
            if (v.IsSolverVariable() && v.CurrentValue().Integer() != word[e])
              WriteBack(v, record, static_cast<double>(word[e]));
            break;
        }
      }
    }
    m_nDimCursor = 0;
  }

  QV_ProcedureLayout Layout() const override {
    QV_ProcedureLayout l;
    l.arguments = kNumArgs;
    l.inputs = NIN;
    l.offsets = m_Offsets;
    l.isVariable = m_bIsVariable;
    l.dims = m_Dims;
    l.dimCount = m_nDimCount;
    l.firstOutputDim = m_nFirstOutputDim;
    l.words = m_nWords;
    return l;
  }

  // ---- Display ------------------------------------------------------------------------------------

  void DescribeInputs(QV_ProcedureInputSink& sink) const override {
    if (!m_bBound) return;
    int variable = 0;
    int dim = 0;
    for (int i = 0; i < NIN; ++i) {
      const int rank = T::ArgRank(i);
      long long elements = 1;
      for (int d = 0; d < rank; ++d) elements *= m_Dims[dim++];
      if (!m_bIsVariable[i]) {
        switch (T::ArgType(i)) {
          case 4: sink.Real(m_Constants[i].Real()); break;
          case 5: sink.String(m_Constants[i].String()); break;
          default: sink.Integer(m_Constants[i].Integer()); break;
        }
        continue;
      }
      if (rank) sink.BeginArray();
      for (long long e = 0; e < elements; ++e) sink.Variable(*this->m_pVariables[variable++]);
      if (rank) sink.EndArray();
    }
  }

 protected:
  // ---- Layout, in the sizing pass; the argument cursor in both passes -----------------------------

  // Starts the next argument; false when binding has stopped or the signature has no more arguments.
  bool NextArgument(bool isVariable) {
    if (m_bStopped) return false;
    if (m_nArg >= 0 && !ArgumentComplete()) {
      Stop(QV_PROC_BAD_BINDING, "an argument left incomplete");
      return false;
    }
    if (m_nArg + 1 >= kNumArgs) {
      Stop(QV_PROC_TOO_MANY_ARGUMENTS, "more arguments than the signature has");
      return false;
    }
    ++m_nArg;
    m_bIsVariable[m_nArg] = isVariable;
    m_nArgElements = 0;
    const int rank = T::ArgRank(m_nArg);
    if (!m_bSizingPass) {
      m_nArgCapacity = 1;
      for (int d = 0; d < rank; ++d) m_nArgCapacity *= m_Dims[m_nBindDim++];
      m_nDimsPending = 0;
      return true;
    }
    StoreArgumentOffset(m_nWords);
    m_nDimsPending = rank;
    if (rank == 0) {
      m_nWords += (QV_ProcedureType::TypeSize(T::ArgType(m_nArg)) + 7) / 8;
      m_nArgCapacity = 1;
    } else {
      m_nArrayElements = 1;
      m_nArgCapacity = 0;
    }
    if (m_nArg == NIN) m_nFirstOutputDim = m_nDimCount;
    return true;
  }

  void StoreArgumentOffset(int words) { m_Offsets[m_nArg] = words + this->LanguageBaseIndex(); }

 private:
  template <class, class>
  friend class QV_ProcedureJacobian;

  // ---- Packing ------------------------------------------------------------------------------------

  // The inputs in order, the cursor into the bound variables kept at hand and left past them.
  template <std::size_t... I>
  [[gnu::always_inline]] void PackEach(std::index_sequence<I...>) {
    QV_VarParam** cursor = this->m_pVariables;
    (PackInput<static_cast<int>(I)>(cursor), ...);
    this->m_pVarCursor = cursor;
  }

  // Input i: a constant, a variable's value, or an array through the framework's packers.
  template <int i>
  void PackInput(QV_VarParam**& cursor) {
    constexpr int type = T::ArgType(i);
    constexpr int rank = T::ArgRank(i);
    // The word is found only for an input that is packed: most are not, at a repeated request.
    const auto word = [this] { return this->m_pArgBlock + ArgOffset(i); };
    if (!m_bIsVariable[i]) {
      if (Packed(i, 0)) return;
      if constexpr (type == 4) {
        const double x = m_Constants[i].Real();
        PackScalar(word(), x);
        if (x == x) m_nPackedVersion[i] = 0;
      } else if constexpr (type == 5) {
        const char* text = m_Constants[i].String();
        PackText<i>(word(), text ? text : "", text ? strnlen(text, ConstProcValue::kStringField) : 0);
        m_nPackedVersion[i] = 0;
      } else {
        PackScalar(word(), static_cast<long long>(m_Constants[i].Integer()));
        m_nPackedVersion[i] = 0;
      }
      return;
    }
    if constexpr (rank != 0) {
      this->m_pVarCursor = cursor;  // the framework's packers read the elements from it
      if constexpr (type == 4) this->PackRealArray(reinterpret_cast<double*>(word()), rank, &m_Dims[m_nDimCursor]);
      else if constexpr (type == 5) this->PackStringArray(reinterpret_cast<char*>(word()), rank, &m_Dims[m_nDimCursor]);
      else this->PackIntegerArray(word(), rank, &m_Dims[m_nDimCursor]);
      cursor = this->m_pVarCursor;
      m_nDimCursor += rank;
    } else {
      const QV_VarParam& v = **cursor++;
      const unsigned long long version = v.ValueVersion();
      if (Packed(i, version)) return;
      if constexpr (type == 4) {
        const double x = v.Real();
        PackScalar(word(), x);
        if (x == x) m_nPackedVersion[i] = version;  // a NaN is packed again, and is a change each time
      } else if constexpr (type == 5) {
        const KXValue& text = v.CurrentValue();
        PackText<i>(word(), text.Str(), text.StrLength());
        m_nPackedVersion[i] = version;
      } else {
        PackScalar(word(), static_cast<long long>(v.CurrentValue().Integer()));
        m_nPackedVersion[i] = version;
      }
    }
  }

  // Whether the word of scalar input i still holds what was last packed from its source at this
  // version: nothing but packing writes the input words of a class that does not write its inputs
  // back, so a source whose value did not change since needs no reading. Constants are packed
  // at version 0 once.
  bool Packed(int i, unsigned long long version) const {
    return !T::PostsetInputs() && m_nPackedVersion[i] == version;
  }
  void ForgetPackedInputs() {
    for (unsigned long long& version : m_nPackedVersion) version = kNotPacked;
  }

  // Text input i of the given length into its field. The field holds the text it was last packed
  // with, and blanks after it, unless the routine writes its inputs back: a text of that length
  // that matches the field is then the same text, and only those bytes are compared.
  template <int i>
  void PackText(long long* word, const char* text, std::size_t length) {
    char* field = reinterpret_cast<char*>(word);
    const std::size_t kept = length < ConstProcValue::kStringField ? length : ConstProcValue::kStringField;
    if (m_nPackedLength[i] == static_cast<long long>(length) && !T::PostsetInputs() &&
        std::memcmp(field, text, kept) == 0)
      return;
    this->PackStr(field, text, length);
    m_nPackedLength[i] = static_cast<long long>(length);
  }

  void PackScalar(long long* word, long long value) {
    if (*word != value) {
      *word = value;
      this->m_bMustCall = true;
    }
  }
  void PackScalar(long long* word, double value) { PackReal(word, value); }
  // A real into its word; true (and m_bMustCall set) when that changed the word.
  bool PackReal(long long* word, double value) {
    double* w = reinterpret_cast<double*>(word);
    if (*w == value) return false;
    std::memcpy(w, &value, sizeof value);
    this->m_bMustCall = true;
    return true;
  }

  template <class X>
  void WriteBack(QV_VarParam& v, QV_Value& record, const X& x) {
    if (v.IsDefaultAssignment()) {
      record.ResetValue(x);
      v.Assign(&record);
    } else {
      v.SetCurrentValue(x);
    }
    if (QV_IncrementalUpdate* controller = this->UpdateController()) controller->VariableChanged(v, 0);
  }

  static bool InRange(int i, int n) { return i >= 0 && i < n; }

  // Finds the free inputs in binding order. With out, records them; without, counts those that
  // are where the record has them (all of them when nothing changed).
  int ScanFreeInputs(FreeInput* out) const {
    long long j = 0;
    int variable = 0, dim = 0, found = 0;
    for (int i = 0; i < NIN; ++i) {
      long long elements = 1;
      for (int d = 0; d < T::ArgRank(i); ++d) elements *= m_Dims[dim++];
      if (!m_bIsVariable[i]) {
        ++j;
        continue;
      }
      for (long long e = 0; e < elements; ++e, ++j, ++variable) {
        if (!this->m_pVariables[variable]->IsSolverVariable()) continue;
        if (out)
          out[found] = FreeInput{j, variable, T::ArgType(i) == 4 ? ArgOffset(i) + e : -1, T::ArgRank(i) == 0 ? i : -1,
                                 qv::As<QV_Variable>(this->m_pVariables[variable]), -HUGE_VAL, HUGE_VAL, false};
        else if (found >= m_nFreeFound || m_pFreeInputs[found].value != j) return -1;
        ++found;
      }
    }
    return found;
  }

  // Records the free inputs at the end of the binding pass; false when there is no room for them.
  bool NoteFreeInputs() {
    int count = 0;
    for (int v = 0; v < this->m_nInputVars; ++v)
      if (this->m_pVariables[v]->IsSolverVariable()) ++count;
    MyFree(m_pFreeInputs);
    m_pFreeInputs = static_cast<FreeInput*>(MyAllocate(sizeof(FreeInput) * static_cast<std::size_t>(count > 0 ? count : 1)));
    if (!m_pFreeInputs) {
      m_nFreeFound = 0;
      Stop(QV_PROC_NO_MEMORY, "no memory for a procedure's free inputs");
      return false;
    }
    m_nFreeFound = ScanFreeInputs(m_pFreeInputs);
    m_nBoundsSeen = kBoundsUnread;
    m_nSpecificationsSeen = qv::SpecificationChanges();
    m_bFreeInputsHold = m_nFreeFound == this->m_nFreeInputs;
    return true;
  }

  // Reads the bounds of every free input into its record (a variable without bounds has none),
  // where a finite-difference pass finds them while no bound has changed since.
  void NoteBounds() {
    const unsigned long long seen = qv::BoundChanges();
    for (int k = 0; k < m_nFreeFound; ++k) {
      FreeInput& free = m_pFreeInputs[k];
      free.lower = free.bounded ? free.bounded->QV_LOWERValue() : -HUGE_VAL;
      free.upper = free.bounded ? free.bounded->QV_UPPERValue() : HUGE_VAL;
    }
    // Memory that ran out in a type's hook meanwhile leaves the bounds to be read again.
    m_nBoundsSeen = qv::BoundChanges() == seen ? seen : kBoundsUnread;
  }

  // Whether the current argument has every extent and element it needs.
  bool ArgumentComplete() const {
    if (m_nArg < 0) return true;
    if (!m_bIsVariable[m_nArg]) return true;
    return m_nDimsPending == 0 && m_nArgElements == m_nArgCapacity;
  }

  // The common first step of the constant binders; false when nothing is to be stored.
  bool BindConstant() {
    if (!NextArgument(false)) return false;
    if (!InRange(m_nArg, NIN)) {
      Stop(QV_PROC_BAD_BINDING, "a constant bound to an output");
      return false;
    }
    if (T::ArgRank(m_nArg) != 0) {
      Stop(QV_PROC_BAD_BINDING, "a constant bound to an array argument");
      return false;
    }
    ++this->m_nInputValues;
    return true;
  }

  void Store(long long index, QV_VarParam& v) {
    if (!this->m_pVariables) return;  // the framework could not allocate the list; already reported
    if (index < this->VariableCapacity())
      this->m_pVariables[index] = &v;
    else
      Stop(QV_PROC_BAD_BINDING, "the binding pass differs from the sizing pass");
  }

  void Stop(int status, const char* why) {
    m_bStopped = true;
    this->Fail(status, why);
  }

  template <class Recorder>
  long long Count(Recorder* model, int group, int* count) {
    if (!model || !count) {
      this->Fail(QV_PROC_BAD_BINDING, "equations counted without a model or a count");
      return 0;
    }
    model->SetGroupLimits(group);
    model->DeclareProcedureEquations(static_cast<int>(this->m_nOutputValues));
    *count += static_cast<int>(this->m_nOutputValues);
    return this->m_nOutputValues * (this->m_nFreeInputs + 1);
  }

  void Register(int group, int callSite, long long*& rows, long long*& columns, int* count, QV_ModelTypeEx* model,
                const char* name, int flag) {
    if (!model || !count) {
      this->Fail(QV_PROC_BAD_BINDING, "equations registered without a model or a count");
      return;
    }
    QV_ProcedureType* self = this;
    if (!m_bBound) {
      // Keep the rows that the structure pass counted, so that the model's numbering stays whole;
      // the failure has been reported, and no procedure call is handed over.
      this->Fail(QV_PROC_NOT_BOUND, "equations registered for an incomplete binding");
      for (long long e = 0; e < m_nSizedOutputValues; ++e) model->AddEquation(static_cast<QV_EquationType*>(nullptr), *count, group);
      return;
    }
    char suffix[kSuffixRoom];
    std::memset(suffix, 0, sizeof suffix);
    suffix[0] = '[';
    int ordinal = 1;
    int dim = m_nFirstOutputDim;
    QV_VarParam** output = this->m_pVariables + this->m_nInputVars;
    for (int i = NIN; i < kNumArgs; ++i) {
      const int rank = T::ArgRank(i);
      std::snprintf(suffix + 1, kSuffixRoom - 1, "%d", i - NIN + 1);
      const std::size_t numberEnd = std::strlen(suffix);
      long long elements = 1;
      for (int d = 0; d < rank; ++d) elements *= m_Dims[dim++];
      for (long long l = 1; l <= elements; ++l) {
        if (rank != 0)
          std::snprintf(suffix + numberEnd, kSuffixRoom - numberEnd, "_%lld]", l);
        else
          std::snprintf(suffix + numberEnd, kSuffixRoom - numberEnd, "]");
        QV_ProcedureEquationType* equation =
            new QV_ProcedureEquationType(self, ordinal, callSite, model, name, *count, flag, suffix);
        if (!equation) this->Fail(QV_PROC_NO_MEMORY, "no memory for a procedure equation");
        ++ordinal;
        model->AddEquation(static_cast<QV_EquationType*>(equation), *count, group);
        const int row = *count - 1;
        model->AddProcExpression(self, ordinal - 1, row, name);
        model->AddTerm(**output, rows, columns, row);
        ++output;
        for (int k = 0; k < m_nFreeFound; ++k)
          model->AddTerm(*this->m_pVariables[m_pFreeInputs[k].variable], rows, columns, row);
      }
    }
    model->AddProcCall(this->m_nOutputValues != 0 ? self : nullptr, group);
  }

  // Members, in the order of the object's description.
  int m_nArrayElements = 0;
  int m_nDimsPending = 0;
  int m_nDimCount = 0;
  int m_nFirstOutputDim = 0;
  long long m_Dims[NDIM + 1] = {};
  int m_nArg = -1;
  int m_nWords = 0;
  long long m_Offsets[kNumArgs] = {};
  double* m_pSavedOutputs = nullptr;
  // The record through which a finite-difference step moves a variable that holds its default.
  QV_Value m_PerturbedValue{0.0, kQvPerturbedValueFlags};
  // The free inputs before a finite-difference pass, for classes that write inputs back.
  struct SavedInput {
    double x;
    bool wasDefault;
  };
  SavedInput* m_pSavedInputs = nullptr;
  bool m_bSizingPass = true;
  bool m_bIsVariable[kNumArgs] = {};
  ConstProcValue m_Constants[NIN + 1];
  bool m_bReEvaluated = true;

  // Checks of the binding sequence.
  long long m_nArgElements = 0;   // elements given to the current argument
  long long m_nArgCapacity = 0;   // elements the current argument takes
  int m_nBindDim = 0;             // the binding pass's cursor into m_Dims
  int m_nSizedInputVars = 0;      // the sizing pass's totals
  long long m_nSizedInputValues = 0;
  long long m_nSizedOutputValues = 0;
  bool m_bStopped = false;        // a binding error stopped the binding
  bool m_bBound = false;          // the binding pass completed and filled the variable list

  // The free inputs as the binding found them, and whether they still hold.
  FreeInput* m_pFreeInputs = nullptr;
  int m_nFreeFound = 0;
  unsigned long long m_nSpecificationsSeen = 0;
  bool m_bFreeInputsHold = false;
  // The count of bound changes when the free inputs' bounds were read; kBoundsUnread when they
  // are to be read.
  static constexpr unsigned long long kBoundsUnread = ~0ull;
  unsigned long long m_nBoundsSeen = kBoundsUnread;

  // The cursor of packing and write-back into m_Dims.
  int m_nDimCursor = 0;
  // For each text input, the length of the text its field was last packed with; -1 until then.
  long long m_nPackedLength[NIN > 0 ? NIN : 1];
  // For each scalar input, the version of its source's value that its word was last packed from
  // (0 for a constant); kNotPacked until then.
  static constexpr unsigned long long kNotPacked = ~0ull;
  unsigned long long m_nPackedVersion[NIN > 0 ? NIN : 1];
};
