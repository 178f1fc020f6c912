// Procedure objects of the loaded library: the sizing and binding passes and the argument block
// they lay out, the equation count of the structure pass, the registration of one equation per
// output element, reference counting, and what a binding beyond the signature or a failed
// allocation leaves behind.
#include <cstring>
#include <string>
#include <vector>

#include "case_name.h"
#include "procedure_fixture.h"

namespace {

// ---- The equipment classes, each bound as the top-level model binds it ----------------------------

struct EquipmentCase {
  const char* className;
  const char* library;
  const char* entry;
  Recipe recipe;
  long long firstOutputWord;  // FinalizeConstruction's first argument
  int words;                  // and its second
  int equations;
  long long nonzeros;
  const char* rows;  // "name[suffix]: incidences", rows separated by " | "
};

const EquipmentCase kEquipment[] = {
    {"QVProc_PCHAIRX", "Quillet", "KX77QB_pchairx",
     {"r 1.0 v P v F_MAX v P_MIN v P_MAX v DEL_PL v DEL_PU i 0 v AV_V v FV_VENT"}, 8, 10, 2, 14,
     "E[1]: AV_V P F_MAX P_MIN P_MAX DEL_PL DEL_PU | E[2]: FV_VENT P F_MAX P_MIN P_MAX DEL_PL DEL_PU"},
    {"QVProc_PDIVIDE", "Quillet", "KX77QB_pdivide", {"v LF1 v LF v BETA"}, 2, 3, 1, 3, "E[1]: BETA LF1 LF"},
    {"QVProc_PL12CHAIRX", "Quillet", "KX77QB_pl12chairx",
     {"r 1.0 v VL1 v VL2 v F_MAX v V v DEL_VL1 v DEL_VU v AV_L1 v FL1_OVER"}, 7, 9, 2, 14,
     "E[1]: AV_L1 VL1 VL2 F_MAX V DEL_VL1 DEL_VU | E[2]: FL1_OVER VL1 VL2 F_MAX V DEL_VL1 DEL_VU"},
    {"QVProc_PLEVVES", "Quillet", "KX77QB_plevves", {"v LEVEL f L_TANK v D_TANK s ORIENTATION s H_TYPE v VL"}, 13,
     14, 1, 3, "E[1]: VL LEVEL D_TANK"},
    {"QVProc_PLMTD", "quillet", "KX77QB_plmtd", {"v T v T_MED_IN f T1 v T_MED_OUT s LMTDFLOWDIR v LMTD"}, 9, 10, 1,
     4, "E[1]: LMTD T T_MED_IN T_MED_OUT"},
    {"QVProc_PMINRAMP", "Quillet", "KX77QB_pminramp", {"v PDROPR v P f P_MIN v PDROP"}, 3, 4, 1, 3,
     "E[1]: PDROP PDROPR P"},
    {"QVProc_PMOLWEIGHTS", "vandrix", "KX77QB_pmolweights", {"a MWS", 3}, 0, 3, 3, 3,
     "E[1_1]: MWS(1) | E[1_2]: MWS(2) | E[1_3]: MWS(3)"},
    {"QVProc_PQSPEC", "Quillet", "KX77QB_pqspec", {"v QR v T v T_MIN v T_MAX v DELTA_T v Q"}, 5, 6, 1, 6,
     "E[1]: Q QR T T_MIN T_MAX DELTA_T"},
    {"QVProc_PSOLMODE", "quillet", "KX77QB_psolmode", {"v SOLMODE"}, 0, 1, 1, 1, "E[1]: SOLMODE"},
    {"QVProc_PVTVOL", "Quillet", "KX77QB_pvtvol", {"v L_TANK v D_TANK s H_TYPE v V"}, 7, 8, 1, 3,
     "E[1]: V L_TANK D_TANK"},
    {"QVProc_PWETAREAVES", "Quillet", "KX77QB_pwetareaves",
     {"v FIRELEVEL v L_TANK v D_TANK s ORIENTATION s H_TYPE v AWETTED"}, 13, 14, 1, 4,
     "E[1]: AWETTED FIRELEVEL L_TANK D_TANK"},
};

class EquipmentTest : public ProcedureTest, public ::testing::WithParamInterface<EquipmentCase> {};

TEST_P(EquipmentTest, CountsInTheStructurePassWhatItRegistersInTheExpressionPass) {
  const EquipmentCase& c = GetParam();
  const QV_ProcedureClassInfo* info = Find(c.className);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->library, c.library);
  EXPECT_STREQ(info->entry, c.entry);
  {
    TestModel model;
    Binder binder(model, c.recipe);

    // Structure pass: one binding pass, no EndArguments, then the count.
    QV_ProcedureType* counter = Make(c.className, true);
    ASSERT_NE(counter, nullptr);
    EXPECT_TRUE(counter->StructureOnly());
    EXPECT_EQ(counter->Mode(), info->mode);
    binder.Pass(*counter->Extensions());
    int count = 5;
    EXPECT_EQ(counter->Extensions()->CountEquations(&model, 17, &count), c.nonzeros);
    EXPECT_EQ(count, 5 + c.equations);
    EXPECT_EQ(counter->FirstOutputWord(), -1) << "a counting object never gets an argument block";
    EXPECT_EQ(counter->Release(), 0);

    // Expression pass: two binding passes, then registration.
    QV_ProcedureType* p = Bound(c.className, binder);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Status(), QV_PROC_OK);
    EXPECT_FALSE(p->StructureOnly());
    EXPECT_EQ(p->FirstOutputWord(), c.firstOutputWord);
    EXPECT_EQ(p->BlockWords(), c.words);
    EXPECT_EQ(p->Layout().offsets[0], 1) << "start word 0 plus the Fortran base index";
    EXPECT_EQ(p->ComponentListName(), info->componentList ? &components_ : nullptr);
    count = 0;
    Register(p, model, count, "E", 17, 301, 0);
    EXPECT_EQ(count, c.equations);
    EXPECT_EQ(Joined(Rows(model)), c.rows);
    ASSERT_EQ(model.Equations().procedureCalls.size(), 1u);
    EXPECT_EQ(model.Equations().procedureCalls[0].procedure.get(), p);
    EXPECT_EQ(model.Equations().procedureCalls[0].group, 17);
    EXPECT_EQ(p->Release(), c.equations + 1) << "each equation and the model's call hold the object";
    EXPECT_EQ(qv::TakeFailure(), nullptr);
  }
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

INSTANTIATE_TEST_SUITE_P(EquipmentClasses, EquipmentTest, ::testing::ValuesIn(kEquipment),
                         [](const ::testing::TestParamInfo<EquipmentCase>& i) {
                           return std::string(i.param.className).substr(7);
                         });

// ---- Layout ---------------------------------------------------------------------------------------

TEST_F(ProcedureTest, ScalarLayoutOfTheLevelClass) {
  TestModel model;
  Binder binder(model, {"v LEVEL v L_TANK v D_TANK s ORIENTATION s H_TYPE v VL"});
  for (bool fortran : {true, false}) {
    SCOPED_TRACE(fortran ? "Fortran" : "C");
    QV_ProcedureType* p = Make("QVProc_PLEVVES");
    ASSERT_NE(p, nullptr);
    static_cast<QV_ProcedureType_F*>(p)->SetLanguage(fortran);
    binder.Pass(*p->Extensions());
    p->Extensions()->EndArguments();
    const QV_ProcedureLayout l = p->Layout();
    const long long base = fortran ? 1 : 0;
    const long long starts[] = {0, 1, 2, 3, 8, 13};
    ASSERT_EQ(l.arguments, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l.offsets[i], starts[i] + base) << "argument " << i;
    EXPECT_EQ(l.words, 14);
    EXPECT_EQ(l.dimCount, 0);
    EXPECT_EQ(l.firstOutputDim, 0);
    EXPECT_EQ(p->FirstOutputWord(), 13);
    EXPECT_EQ(p->BlockWords(), 14);
    // The binding pass changes none of it, and a second EndArguments does nothing.
    binder.Pass(*p->Extensions());
    p->Extensions()->EndArguments();
    EXPECT_EQ(p->Layout().words, 14);
    EXPECT_EQ(p->Layout().offsets[5], 13 + base);
    EXPECT_EQ(p->Status(), QV_PROC_OK);
    p->Release();
  }
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

// The flash layout with arrays: T, P, Z(n), two strings, KEYCOMPSA(m) / Y(n), X1(n), X2(n), five scalars.
struct FlashCase {
  int n;
  int m;
  bool fortran;
  long long firstOutputWord;
  int words;
};

TEST_F(ProcedureTest, ArrayLayoutOfTheFlash) {
  ASSERT_NE(Find("QVProc_PTARVO3KC"), nullptr);
  const FlashCase cases[] = {
      {3, 2, true, 25, 39},   // 4n + 5m + 17 words, outputs at n + 5m + 12
      {3, 2, false, 27, 41},  // one descriptor word per string element
      {4, 0, true, 16, 33},
      {0, 3, true, 27, 32},
  };
  for (const FlashCase& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " m=" + std::to_string(c.m) + (c.fortran ? " Fortran" : " C"));
    TestModel model;
    QV_ProcedureType* p = Make("QVProc_PTARVO3KC");
    ASSERT_NE(p, nullptr);
    static_cast<QV_ProcedureType_F*>(p)->SetLanguage(c.fortran);
    QV_DynamicProcExtensions& x = *p->Extensions();
    auto array = [&](const std::string& name, int extent, bool strings) {
      x.BeginArrayArgument();
      x.ArrayDimension(extent);
      for (int e = 1; e <= extent; ++e) {
        const std::string element = name + "(" + std::to_string(e) + ")";
        if (strings)
          x.AddVariable(model.Str(element));
        else
          x.AddVariable(model.Var(element));
      }
    };
    x.BindVariable(model.Var("T"));
    x.BindVariable(model.Var("P"));
    array("Z", c.n, false);
    x.BindVariable(model.Str("RIGOR"));
    x.BindVariable(model.Str("LIQIDMETHOD"));
    array("KEYCOMPSA", c.m, true);
    array("Y", c.n, false);
    array("X1", c.n, false);
    array("X2", c.n, false);
    for (const char* s : {"VF", "LF2", "HV", "HL1", "HL2"}) x.BindVariable(model.Var(s));
    x.EndArguments();
    const QV_ProcedureLayout l = p->Layout();
    EXPECT_EQ(p->FirstOutputWord(), c.firstOutputWord);
    EXPECT_EQ(p->BlockWords(), c.words);
    EXPECT_EQ(l.firstOutputDim, 2);
    ASSERT_EQ(l.dimCount, 5);
    const long long dims[] = {c.n, c.m, c.n, c.n, c.n};
    for (int d = 0; d < 5; ++d) EXPECT_EQ(l.dims[d], dims[d]) << "extent " << d;
    EXPECT_EQ(l.offsets[6] - l.offsets[0], c.firstOutputWord) << "Y starts where the inputs end";
    p->Release();
  }
}

TEST_F(ProcedureTest, FlashOutputsAreNumberedByArgumentAndElement) {
  ASSERT_NE(Find("QVProc_PTARVO3KC"), nullptr);
  struct SuffixCase {
    int n;
    const char* rows;
  };
  const SuffixCase cases[] = {
      {3, "[1_1] [1_2] [1_3] [2_1] [2_2] [2_3] [3_1] [3_2] [3_3] [4] [5] [6] [7] [8]"},
      {1, "[1_1] [2_1] [3_1] [4] [5] [6] [7] [8]"},  // an array of one element keeps its element number
      {0, "[4] [5] [6] [7] [8]"},                    // empty arrays take no rows and no numbers
  };
  for (const SuffixCase& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n));
    TestModel model;
    Binder binder(model, {"v T v P a Z s RIGOR s LIQIDMETHOD S KEYCOMPSA a Y a X1 a X2 v VF v LF2 v HV v HL1 v HL2", c.n});
    QV_ProcedureType* counter = Make("QVProc_PTARVO3KC", true);
    binder.Pass(*counter->Extensions());
    int counted = 57;
    const long long nonzeros = counter->Extensions()->CountEquations(&model, 4, &counted);
    counter->Release();

    QV_ProcedureType* p = Bound("QVProc_PTARVO3KC", binder);
    int count = 0;
    while (count < 57) model.AddEquation("QV_Eqn", count, 1);
    Register(p, model, count, "Proc_flashKC", 4, 11, 0);
    EXPECT_EQ(count, counted);
    std::string suffixes;
    long long incidences = 0;
    const qv::EquationLog& log = model.Equations();
    for (std::size_t r = 57; r < log.expressions.size(); ++r) {
      const auto* e = EquationAt(model, r);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Ordinal(), static_cast<int>(r) - 56);
      suffixes += (suffixes.empty() ? "" : " ") + std::string(e->Suffix());
      incidences += static_cast<long long>(log.expressions[r].incidences.size());
    }
    EXPECT_EQ(suffixes, c.rows);
    EXPECT_EQ(incidences, nonzeros) << "each row: its output, T, P and the elements of Z";
    EXPECT_EQ(nonzeros, (3 * c.n + 5) * (c.n + 3));
    p->Release();
  }
}

// ---- Binding and counting --------------------------------------------------------------------------

TEST_F(ProcedureTest, OnlySolverVariablesAmongTheInputsAreFree) {
  struct CountCase {
    const char* why;
    Recipe recipe;
    long long nonzeros;
  };
  const CountCase cases[] = {
      {"all five inputs free", {"v A v B v C v D v E v Q"}, 6},
      {"fixed variables are not free", {"f A f B v C f D f E v Q"}, 2},
      {"no free input: each output its own entry", {"f A f B f C f D f E v Q"}, 1},
      {"the output's specification does not matter", {"v A v B v C v D v E f Q"}, 6},
      {"one variable bound to two inputs counts twice", {"v A v A f C f D f E v Q"}, 3},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.why);
    TestModel model;
    QV_ProcedureType* p = Make("QVProc_PQSPEC", true);
    Binder(model, c.recipe).Pass(*p->Extensions());
    int count = 0;
    EXPECT_EQ(p->Extensions()->CountEquations(&model, 0, &count), c.nonzeros);
    EXPECT_EQ(count, 1);
    p->Release();
  }
}

TEST_F(ProcedureTest, ConstantsAreCountedAsValuesButNeverListedAsVariables) {
  TestModel model;
  QV_ProcedureType* p = Bound("QVProc_PCHAIRX", Binder(model, {"r 1.0 v P v F_MAX v P_MIN v P_MAX v DEL_PL v DEL_PU i 0 v AV_V v FV_VENT"}));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->m_nInputValues, 8);
  EXPECT_EQ(p->m_nInputVars, 6);
  EXPECT_EQ(p->m_nOutputValues, 2);
  const char* listed[] = {"P", "F_MAX", "P_MIN", "P_MAX", "DEL_PL", "DEL_PU", "AV_V", "FV_VENT"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p->m_pVariables[i]->Path(), listed[i]) << "entry " << i;
  const bool variable[] = {false, true, true, true, true, true, true, false, true, true};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p->Layout().isVariable[i], variable[i]) << "argument " << i;
  EXPECT_EQ(p->OutputVar(2), p->m_pVariables[7]);
  EXPECT_EQ(p->OutputVar(3), nullptr);

  int count = 0;
  Register(p, model, count, "QV_Eqn145", 3, 7, 0);
  const auto* e = EquationAt(model, 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(qv::ProcedureResidualText(*e), "FV_VENT - KX77QB_pchairx[2](1.0, P, F_MAX, P_MIN, P_MAX, DEL_PL, DEL_PU, 0)");
  p->Release();
}

// The host writes a run of rows through one writer, which makes the inputs' text once per call:
// rows of two calls, the first call's coming again after the second's, each read as alone.
TEST_F(ProcedureTest, AWriterOfManyRowsWritesEachAsItsOwnText) {
  TestModel model;
  QV_ProcedureType* vent = Bound("QVProc_PCHAIRX", Binder(model, {"r 1.0 v P v F_MAX v P_MIN v P_MAX v DEL_PL v DEL_PU i 0 v AV_V v FV_VENT"}));
  QV_ProcedureType* weights = Bound("QVProc_PMOLWEIGHTS", Binder(model, {"a MWS", 2}));
  ASSERT_NE(vent, nullptr);
  ASSERT_NE(weights, nullptr);
  int count = 0;
  Register(vent, model, count, "QV_Eqn145");
  Register(weights, model, count, "QV_Eqn208");
  ASSERT_GE(count, 4);
  qv::ProcedureResidualWriter writer;
  for (int r : {0, 1, 2, 3, 0, 3, 1}) {
    const auto* e = EquationAt(model, static_cast<std::size_t>(r));
    ASSERT_NE(e, nullptr);
    std::string line = "row: ";
    writer.Append(line, *e);
    EXPECT_EQ(line, "row: " + qv::ProcedureResidualText(*e)) << "row " << r;
  }
  vent->Release();
  weights->Release();
}

// A string constant keeps the text it was bound with, whatever then becomes of its source: the
// caller's buffer or the set loop's iterator.
TEST_F(ProcedureTest, AStringConstantKeepsTheTextItWasBoundWith) {
  for (bool fromSet : {false, true}) {
    SCOPED_TRACE(fromSet ? "BindSetString" : "BindConstString");
    TestModel model;
    std::string text = "HEMISPHERICAL";
    QV_StrSetValue set;
    set.AddElement("WATER");
    set.AddElement("TOLUENE");
    QV_StringSetIter it(set);
    it.Next();
    it.Next();
    QV_ProcedureType* p = BoundBy("QVProc_PVTVOL", [&](QV_DynamicProcExtensions& x) {
      x.BindVariable(model.Var("L_TANK"));
      x.BindVariable(model.Var("D_TANK"));
      if (fromSet)
        x.BindSetString(it);
      else
        x.BindConstString(text.c_str());
      x.BindVariable(model.Var("V"));
    });
    text.assign("overwritten by the caller");
    it.Next();
    int count = 0;
    Register(p, model, count, "QV_Eqn142");
    const auto* e = EquationAt(model, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(qv::ProcedureResidualText(*e),
              std::string("V - KX77QB_pvtvol[1](L_TANK, D_TANK, \"") + (fromSet ? "TOLUENE" : "HEMISPHERICAL") + "\")");
    p->Release();
  }
}

// ---- Registration ----------------------------------------------------------------------------------

TEST_F(ProcedureTest, RegistrationRecordsEquationObjectsRowByRow) {
  TestModel model;
  QV_ProcedureType* p = Bound("QVProc_PMOLWEIGHTS", Binder(model, {"a MWS", 2}));
  // Rows before the call belong to other equations of the model.
  int count = 0;
  while (count < 40) model.AddEquation("QV_Eqn", count, 1);
  Register(p, model, count, "QV_Eqn208", 9, 208, 1);
  EXPECT_EQ(count, 42);
  for (int ordinal = 1; ordinal <= 2; ++ordinal) {
    const auto* e = EquationAt(model, 39 + ordinal);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Ordinal(), ordinal);
    EXPECT_EQ(e->Row(), 39 + ordinal) << "the row AddEquation then gave it";
    EXPECT_EQ(e->CallSite(), 208);
    EXPECT_EQ(e->Flag(), 1);
    EXPECT_EQ(e->Container(), &model);
    EXPECT_STREQ(e->Name(), "QV_Eqn208");
    EXPECT_EQ(e->Procedure(), p);
    EXPECT_EQ(model.Equations().expressions[39 + ordinal].group, 9);
  }
  p->Release();
}

TEST_F(ProcedureTest, AnOutputArrayOverAnEmptySetRegistersNothing) {
  TestModel model;
  Binder binder(model, {"a MWS", 0});
  QV_ProcedureType* counter = Make("QVProc_PMOLWEIGHTS", true);
  binder.Pass(*counter->Extensions());
  int count = 0;
  EXPECT_EQ(counter->Extensions()->CountEquations(&model, 0, &count), 0);
  EXPECT_EQ(count, 0);
  counter->Release();

  QV_ProcedureType* p = Bound("QVProc_PMOLWEIGHTS", binder);
  EXPECT_EQ(p->BlockWords(), 0);
  Register(p, model, count, "E", 0, 1, 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(model.Equations().expressions.empty());
  ASSERT_EQ(model.Equations().procedureCalls.size(), 1u);
  EXPECT_EQ(model.Equations().procedureCalls[0].procedure, nullptr) << "a call without outputs hands over null";
  EXPECT_EQ(p->Release(), 0);
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

TEST_F(ProcedureTest, AStructureRegistersWhatAModelRegisters) {
  TestModel model;
  QV_StructureTypeEx structure;
  Binder binder(model, {"v LEVEL v L_TANK f D_TANK s ORIENTATION s H_TYPE v VL"});
  QV_ProcedureType* a = Bound("QVProc_PWETAREAVES", binder);
  QV_ProcedureType* b = Bound("QVProc_PWETAREAVES", binder);
  int countA = 0, countB = 0;
  Register(a, model, countA, "QV_Eqn177", 2, 5);
  long long* rows = nullptr;
  long long* columns = nullptr;
  b->Extensions()->AddToStructure(2, 5, rows, columns, &countB, &structure, "QV_Eqn177", 0);
  EXPECT_EQ(countA, countB);
  EXPECT_EQ(Rows(model), Rows(structure));
  EXPECT_EQ(structure.Equations().procedureCalls.size(), 1u);
  int n1 = 0, n2 = 0;
  EXPECT_EQ(b->Extensions()->CountEquations(&structure, 2, &n1), b->Extensions()->CountEquations(&model, 2, &n2));
  EXPECT_EQ(n1, n2);
  a->Release();
  b->Release();
}

// ---- Reference counting ----------------------------------------------------------------------------

TEST_F(ProcedureTest, TheModelKeepsARegisteredObjectAfterItsCreatorReleasesIt) {
  {
    TestModel model;
    QV_ProcedureType* p = Bound("QVProc_PQSPEC", Binder(model, {"v QR v T v T_MIN v T_MAX v DELTA_T v Q"}));
    EXPECT_EQ(p->RefCount(), 1) << "a new object holds its creator's reference";
    int count = 0;
    Register(p, model, count, "QV_Eqn161", 0, 1, 0);
    EXPECT_EQ(p->Release(), 2);
    EXPECT_STREQ(p->RoutineName(), "KX77QB_pqspec") << "still alive";
    model.ResetExpressions();  // the next expression pass drops the previous equations and calls
    EXPECT_EQ(qv::LiveBlocks(), live_ + 0) << "the object went with them";
  }
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

TEST_F(ProcedureTest, ACountingObjectOwnsNothingButItself) {
  TestModel model;
  QV_ProcedureType* p = Make("QVProc_PVTVOL", true);
  EXPECT_EQ(qv::LiveBlocks(), live_ + 1);
  Binder(model, {"v L v D s H v V"}).Pass(*p->Extensions());
  int count = 0;
  p->Extensions()->CountEquations(&model, 0, &count);
  EXPECT_EQ(qv::LiveBlocks(), live_ + 1) << "binding and counting allocate nothing";
  EXPECT_EQ(p->ComponentListName(), &components_);
  EXPECT_EQ(p->Release(), 0);
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

// ---- Bad bindings stop with a status instead of writing past the object's arrays ------------------

struct BadBindingCase {
  const char* why;
  const char* className;
  void (*bind)(QV_DynamicProcExtensions&, TestModel&);
  int status;
};

const BadBindingCase kBadBindings[] = {
    {"an extra argument", "QVProc_PDIVIDE",
     [](QV_DynamicProcExtensions& x, TestModel& m) {
       for (const char* n : {"A", "B", "C", "D", "E", "F"}) x.BindVariable(m.Var(n));
     },
     QV_PROC_TOO_MANY_ARGUMENTS},
    {"an extent for a class without arrays", "QVProc_PDIVIDE",
     [](QV_DynamicProcExtensions& x, TestModel& m) {
       x.BindVariable(m.Var("A"));
       x.ArrayDimension(4);
     },
     QV_PROC_TOO_MANY_EXTENTS},
    {"a second extent for a one-dimensional array", "QVProc_PMOLWEIGHTS",
     [](QV_DynamicProcExtensions& x, TestModel& m) {
       x.BeginArrayArgument();
       x.ArrayDimension(2);
       x.ArrayDimension(2);
     },
     QV_PROC_TOO_MANY_EXTENTS},
    {"more elements than the extent", "QVProc_PMOLWEIGHTS",
     [](QV_DynamicProcExtensions& x, TestModel& m) {
       x.BeginArrayArgument();
       x.ArrayDimension(1);
       x.AddVariable(m.Var("A"));
       x.AddVariable(m.Var("B"));
     },
     QV_PROC_BAD_BINDING},
    {"elements before the extent", "QVProc_PMOLWEIGHTS",
     [](QV_DynamicProcExtensions& x, TestModel& m) {
       x.BeginArrayArgument();
       x.AddVariable(m.Var("A"));
     },
     QV_PROC_BAD_BINDING},
    {"a constant bound to an output", "QVProc_PSOLMODE",
     [](QV_DynamicProcExtensions& x, TestModel&) { x.BindConstReal(1.0); }, QV_PROC_BAD_BINDING},
    {"a variable added without an argument", "QVProc_PDIVIDE",
     [](QV_DynamicProcExtensions& x, TestModel& m) { x.AddVariable(m.Var("A")); }, QV_PROC_BAD_BINDING},
    {"an array bound to a scalar argument", "QVProc_PDIVIDE",
     [](QV_DynamicProcExtensions& x, TestModel&) { x.BeginArrayArgument(); }, QV_PROC_BAD_BINDING},
    {"an argument left out", "QVProc_PDIVIDE",
     [](QV_DynamicProcExtensions& x, TestModel& m) {
       x.BindVariable(m.Var("A"));
       x.BindVariable(m.Var("B"));
     },
     QV_PROC_BAD_BINDING},
};

class BadBindingTest : public ProcedureTest, public ::testing::WithParamInterface<BadBindingCase> {};

TEST_P(BadBindingTest, StopsWithANegativeStatusAndRegistersNoCall) {
  const BadBindingCase& c = GetParam();
  {
    TestModel model;
    QV_ProcedureType* p = Make(c.className);
    ASSERT_NE(p, nullptr);
    c.bind(*p->Extensions(), model);
    p->Extensions()->EndArguments();
    c.bind(*p->Extensions(), model);
    p->Extensions()->EndArguments();
    EXPECT_EQ(p->Status(), c.status) << qv::ProcStatusName(p->Status());
    const char* failure = qv::TakeFailure();
    ASSERT_NE(failure, nullptr);
    EXPECT_NE(std::string(failure).find(p->RoutineName()), std::string::npos) << failure;
    int count = 0;
    Register(p, model, count, "E", 0, 1, 0);
    EXPECT_TRUE(model.Equations().procedureCalls.empty());
    EXPECT_EQ(p->Release(), 0);
  }
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

INSTANTIATE_TEST_SUITE_P(Bindings, BadBindingTest, ::testing::ValuesIn(kBadBindings),
                         [](const ::testing::TestParamInfo<BadBindingCase>& i) { return CaseName(i.param.why); });

// ---- Allocation failures ---------------------------------------------------------------------------

TEST_F(ProcedureTest, AFailedAllocationGivesANegativeStatusAndKeepsTheCount) {
  // Allocations of one registered PLEVVES call: the object, its block, its variable list, then one
  // equation object.
  for (long failAt = 1; failAt <= 4; ++failAt) {
    SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
    {
      TestModel model;
      Binder binder(model, {"v LEVEL v L_TANK v D_TANK s ORIENTATION s H_TYPE v VL"});
      qv::FailAllocationAt(failAt);
      QV_ProcedureType* p = Bound("QVProc_PLEVVES", binder);
      if (!p) {
        EXPECT_EQ(failAt, 1) << "only the object's own allocation gives null";
        qv::FailAllocationAt(0);
        continue;
      }
      int count = 0;
      Register(p, model, count, "QV_Eqn143", 0, 1, 0);
      qv::FailAllocationAt(0);
      EXPECT_EQ(p->Status(), QV_PROC_NO_MEMORY);
      EXPECT_NE(qv::TakeFailure(), nullptr);
      EXPECT_EQ(count, 1) << "the row the structure pass counted is still taken";
      EXPECT_EQ(model.Equations().expressions.size(), 1u);
      p->Release();
    }
    EXPECT_EQ(qv::LiveBlocks(), live_);
  }
}

}  // namespace
