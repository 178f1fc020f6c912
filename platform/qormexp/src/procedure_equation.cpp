#include "qormexp/procedure_equation.h"

#include "qormexp/memory.h"
#include "qormexp/procedure.h"
#include "qormexp/value.h"
#include "qormexp/varparam.h"

QV_EquationType::~QV_EquationType() = default;
void* QV_EquationType::operator new(std::size_t size) noexcept { return MyAllocate(size); }
void QV_EquationType::operator delete(void* block) noexcept { MyFree(block); }

QV_ProcedureEquationType::QV_ProcedureEquationType(QV_ProcedureType* procedure, int ordinal, int callSite,
                                                   QV_Container* container, const char* name, int row, int flag,
                                                   const char* suffix)
    : procedure_(procedure),
      ordinal_(ordinal),
      callSite_(callSite),
      container_(container),
      name_(name ? name : ""),
      row_(row),
      flag_(flag),
      suffix_(suffix ? suffix : "") {
  if (procedure_) procedure_->AddRef();
}

QV_ProcedureEquationType::~QV_ProcedureEquationType() {
  if (procedure_) procedure_->Release();
}

const char* QV_ProcedureEquationType::Name() const { return name_.c_str(); }
const char* QV_ProcedureEquationType::Suffix() const { return suffix_.c_str(); }

namespace {
class InputText : public QV_ProcedureInputSink {
 public:
  std::string text;
  void Variable(const QV_VarParam& v) override { Next(v.Path()); }
  void Integer(long long v) override { Next(std::to_string(v)); }
  void Real(double v) override { Next(qv::FormatReal(v)); }
  void String(const char* v) override { Next("\"" + std::string(v ? v : "") + "\""); }
  void BeginArray() override {
    Next("[");
    open_ = true;
  }
  void EndArray() override { text += "]"; }

 private:
  void Next(const std::string& item) {
    if (!text.empty() && !open_) text += ", ";
    open_ = false;
    text += item;
  }
  bool open_ = false;
};
}  // namespace

namespace qv {
std::string ProcedureResidualText(const QV_ProcedureEquationType& equation) {
  QV_ProcedureType* p = equation.Procedure();
  if (!p) return "?";
  const QV_VarParam* output = p->OutputVar(equation.Ordinal());
  InputText inputs;
  p->DescribeInputs(inputs);
  return (output ? output->Path() : std::string("?")) + " - " + p->RoutineName() + equation.Suffix() + "(" +
         inputs.text + ")";
}
}  // namespace qv
