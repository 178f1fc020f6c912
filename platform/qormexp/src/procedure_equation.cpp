#include "qormexp/procedure_equation.h"

#include "guarded_sink.h"
#include "qormexp/exhaustion.h"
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
    : procedure_(procedure), ordinal_(ordinal), callSite_(callSite), container_(container), row_(row), flag_(flag) {
  // Made in the library's expression pass, which takes no exception: without memory for its texts
  // the object is still whole, and the step fails.
  qv::Guarded([&] {
    name_ = name ? name : "";
    suffix_ = suffix ? suffix : "";
  });
  if (procedure_) procedure_->AddRef();
}

QV_ProcedureEquationType::~QV_ProcedureEquationType() {
  if (procedure_) procedure_->Release();
}

const char* QV_ProcedureEquationType::Name() const { return name_.c_str(); }
const char* QV_ProcedureEquationType::Suffix() const { return suffix_.c_str(); }

namespace {
// The inputs in argument order, appended to a text: variables by path, constants in their own
// text, array inputs in brackets. The elements of one array follow one another, so the path of
// the object that holds a variable is made once for all that it holds.
class InputText : public QV_ProcedureInputSink {
 public:
  explicit InputText(std::string& out) : out_(out), start_(out.size()) {}
  void Variable(const QV_VarParam& v) override {
    Next();
    const QV_Type* holder = v.Holder();
    if (holder != holder_) {
      holder_ = holder;
      holderPath_.clear();
      if (holder) holder->AppendPath(holderPath_);
    }
    out_ += holderPath_;
    v.AppendPathStep(out_, holderPath_.size());
  }
  void Integer(long long v) override {
    Next();
    out_ += std::to_string(v);
  }
  void Real(double v) override {
    Next();
    qv::AppendReal(out_, v);
  }
  void String(const char* v) override {
    Next();
    out_ += '"';
    out_ += v ? v : "";
    out_ += '"';
  }
  void BeginArray() override {
    Next();
    out_ += '[';
    open_ = true;
  }
  void EndArray() override { out_ += ']'; }

 private:
  void Next() {
    if (out_.size() > start_ && !open_) out_ += ", ";
    open_ = false;
  }
  std::string& out_;
  std::size_t start_;
  bool open_ = false;
  const QV_Type* holder_ = nullptr;
  std::string holderPath_;
};
}  // namespace

namespace qv {
void ProcedureResidualWriter::Append(std::string& out, const QV_ProcedureEquationType& equation) {
  QV_ProcedureType* p = equation.Procedure();
  if (!p) {
    out += '?';
    return;
  }
  if (const QV_VarParam* output = p->OutputVar(equation.Ordinal())) output->AppendPath(out);
  else out += '?';
  out += " - ";
  out += p->RoutineName();
  out += equation.Suffix();
  out += '(';
  if (p != procedure_) {
    procedure_ = nullptr;
    inputs_.clear();
    InputText inputs(inputs_);
    GuardedSink<InputText> sink(inputs);
    p->DescribeInputs(sink);
    if (sink.exhausted()) throw std::bad_alloc();
    procedure_ = p;
  }
  out += inputs_;
  out += ')';
}

std::string ProcedureResidualText(const QV_ProcedureEquationType& equation) {
  std::string out;
  ProcedureResidualWriter().Append(out, equation);
  return out;
}
}  // namespace qv
