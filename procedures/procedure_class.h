// The procedure classes as data. A class is one row: its template arguments, its routine, whether
// it takes a component list, the constant its constructor passes to SetMode, its signature and its
// hooks. QV_ProcedureClass<row> is the class; every row is checked against itself at compile time.
//
// Signature strings list the type codes of the arguments in order, separated by blanks:
// 2 integer, 4 real, 5 string; "[]" after a code marks a one-dimensional array ("4 4 4[] 5").
// The write-back string gives one 0 or 1 per input (empty for a class without inputs). The hook
// string names the framework hooks the class replaces, "-" for none:
//   D  ReturnsDerivatives true; CreateDerivatives and NegateDerivatives hand analytic derivatives
//      to the framework;
//   P  PresetOutputs true;
//   W  PostsetInputs true;
//   R  Precall and Postcall call the routine with call type 1 and 2.
#pragma once
#include <type_traits>

#include "procedures/procedure_template.h"

struct QV_ProcedureClassRow {
  const char* className;  // "QVProc_PVTVOL"
  int nin;
  int nout;
  int ndim;
  int ver;
  const char* library;    // exactly as the framework must find it ("Quillet", "quillet", "vandrix")
  const char* entry;      // the routine's entry name
  bool componentList;     // the constructor takes the model's component list
  int mode;               // the second constructor argument, which reaches SetMode
  const char* inputs;     // signature of the inputs
  const char* outputs;    // signature of the outputs
  const char* writeBack;  // one flag per input
  const char* hooks;
};

namespace qvproc {

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Number of blank-separated items of a signature string.
constexpr int CountItems(const char* s) {
  int n = 0;
  bool inItem = false;
  for (; *s; ++s) {
    if (IsBlank(*s)) {
      inItem = false;
    } else if (!inItem) {
      inItem = true;
      ++n;
    }
  }
  return n;
}

// The text of item i (its first character), or null.
constexpr const char* Item(const char* s, int i) {
  int n = -1;
  bool inItem = false;
  for (; *s; ++s) {
    if (IsBlank(*s)) {
      inItem = false;
    } else if (!inItem) {
      inItem = true;
      if (++n == i) return s;
    }
  }
  return nullptr;
}

constexpr int ItemLength(const char* item) {
  int n = 0;
  while (item[n] && !IsBlank(item[n])) ++n;
  return n;
}

// A signature item is a code 2, 4 or 5, optionally followed by "[]".
constexpr bool ValidSignatureItem(const char* item) {
  const int n = ItemLength(item);
  const bool code = item[0] == '2' || item[0] == '4' || item[0] == '5';
  return code && (n == 1 || (n == 3 && item[1] == '[' && item[2] == ']'));
}

constexpr bool ValidSignature(const char* s) {
  for (int i = 0; i < CountItems(s); ++i)
    if (!ValidSignatureItem(Item(s, i))) return false;
  return true;
}

constexpr int SignatureRanks(const char* s) {
  int ranks = 0;
  for (int i = 0; i < CountItems(s); ++i) ranks += ItemLength(Item(s, i)) == 3 ? 1 : 0;
  return ranks;
}

constexpr bool ValidFlags(const char* s) {
  for (int i = 0; i < CountItems(s); ++i) {
    const char* item = Item(s, i);
    if (ItemLength(item) != 1 || (item[0] != '0' && item[0] != '1')) return false;
  }
  return true;
}

constexpr bool HasHook(const char* hooks, char hook) {
  for (; *hooks; ++hooks)
    if (*hooks == hook) return true;
  return false;
}

constexpr bool ValidHooks(const char* hooks) {
  if (hooks[0] == '-' && hooks[1] == '\0') return true;
  if (hooks[0] == '\0') return false;
  for (; *hooks; ++hooks)
    if (!IsBlank(*hooks) && *hooks != 'D' && *hooks != 'P' && *hooks != 'W' && *hooks != 'R') return false;
  return true;
}

// The argument item of position i: inputs first, then outputs.
constexpr const char* ArgumentItem(const QV_ProcedureClassRow& r, int i) {
  return i < r.nin ? Item(r.inputs, i) : Item(r.outputs, i - r.nin);
}

// Every check a row must pass; the first failure names itself.
constexpr const char* RowError(const QV_ProcedureClassRow& r) {
  if (r.nin < 0 || r.nout < 1) return "NIN must be 0 or more and NOUT 1 or more";
  if (r.ver != 1 && r.ver != 2) return "VER must be 1 or 2";
  if (!ValidSignature(r.inputs) || !ValidSignature(r.outputs)) return "a signature item is not 2, 4 or 5 with optional []";
  if (CountItems(r.inputs) != r.nin) return "the inputs' signature does not have NIN items";
  if (CountItems(r.outputs) != r.nout) return "the outputs' signature does not have NOUT items";
  if (SignatureRanks(r.inputs) + SignatureRanks(r.outputs) != r.ndim) return "NDIM is not the number of array arguments";
  if (!ValidFlags(r.writeBack) || CountItems(r.writeBack) != r.nin) return "the write-back flags are not one 0 or 1 per input";
  if (!ValidHooks(r.hooks)) return "the hooks are not \"-\" or letters of D, P, W, R";
  return nullptr;
}

constexpr bool SameFolded(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// Per-argument byte tables read from a row.
template <int N>
struct Bytes {
  unsigned char v[N > 0 ? N : 1];
};

template <const QV_ProcedureClassRow& R>
constexpr Bytes<R.nin + R.nout> TypeTable() {
  Bytes<R.nin + R.nout> t{};
  for (int i = 0; i < R.nin + R.nout; ++i) t.v[i] = static_cast<unsigned char>(ArgumentItem(R, i)[0] - '0');
  return t;
}

template <const QV_ProcedureClassRow& R>
constexpr Bytes<R.nin + R.nout> RankTable() {
  Bytes<R.nin + R.nout> t{};
  for (int i = 0; i < R.nin + R.nout; ++i) t.v[i] = ItemLength(ArgumentItem(R, i)) == 3 ? 1 : 0;
  return t;
}

template <const QV_ProcedureClassRow& R>
constexpr Bytes<R.nin> WriteBackTable() {
  Bytes<R.nin> t{};
  for (int i = 0; i < R.nin; ++i) t.v[i] = Item(R.writeBack, i)[0] == '1' ? 1 : 0;
  return t;
}

}  // namespace qvproc

template <const QV_ProcedureClassRow& R>
class QV_ProcedureClass
    : public QV_ProcedureTemplate<QV_ProcedureClass<R>, R.nin, R.nout, R.ndim, QV_ProcedureType_F, R.ver> {
  static_assert(qvproc::RowError(R) == nullptr, "a procedure class row is inconsistent (see qvproc::RowError)");
  using Template = QV_ProcedureTemplate<QV_ProcedureClass<R>, R.nin, R.nout, R.ndim, QV_ProcedureType_F, R.ver>;

 public:
  static constexpr const QV_ProcedureClassRow& kRow = R;
  static constexpr int kMode = R.mode;
  static constexpr bool kComponentList = R.componentList;

  template <bool L = R.componentList, std::enable_if_t<!L, int> = 0>
  QV_ProcedureClass(bool structureOnly, int mode) {
    this->SetMode(structureOnly, mode);
  }
  template <bool L = R.componentList, std::enable_if_t<L, int> = 0>
  QV_ProcedureClass(bool structureOnly, int mode, QV_COMPONENTLISTNAME* list) : m_pComponentList(list) {
    this->SetMode(structureOnly, mode);
  }
  ~QV_ProcedureClass() override = default;

  // Static tables.
  static constexpr int NumInputs() { return R.nin; }
  static constexpr int NumArgs() { return R.nin + R.nout; }
  static constexpr int ArgType(int i) { return kTypes.v[i]; }
  static constexpr int ArgRank(int i) { return kRanks.v[i]; }
  static constexpr bool ArgWriteBack(int i) { return i >= 0 && i < R.nin && kWriteBack.v[i] != 0; }

  const char* RoutineName() const override { return R.entry; }
  const char* LibraryName() const override { return R.library; }
  QV_COMPONENTLISTNAME* ComponentListName() const final {
    return R.componentList ? m_pComponentList : QV_ProcedureType::ComponentListName();
  }

  // Hooks.
  static constexpr bool ReturnsDerivatives() { return qvproc::HasHook(R.hooks, 'D'); }
  void CreateDerivatives() {
    if (ReturnsDerivatives())
      this->HandleDerivatives(false);
    else
      QV_ProcedureType::CreateDerivatives();
  }
  [[gnu::always_inline]] void NegateDerivatives() {
    if (ReturnsDerivatives())
      this->NegateIntoCache(this->DerivativeCount());
    else
      QV_ProcedureType::NegateDerivatives();
  }
  bool PresetOutputs() const { return qvproc::HasHook(R.hooks, 'P') || QV_ProcedureType::PresetOutputs(); }
  static constexpr bool PostsetInputs() { return qvproc::HasHook(R.hooks, 'W') || QV_ProcedureType::PostsetInputs(); }
  int Precall(bool flag) override {
    return qvproc::HasHook(R.hooks, 'R') ? this->CallProcedure(1, flag) : QV_ProcedureType::Precall(flag);
  }
  int Postcall(bool flag) override {
    return qvproc::HasHook(R.hooks, 'R') ? this->CallProcedure(2, flag) : QV_ProcedureType::Postcall(flag);
  }

  // A heap object that holds its creator's reference (null when the allocation failed: the class's
  // operator new is noexcept, so the new-expression tests its block before constructing).
  static QV_ProcedureType* Create(bool structureOnly, QV_COMPONENTLISTNAME* list) {
    if constexpr (R.componentList)
      return new QV_ProcedureClass(structureOnly, R.mode, list);
    else
      return new QV_ProcedureClass(structureOnly, R.mode);
  }

 public:
  static constexpr qvproc::Bytes<R.nin + R.nout> kTypes = qvproc::TypeTable<R>();
  static constexpr qvproc::Bytes<R.nin + R.nout> kRanks = qvproc::RankTable<R>();
  static constexpr qvproc::Bytes<R.nin> kWriteBack = qvproc::WriteBackTable<R>();

 private:
  QV_COMPONENTLISTNAME* m_pComponentList = nullptr;
};
