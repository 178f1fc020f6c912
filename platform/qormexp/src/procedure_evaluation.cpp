// The framework's services to a procedure call: the run settings, resolving the routine, the
// status check after the call, and the packers of the argument block.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "guarded_sink.h"
#include "qormexp/container.h"
#include "qormexp/exhaustion.h"
#include "qormexp/procedure.h"
#include "qormexp/varparam.h"

namespace {

// Stands in for a routine that was never resolved: rejects every call.
void RejectEveryCall(QV_ROUTINE_PARAMETERS) {
  // Nothing else is written, so the outputs keep their old contents; a caller that passes no
  // status pointer gets no sign of the rejection.
  if (ifail) *ifail = QV_IFAIL_BAD_POINTER;
}

// Equal under an ordered comparison: a NaN on either side is a change, +0 equals -0.
inline bool SameReal(double a, double b) { return a == b; }

}  // namespace

namespace qv {
// AlwaysCall from the environment at start, solution mode dynamic.
ProcedureSettings g_procedureSettings{{[] {
                                        // Runs once, when the settings are initialized; only the
                                        // exact text "1" turns the option on, and later changes go
                                        // through SetAlwaysCall.
                                        const char* e = std::getenv("QV_ALWAYS_CALL");
                                        return e && std::strcmp(e, "1") == 0;
                                      }()},
                                      {2}};
void SetAlwaysCall(bool always) { g_procedureSettings.alwaysCall = always; }
void SetSolutionMode(int mode) { g_procedureSettings.solutionMode = mode; }
int SolutionMode() { return g_procedureSettings.solutionMode; }
}  // namespace qv

QV_RoutineFunction QV_ProcedureType::UnresolvedRoutine() { return &RejectEveryCall; }

int QV_ProcedureType::ResolveRoutine(int version) {
  // Building messages and looking up the routine may run out of memory; Guarded then supplies
  // QV_PROC_NO_MEMORY as the status.
  const int status = qv::Guarded<int>(QV_PROC_NO_MEMORY, [&] { return Resolve(version); });
  // Repeated here because Resolve may be cut short before it resets the field itself.
  if (status != QV_PROC_OK) m_nLastCall = -1;
  return status;
}

int QV_ProcedureType::Resolve(int version) {
  // The version is tested before the lookup, so an unknown interface never gets a routine stored.
  if (version != 1 && version != 2) {
    m_nLastCall = -1;
    std::string message = std::string(RoutineName()) + ": routine interface version " + std::to_string(version) +
                          " is not known";
    qv::ReportFailure(message.c_str());
    return QV_PROC_INCOMPATIBLE;
  }
  int status = QV_PROC_OK;
  const char* why = "";
  QV_RoutineFunction routine = qv::FindRoutine(LibraryName(), RoutineName(), &status, &why);
  if (!routine) {
    m_nLastCall = -1;
    std::string message = std::string(RoutineName()) + " in library " + LibraryName() + ": " + why;
    qv::ReportFailure(message.c_str());
    // A missing routine must not be reported as success, so a status that is not negative becomes
    // QV_PROC_NO_ROUTINE.
    return status < 0 ? status : QV_PROC_NO_ROUTINE;
  }
  // Stored only on success; after a failed lookup the handle keeps what it had.
  m_RoutineHandle.routine = routine;
  return QV_PROC_OK;
}


namespace {

// What the routine of the call in progress said of its failure (QV_RoutineSays).
struct RoutineWord {
  bool said = false;
  // Counted from 0, with a negative value for a message about no particular input.
  int input = -1;
  int element = 0;
  char why[240] = {};
};
static_assert(std::is_trivially_destructible_v<RoutineWord>, "a thread-local (thread_owned.h)");
// One record per thread, so calls running on different threads do not mix their words.
thread_local RoutineWord t_routineWord;

// Finds input `input`, element `element`, among the inputs a procedure object describes, and
// writes it as "input 1, T = 25.0" (a variable by its path, a constant by its value).
class InputNamer : public QV_ProcedureInputSink {
 public:
  // moved at movedTo: an input that the call saw there while its variable holds its own value.
  InputNamer(int input, int element, const QV_VarParam* moved, double movedTo)
      : input_(input), element_(element), moved_(moved), movedTo_(movedTo) {}
  // The value is written only at the wanted position, but the position advances for every input,
  // so the walk must deliver the inputs in argument order.
  void Variable(const QV_VarParam& v) override {
    if (Here()) {
      text_ = v.Path() + " = ";
      const KXValue& value = v.CurrentValue();
      // The moved value is what the routine was given, so it is printed instead of the variable's
      // own.
      if (&v == moved_) qv::AppendReal(text_, movedTo_);
      else if (value.kind() == KXValue::KReal) qv::AppendReal(text_, value.Real());
      else text_ += value.Str() ? value.Str() : "";
    }
    Next();
  }
  void Integer(long long v) override { Constant(std::to_string(v)); }
  void Real(double v) override { Constant(qv::FormatReal(v)); }
  void String(const char* v) override { Constant(std::string("\"") + (v ? v : "") + "\""); }
  void BeginArray() override {
    inArray_ = true;
    elementSeen_ = 0;
  }
  void EndArray() override {
    inArray_ = false;
    // A whole array counts as one argument, whatever its length; its elements advance elementSeen_
    // instead.
    ++argument_;
  }
  // "input 3, X1(WATER) = 0.5", or "input 3" when the object has no such input.
  std::string Text() const {
    std::string s = "input " + std::to_string(input_ + 1);
    if (!text_.empty()) s += ", " + text_;
    return s;
  }
  // "X1(WATER) = 0.5" alone, or "input 3" when the object has no such input.
  std::string Named() const { return text_.empty() ? "input " + std::to_string(input_ + 1) : text_; }

 private:
  // A scalar matches only element 0. For input 1, element 2, the match is the third element of the
  // array that is the second argument.
  bool Here() const { return argument_ == input_ && (inArray_ ? elementSeen_ == element_ : element_ == 0); }
  void Next() {
    if (inArray_) ++elementSeen_;
    else ++argument_;
  }
  void Constant(const std::string& value) {
    if (Here()) text_ = "the constant " + value;
    Next();
  }

  int input_;
  int element_;
  const QV_VarParam* moved_;
  double movedTo_;
  int argument_ = 0;
  long long elementSeen_ = 0;
  bool inArray_ = false;
  std::string text_;
};

}  // namespace

extern "C" void QV_RoutineSays(int input, int element, const char* why) {
  RoutineWord& w = t_routineWord;
  // A null reason withdraws what was said before; the old text stays in the buffer but is not
  // used.
  w.said = why != nullptr;
  w.input = input;
  w.element = element;
  if (why) {
    // Longer words are cut to 239 characters. The terminator is set by hand because strncpy leaves
    // it out when the source fills the space.
    std::strncpy(w.why, why, sizeof w.why - 1);
    w.why[sizeof w.why - 1] = '\0';
  }
}

namespace {
// What a status of the routines' contract means, or null for one outside it.
const char* StatusMeaning(long long ifail) {
  switch (ifail) {
    case QV_IFAIL_BAD_COUNTS: return "value counts that do not fit the routine";
    case QV_IFAIL_BAD_EXTENTS: return "an array extent that does not fit";
    case QV_IFAIL_BAD_CALL_TYPE: return "a call type the routine does not take";
    case QV_IFAIL_BAD_OPTION: return "an option text the routine does not know";
    case QV_IFAIL_BAD_POINTER: return "a null pointer where the routine needs data";
    case QV_IFAIL_NOT_FINITE: return "an input that is not finite";
    case QV_IFAIL_OUT_OF_RANGE: return "an input outside the routine's range";
    case QV_IFAIL_SINGULAR: return "no result at these inputs";
    case QV_IFAIL_UNKNOWN_COMPONENT: return "a component without property data";
    case QV_IFAIL_NO_COMPONENTS: return "a property routine called outside a properties call";
    default: return nullptr;
  }
}
}  // namespace

int QV_ProcedureType::ReportCallFailure(int status, long long ifail, int t) {
  m_nLastCall = -1;
  // Building the report may run out of memory; the caller still gets the status it passed in.
  qv::Guarded([&] { ReportCall(status, ifail, t); });
  // ReportCall may be cut short before it clears the flag, and the routine's words would then show
  // up in the report of a later failure.
  if (status == QV_PROC_ROUTINE_REJECTED || status == QV_PROC_ROUTINE_FAILED) t_routineWord.said = false;
  return status;
}

void QV_ProcedureType::ReportCall(int status, long long ifail, int t) {
  std::string why;
  // These two statuses come with a status number and possibly words from the routine; for the
  // others the cause is searched for in the results.
  if (status == QV_PROC_ROUTINE_REJECTED || status == QV_PROC_ROUTINE_FAILED) {
    why = status == QV_PROC_ROUTINE_REJECTED ? "the routine refused the call (IFail " : "the routine cannot compute at these inputs (IFail ";
    why += std::to_string(ifail);
    if (const char* meaning = StatusMeaning(ifail)) why += std::string(", ") + meaning;
    why += ")";
    RoutineWord& said = t_routineWord;
    if (said.said) {
      // Walks all inputs anew for each one that is named, which is acceptable on a failure path.
      // Exhaustion noted by the sink is turned back into an exception here, which
      // ReportCallFailure catches through Guarded.
      const auto input = [&](int k, int element) {
        InputNamer namer(k, element, m_pMovedInput, m_dMovedTo);
        qv::GuardedSink<InputNamer> sink(namer);
        DescribeInputs(sink);
        if (sink.exhausted()) throw std::bad_alloc();
        return namer;
      };
      why += ": ";
      if (said.input >= 0) why += input(said.input, said.element).Text() + ": ";
      // The words, with each "{k}" written as scalar input k (from 1) and its value.
      for (const char* p = said.why; *p; ++p) {
        // In "{2} is too low", k becomes 2 and q stops at the brace, so the text gets the second
        // input with its value. The limit on k keeps long digit runs from overflowing: "{12345}"
        // stops at 1234, finds no closing brace and is copied as it stands, as is "{0}".
        int k = 0;
        const char* q = p + 1;
        while (*p == '{' && *q >= '0' && *q <= '9' && k < 1000) k = k * 10 + (*q++ - '0');
        if (k >= 1 && *q == '}') {
          why += input(k - 1, 0).Named();
          // p now rests on the closing brace, and the loop's step moves past it.
          p = q;
        } else {
          why += *p;
        }
      }
      // Used words are dropped, so they describe one failure only.
      said.said = false;
    }
  } else {
    // Outputs lie one after another as doubles from the first output word; without an argument
    // block there is nothing to look at.
    const double* out = m_pArgBlock ? reinterpret_cast<const double*>(m_pArgBlock + m_nFirstOutputWord) : nullptr;
    // The search ends at the first value that is not finite, because why is then no longer empty.
    for (long long v = 0; out && v < m_nOutputValues && why.empty(); ++v)
      if (!std::isfinite(out[v])) why = "output value " + std::to_string(v + 1) + " is not finite";
    // Derivatives are looked at only when the outputs were finite and the call was to compute
    // them.
    for (long long i = 0; why.empty() && t == kDerivativeCall && m_pDerivativeArray && i < m_nNumDerivatives; ++i)
      if (!std::isfinite(m_pDerivativeArray[i])) why = "derivative " + std::to_string(i + 1) + " is not finite";
  }
  std::string message = std::string(RoutineName()) + ": " + why;
  qv::ReportFailure(message.c_str());
}

namespace {
long long Elements(int rank, const long long* extents) {
  long long n = 1;
  // Extents 3 and 4 give 12. An extent of zero or less makes the array empty, and rank 0 gives 1.
  for (int d = 0; d < rank; ++d) n *= extents[d] > 0 ? extents[d] : 0;
  return n;
}
}  // namespace

// Copies the next n variables into the argument block and notes whether anything changed since the
// last packing. The shared cursor moves on by n, so arrays must be packed in the order in which
// their variables are listed.
bool QV_ProcedureType::PackRealArray(double* dst, int rank, const long long* extents) {
  const long long n = Elements(rank, extents);
  for (long long e = 0; e < n; ++e) {
    const double v = (*m_pVarCursor++)->Real();
    // A NaN differs even from itself, so a NaN input asks for a new call each time. An input that
    // went from +0 to -0 does not, and the old zero stays in the block.
    if (!SameReal(dst[e], v)) {
      dst[e] = v;
      m_bMustCall = true;
    }
  }
  // The flag is only ever raised here, so the result also covers changes found by earlier packers.
  return m_bMustCall;
}

// Works like PackRealArray, on the same cursor and flag, but takes the integer value and compares
// exactly.
bool QV_ProcedureType::PackIntegerArray(long long* dst, int rank, const long long* extents) {
  const long long n = Elements(rank, extents);
  for (long long e = 0; e < n; ++e) {
    const long long v = (*m_pVarCursor++)->CurrentValue().Integer();
    if (dst[e] != v) {
      dst[e] = v;
      m_bMustCall = true;
    }
  }
  return m_bMustCall;
}

bool QV_ProcedureType_F::PackStringArray(char* dst, int rank, const long long* extents) {
  constexpr int kField = ConstProcValue::kStringField;
  const long long n = Elements(rank, extents);
  for (long long e = 0; e < n; ++e) {
    // Fortran gets the text fields back to back. Otherwise each field has an 8-byte length before
    // it, so elements are kField + 8 bytes apart.
    if (!IsFortran()) {
      const long long length = kField;
      // The length is compared and copied as bytes because dst is a plain character pointer. It is
      // the full field width, not the length of the text, so it differs only until the first
      // packing has written it.
      if (std::memcmp(dst, &length, sizeof length) != 0) {
        std::memcpy(dst, &length, sizeof length);
        m_bMustCall = true;
      }
      dst += sizeof length;
    }
    const KXValue& text = (*m_pVarCursor++)->CurrentValue();
    PackStr(dst, text.Str(), text.StrLength());
    dst += kField;
  }
  return m_bMustCall;
}
