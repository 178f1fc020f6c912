// Procedure objects of the loaded library as a test drives them: a framework model whose members
// the bindings use, a binding sequence written as text, and a fixture that finds the classes in the
// library's procedure catalog and makes objects of them.
#pragma once
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "library/catalogues.h"
#include "library/procedure_catalog.h"
#include "library_fixture.h"
#include "qormexp/container.h"
#include "qormexp/equation_type.h"
#include "qormexp/equations.h"
#include "qormexp/procedure.h"
#include "qormexp/procedure_equation.h"
#include "qormexp/setiter.h"
#include "qormexp/structure.h"
#include "qormexp/varparam.h"

// A framework model whose members the bindings use. Members are made on demand and registered
// under their names, so that equation texts show their paths.
class TestModel : public QV_ModelTypeEx {
 public:
  QV_REALVARIABLE& Var(const std::string& name, bool fixed = false) {
    auto v = std::make_unique<QV_REALVARIABLE>();
    v->AddProperty(this, name.c_str(), nullptr, QV_DIR_NONE, true);
    if (fixed) v->SPEC().AssignUser(KXValue(QV_SPEC_FIXED));
    QV_REALVARIABLE& r = *v;
    vars_.push_back(std::move(v));
    return r;
  }
  QV_STRINGPARAMETER& Str(const std::string& name) {
    auto p = std::make_unique<QV_STRINGPARAMETER>();
    p->AddProperty(this, name.c_str(), nullptr, QV_DIR_NONE, true);
    QV_STRINGPARAMETER& r = *p;
    strs_.push_back(std::move(p));
    return r;
  }

 private:
  std::vector<std::unique_ptr<QV_REALVARIABLE>> vars_;
  std::vector<std::unique_ptr<QV_STRINGPARAMETER>> strs_;
};

// One binding sequence written as blank-separated tokens, inputs then outputs:
//   v NAME  a free variable          f NAME  a fixed variable       s NAME  a string parameter
//   a NAME  an array of `extent` free variables NAME(1).. (empty: no elements)
//   S NAME  an array of `extent` string parameters NAME(1)..
//   a NAME:N, S NAME:N  the same with N elements
//   r X     a real constant          i K     an integer constant    t TEXT  a string constant
struct Recipe {
  const char* text;
  int extent = 3;
};

class Binder {
 public:
  Binder(TestModel& model, const Recipe& recipe) {
    std::istringstream in(recipe.text);
    std::string kind, value;
    while (in >> kind >> value) {
      Arg a;
      a.kind = kind[0];
      a.text = value;
      int extent = recipe.extent;
      const std::size_t colon = value.find(':');
      if ((a.kind == 'a' || a.kind == 'S') && colon != std::string::npos) {
        extent = std::stoi(value.substr(colon + 1));
        value.erase(colon);
      }
      if (a.kind == 'v' || a.kind == 'f') a.vars.push_back(&model.Var(value, a.kind == 'f'));
      if (a.kind == 's') a.vars.push_back(&model.Str(value));
      for (int e = 1; (a.kind == 'a' || a.kind == 'S') && e <= extent; ++e) {
        const std::string element = value + "(" + std::to_string(e) + ")";
        if (a.kind == 'a')
          a.vars.push_back(&model.Var(element));
        else
          a.vars.push_back(&model.Str(element));
      }
      args_.push_back(a);
    }
  }
  // One pass over every argument.
  void Pass(QV_DynamicProcExtensions& p) const {
    for (const Arg& a : args_) {
      switch (a.kind) {
        case 'r': p.BindConstReal(std::stod(a.text)); break;
        case 'i': p.BindConstInteger(std::stoi(a.text)); break;
        case 't': p.BindConstString(a.text.c_str()); break;
        case 'a':
        case 'S':
          p.BeginArrayArgument();
          p.ArrayDimension(static_cast<int>(a.vars.size()));
          for (QV_VarParam* v : a.vars) p.AddVariable(*v);
          break;
        default: p.BindVariable(*a.vars[0]); break;
      }
    }
  }

 private:
  struct Arg {
    char kind = 'v';
    std::string text;
    std::vector<QV_VarParam*> vars;
  };
  std::vector<Arg> args_;
};

class ProcedureTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    int n = 0;
    const QV_ProcedureClassInfo* rows = qvlib::ProcedureCatalog(&n);
    classes_.assign(rows, rows + n);
    live_ = qv::LiveBlocks();
  }
  void TearDown() override {
    qv::TakeFailure();
    LibraryTest::TearDown();
  }

  const QV_ProcedureClassInfo* Find(const char* className) const {
    for (const QV_ProcedureClassInfo& c : classes_)
      if (std::strcmp(c.className, className) == 0) return &c;
    return nullptr;
  }
  QV_ProcedureType* Make(const char* className, bool structureOnly = false) {
    const QV_ProcedureClassInfo* c = Find(className);
    if (!c) return nullptr;
    return c->create(structureOnly, &components_);
  }
  // An expression-pass object: created, bound twice by one binding sequence, ready to register.
  template <class Bind>
  QV_ProcedureType* BoundBy(const char* className, Bind&& bind) {
    QV_ProcedureType* p = Make(className);
    if (!p) return nullptr;
    bind(*p->Extensions());
    p->Extensions()->EndArguments();
    bind(*p->Extensions());
    p->Extensions()->EndArguments();
    return p;
  }
  QV_ProcedureType* Bound(const char* className, const Binder& binder) {
    return BoundBy(className, [&](QV_DynamicProcExtensions& x) { binder.Pass(x); });
  }

  // Registers a bound object's equations with the model from the row count on, without pattern
  // arrays.
  static void Register(QV_ProcedureType* p, QV_ModelTypeEx& m, int& count, const char* name = "E", int group = 0,
                       int callSite = 1, int flag = 0) {
    long long* rows = nullptr;
    long long* columns = nullptr;
    p->Extensions()->AddToModel(group, callSite, rows, columns, &count, &m, name, flag);
  }

  // Names with suffixes and incidences of the rows a registration made.
  static std::vector<std::string> Rows(const QV_ModelTypeEx& m) {
    std::vector<std::string> out;
    const qv::EquationLog& log = m.Equations();
    for (const qv::ExpressionRow& e : log.expressions) {
      std::string line = e.name + e.suffix + ":";
      for (const QV_VarParam* operand : qv::Operands(e)) line += " " + operand->Path();
      out.push_back(line);
    }
    return out;
  }

  // The procedure equation object of a row, or null.
  static const QV_ProcedureEquationType* EquationAt(const QV_ModelTypeEx& m, std::size_t row) {
    const qv::EquationLog& log = m.Equations();
    if (row >= log.expressions.size()) return nullptr;
    return dynamic_cast<const QV_ProcedureEquationType*>(log.expressions[row].equation.get());
  }

  static std::string Joined(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& r : rows) out += (out.empty() ? "" : " | ") + r;
    return out;
  }

  std::vector<QV_ProcedureClassInfo> classes_;
  QV_COMPONENTLISTNAME components_;
  long live_ = 0;
};
