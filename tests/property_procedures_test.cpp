// The thirty property procedure classes of the loaded library: each class's catalog record against
// the class table below (written in the evaluation notation, independently of the library's own
// rows), each class bound with arguments of its own shapes and read back (layout, counts, output
// numbering), the largest signature as the property-flash submodel binds it, and `qvhost procedures`.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "host/commands.h"
#include "procedure_fixture.h"

namespace {

// One row of the class table. The two parameterised tests read it in different ways: one compares
// it with the library's catalog record, the other turns its signature into bound arguments and
// works out the layout and counts they should give. A change to a row therefore changes the
// expectations of both.
struct PropertyClass {
  const char* className;
  const char* library;
  const char* entry;
  int nin;
  int nout;
  // Counts the array arguments, inputs and outputs together, since each array brings one extent:
  // "r r r[] r[] / r[]" has 3. It must not exceed the arrays in the signature, because the binding
  // test indexes its own list of extents up to this number.
  int ndim;
  int ver;
  const char* arguments;   // inputs / outputs: r real, i integer, s string, [] a one-dimensional array
  // In these rows a scalar integer or scalar string is never written back, while a string array
  // is. Real inputs can be left out too, such as input 4 of QVProc_PYKX, so the flags cannot be
  // derived from the types and have to be stated.
  const char* writeBack;   // inputs written back, numbered from 1: "all" or ranges "1-3, 6"
  bool componentList;      // the constructor takes the model's component list
  bool derivatives;        // the class's own ReturnsDerivatives, CreateDerivatives, NegateDerivatives
  // Searched letter by letter, so the spaces are only for reading and "-" matches none of the
  // hooks. The derivative hooks are not listed here; they follow from the flag above.
  const char* otherHooks;  // "-", or P PresetOutputs, W PostsetInputs, R Precall and Postcall
  int mode;                // the constructor's second argument
};

// Each row becomes one instance of both parameterised tests. A row added here also needs the total
// in CatalogHoldsTheThirtyPropertyClassesOnceEach raised.
const PropertyClass kPropertyClasses[] = {
    {"QVProc_PDENS_MASS_LIQL", "Zelvorm", "KX77QB_pdens_mass_liql", 3, 1, 0, 1, "r r i / r", "1-2", false, true, "-", 0},
    {"QVProc_PDENS_MOL_LIQ", "vandrix", "KX77QB_pdens_mol_liq", 3, 1, 1, 2, "r r r[] / r", "all", true, true, "-", 0},
    {"QVProc_PDENS_MOL_LIQP", "vandrix", "KX77QB_pdens_mol_liqp", 6, 1, 2, 2, "r r r[] r r[] r / r", "all", true,
     false, "-", 0},
    {"QVProc_PDENS_MOL_VAP", "vandrix", "KX77QB_pdens_mol_vap", 3, 1, 1, 2, "r r r[] / r", "all", true, true, "-", 0},
    {"QVProc_PDENS_MOL_VAPL", "Zelvorm", "KX77QB_pdens_mol_vapl", 3, 1, 0, 1, "r r r / r", "all", false, true, "-", 0},
    {"QVProc_PENTH_MOL_LIQ", "vandrix", "KX77QB_penth_mol_liq", 3, 1, 1, 2, "r r r[] / r", "all", true, true, "-", 0},
    {"QVProc_PENTH_MOL_LIQL", "Zelvorm", "KX77QB_penth_mol_liql", 4, 1, 1, 1, "r r[] r i / r", "1-3", false, true,
     "-", 0},
    {"QVProc_PENTH_MOL_LIQP", "vandrix", "KX77QB_penth_mol_liqp", 6, 1, 2, 2, "r r r[] r r[] r / r", "all", true,
     false, "-", 0},
    {"QVProc_PENTH_MOL_VAP", "vandrix", "KX77QB_penth_mol_vap", 3, 1, 1, 2, "r r r[] / r", "all", true, true, "-", 0},
    {"QVProc_PENTH_MOL_VAPL", "Zelvorm", "KX77QB_penth_mol_vapl", 4, 1, 1, 1, "r r r[] r / r", "all", false, true,
     "-", 0},
    {"QVProc_PKVALUES", "vandrix", "KX77QB_pkvalues", 4, 1, 3, 2, "r r r[] r[] / r[]", "all", true, true, "-", 0},
    {"QVProc_PKVALUESL", "Zelvorm", "KX77QB_pkvaluesl", 4, 1, 1, 1, "r r r i / r[]", "1-3", false, true, "-", 0},
    {"QVProc_PKVALUESP_MOL", "vandrix", "KX77QB_pkvaluesp_mol", 7, 1, 4, 2, "r r r[] r r[] r r[] / r[]", "all", true,
     false, "-", 0},
    {"QVProc_PMOLWEIGHT", "vandrix", "KX77QB_pmolweight", 1, 1, 1, 2, "r[] / r", "all", true, false, "-", 0},
    {"QVProc_PMOLWEIGHTL", "Zelvorm", "KX77QB_pmolweightl", 2, 1, 1, 1, "r[] r / r", "all", false, true, "-", 0},
    {"QVProc_PPHASEFAC", "Quillet", "KX77QB_pphasefac", 2, 1, 0, 1, "r r / r", "all", false, true, "-", 20},
    {"QVProc_PTARVO3KC", "vandrix", "KX77QB_ptarvo3kc", 6, 8, 5, 2, "r r r[] s s s[] / r[] r[] r[] r r r r r",
     "1-3, 6", true, false, "P", 100},
    {"QVProc_PTARVO3KC_PAR", "Zelvorm", "KX77QB_ptarvo3kc_par", 23, 3, 6, 1,
     "r r r[] r[] r[] r r r[] r[] r r r r r r r r r r r i s s[] / r r r", "1-20, 23", true, false, "P W R", 25},
    {"QVProc_PTARVO3PHKC", "vandrix", "KX77QB_ptarvo3phkc", 6, 9, 5, 2, "r r r[] s s s[] / r r r[] r[] r[] r r r r",
     "1-3, 6", true, false, "P", 100},
    {"QVProc_PTARVO3PHP", "vandrix", "KX77QB_ptarvo3php", 6, 9, 5, 2, "r r r[] r r[] r / r r r[] r[] r[] r r r r",
     "all", true, false, "-", 100},
    {"QVProc_PTARVO3PVKC", "vandrix", "KX77QB_ptarvo3pvkc", 6, 8, 5, 2, "r r r[] s s s[] / r r[] r[] r[] r r r r",
     "1-3, 6", true, false, "P", 100},
    {"QVProc_PTARVO3PVP", "vandrix", "KX77QB_ptarvo3pvp", 6, 8, 5, 2, "r r r[] r r[] r / r r[] r[] r[] r r r r", "all",
     true, false, "-", 100},
    {"QVProc_PTARVO3P_MOL", "vandrix", "KX77QB_ptarvo3p_mol", 6, 8, 5, 2, "r r r[] r r[] r / r[] r[] r[] r r r r r",
     "all", true, false, "-", 100},
    {"QVProc_PTARVO3TVKC", "vandrix", "KX77QB_ptarvo3tvkc", 6, 8, 5, 2, "r r r[] s s s[] / r r[] r[] r[] r r r r",
     "1-3, 6", true, false, "P", 100},
    {"QVProc_PTARVO3TVP", "vandrix", "KX77QB_ptarvo3tvp", 6, 8, 5, 2, "r r r[] r r[] r / r r[] r[] r[] r r r r", "all",
     true, false, "-", 100},
    {"QVProc_PYKX", "Zelvorm", "KX77QB_pykx", 7, 1, 4, 1, "r[] r[] r[] r r r s / r[]", "1-3, 5-6", true, true, "-", 0},
    {"QVProc_PYKXL", "Zelvorm", "KX77QB_pykxl", 9, 1, 0, 1, "r r r r r r s r i / r", "1-3, 5-6", true, true, "-", 0},
    {"QVProc_PYKXP", "vandrix", "KX77QB_pykxp", 10, 1, 5, 1, "r[] r[] r[] r r r r r[] r s / r[]", "1-3, 5-9", true,
     false, "-", 0},
    {"QVProc_PYKX_MURPHREE", "Zelvorm", "KX77QB_pykx_murphree", 8, 1, 5, 1, "r[] r[] r[] r r[] r r s / r[]",
     "1-3, 5-7", true, true, "-", 0},
    {"QVProc_PYKX_MURPHREEL", "Zelvorm", "KX77QB_pykx_murphreel", 10, 1, 0, 1, "r r r r r r r s r i / r", "1-3, 5-7",
     true, true, "-", 0},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PropertyClass. Without it a failing test would show the parameter as raw bytes instead of the
// class name.
void PrintTo(const PropertyClass& c, std::ostream* os) { *os << c.className; }

// One argument of a class-table signature.
struct Argument {
  char type;  // 'r', 'i' or 's'
  bool array;
  // The type number as the catalog's argTypes holds it: 4 for a real, 2 for an integer, and 5 for
  // whatever else the letter is, which in this table means a string.
  int code() const { return type == 'r' ? 4 : type == 'i' ? 2 : 5; }
};

// The arguments of a signature, inputs then outputs; `inputs` gets the number before the slash.
std::vector<Argument> Arguments(const char* signature, int& inputs) {
  std::vector<Argument> out;
  // Stays -1 when the signature has no slash, so the comparison with nin in the catalog test fails
  // instead of taking every argument for an input.
  inputs = -1;
  std::istringstream in(signature);
  std::string token;
  while (in >> token) {
    if (token == "/") {
      // The arguments read so far are the inputs: "r r r[] / r" reaches the slash with three
      // stored. The slash itself adds no argument.
      inputs = static_cast<int>(out.size());
      continue;
    }
    // The first letter is the type, and only a three-character token ending in "[]" is an array,
    // so "r[]" gives a real array and "r" a real scalar. Tokens must be separated by blanks.
    out.push_back({token[0], token.size() == 3 && token.compare(1, 2, "[]") == 0});
  }
  return out;
}

// The write-back flags of `nin` inputs from "all" or ranges numbered from 1.
std::vector<int> WriteBackFlags(const char* text, int nin) {
  // "all" fills the vector with ones and is finished on the next line; otherwise the flags start
  // at zero and the ranges switch on the ones they name.
  std::vector<int> flags(nin, std::strcmp(text, "all") == 0 ? 1 : 0);
  if (std::strcmp(text, "all") == 0) return flags;
  std::string ranges(text);
  // With the commas turned into blanks the stream splits the list by itself: "1-3, 6" gives "1-3"
  // and "6".
  for (char& c : ranges)
    if (c == ',') c = ' ';
  std::istringstream in(ranges);
  std::string range;
  while (in >> range) {
    const std::size_t dash = range.find('-');
    // Without a dash the position is npos, so substr takes the whole token and a single number
    // becomes a range of one: "6" runs from 6 to 6.
    const int first = std::stoi(range.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(range.substr(dash + 1));
    // The text counts from 1 and the vector from 0. With nin 6, "1-3, 6" gives 1 1 1 0 0 1. A
    // number outside 1 to nin makes at() throw, so a mistyped row fails its test instead of
    // writing past the vector.
    for (int i = first; i <= last; ++i) flags.at(i - 1) = 1;
  }
  return flags;
}

// Keeps the helpers and the leak check values of ProcedureTest and adds the table row as
// parameter. The tests that need no row use ProcedureTest directly.
class PropertyClassTest : public ProcedureTest, public ::testing::WithParamInterface<PropertyClass> {};

TEST_P(PropertyClassTest, CatalogRecordIsTheClassTable) {
  const PropertyClass& c = GetParam();
  const QV_ProcedureClassInfo* info = Find(c.className);
  ASSERT_NE(info, nullptr);
  // The comparison is case-sensitive, and it matters: the catalog has both "Quillet" and "quillet"
  // as library names, for different classes.
  EXPECT_STREQ(info->library, c.library) << "the framework finds the library by this exact name";
  EXPECT_STREQ(info->entry, c.entry);
  EXPECT_EQ(info->nin, c.nin);
  EXPECT_EQ(info->nout, c.nout);
  EXPECT_EQ(info->ndim, c.ndim);
  EXPECT_EQ(info->ver, c.ver);
  EXPECT_EQ(info->mode, c.mode);
  EXPECT_EQ(info->componentList, c.componentList);
  EXPECT_EQ(info->derivatives, c.derivatives);

  int inputs = 0;
  const std::vector<Argument> args = Arguments(c.arguments, inputs);
  // The two counts are asserted, not just expected, because the loops below index the catalog's
  // argument arrays and the parsed signature with them.
  ASSERT_EQ(inputs, c.nin);
  ASSERT_EQ(static_cast<int>(args.size()), c.nin + c.nout);
  for (std::size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE("argument " + std::to_string(i));
    EXPECT_EQ(info->argTypes[i], args[i].code());
    EXPECT_EQ(info->argRanks[i], args[i].array ? 1 : 0);
  }
  const std::vector<int> flags = WriteBackFlags(c.writeBack, c.nin);
  for (int i = 0; i < c.nin; ++i) EXPECT_EQ(info->argWriteBack[i], flags[i]) << "input " << i;

  // Each letter is checked for absence as well as presence. QVProc_PTARVO3KC_PAR must show P, W
  // and R but no D, and QVProc_PYKX must show D alone.
  for (char hook : {'D', 'P', 'W', 'R'}) {
    const bool expected = hook == 'D' ? c.derivatives : std::strchr(c.otherHooks, hook) != nullptr;
    EXPECT_EQ(std::strchr(info->hooks, hook) != nullptr, expected) << "hook " << hook;
  }
}

// Binds the class as its signature says, each array with its own extent (2, 3, 4 ... in argument
// order), reals to free variables, strings to string parameters and integers to constants, and
// reads back what the two passes laid out and counted.
TEST_P(PropertyClassTest, BindsArgumentsOfItsShapes) {
  const PropertyClass& c = GetParam();
  int nin = 0;
  const std::vector<Argument> args = Arguments(c.arguments, nin);

  // The loop below builds the recipe for the Binder and, beside it, every number the bound object
  // should report. For "r r r[] r[] / r[]" the extents are 2, 3 and 4, the arguments start at
  // words 0, 1, 2, 4 and 7, the block has 11 words, the outputs begin at word 7 and at extent 2,
  // and the single output gives 4 equations.
  std::string recipe;
  std::vector<long long> starts, extents;
  long long words = 0, firstOutputWord = 0;
  long long inputVars = 0, constants = 0, freeInputs = 0, outputValues = 0;
  int firstOutputDim = 0;
  std::vector<std::string> suffixes;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Argument& a = args[i];
    const bool input = static_cast<int>(i) < nin;
    const std::string name = "A" + std::to_string(i);
    // The number of arrays seen so far sets the size, so no two arrays of a class are equally long
    // and a swapped or repeated extent shows up in the layout checks.
    const long long elements = a.array ? static_cast<long long>(extents.size()) + 2 : 1;
    // Has to run before this argument adds its own extent and words, since both values mean the
    // position where the first output begins.
    if (i == static_cast<std::size_t>(nin)) {
      firstOutputWord = words;
      firstOutputDim = static_cast<int>(extents.size());
    }
    if (a.array) {
      extents.push_back(elements);
      recipe += std::string(a.type == 's' ? "S " : "a ") + name + ":" + std::to_string(elements) + " ";
    } else {
      // An integer is bound to its own argument position as its value; strings and reals are bound
      // by name.
      recipe += a.type == 'i' ? "i " + std::to_string(i) + " " : (a.type == 's' ? "s " : "v ") + name + " ";
    }
    starts.push_back(words);
    // A string element takes five words of the block, a real or an integer one. An array of two
    // strings therefore moves the next argument on by ten words.
    words += elements * (a.type == 's' ? 5 : 1);
    if (!input) {
      outputValues += elements;
      // The expected equation suffix numbers the outputs from 1 and, for an array, its elements
      // too: the second element of the first output is "[1_2]", a scalar first output "[1]".
      for (long long l = 1; l <= elements; ++l)
        suffixes.push_back("[" + std::to_string(i - nin + 1) + (a.array ? "_" + std::to_string(l) : "") + "]");
    } else if (a.type == 'i') {
      // A constant fills a word and counts as an input value, but it is not an input variable. A
      // string is a variable but not a free one, so only real elements add to the free inputs.
      ++constants;
    } else {
      inputVars += elements;
      if (a.type == 'r') freeInputs += elements;
    }
  }

  {
    // The inner block ends the life of the model and the binder before the live block count is
    // compared at the end of the test.
    TestModel model;
    Binder binder(model, {recipe.c_str()});

    // This object gets a single counting pass and is released again; the one bound for the layout
    // checks is made separately.
    QV_ProcedureType* counter = Make(c.className, true);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Mode(), c.mode);
    binder.Pass(*counter->Extensions());
    // Starts at 2 so that the check can tell adding to the counter from overwriting it.
    int count = 2;
    // The return value counts the incidences: each output element is one equation, holding that
    // output and every free input element. With 4 output elements and 7 free inputs that is 4 * 8
    // = 32.
    EXPECT_EQ(counter->Extensions()->CountEquations(&model, 6, &count), outputValues * (freeInputs + 1));
    EXPECT_EQ(count, 2 + outputValues);
    EXPECT_FALSE(static_cast<QV_ProcedureType_F*>(counter)->HandlesDerivatives()) << "no sizing pass ended";
    EXPECT_EQ(counter->Release(), 0);

    QV_ProcedureType* p = Bound(c.className, binder);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Status(), QV_PROC_OK) << recipe;
    EXPECT_EQ(static_cast<QV_ProcedureType_F*>(p)->HandlesDerivatives(), c.derivatives)
        << "the end of the sizing pass asks for the routine's derivatives in the classes that take them";
    EXPECT_EQ(p->Mode(), c.mode);
    EXPECT_STREQ(p->RoutineName(), c.entry);
    EXPECT_STREQ(p->LibraryName(), c.library);
    EXPECT_EQ(p->ComponentListName(), c.componentList ? &components_ : nullptr);

    const QV_ProcedureLayout l = p->Layout();
    ASSERT_EQ(l.arguments, c.nin + c.nout);
    EXPECT_EQ(l.inputs, c.nin);
    for (std::size_t i = 0; i < starts.size(); ++i) {
      // The running word count starts at 0 and the layout's offsets at 1, hence the added one.
      EXPECT_EQ(l.offsets[i], starts[i] + 1) << "argument " << i << " (Fortran base index 1)";
      EXPECT_EQ(l.isVariable[i], args[i].type != 'i') << "argument " << i;
    }
    ASSERT_EQ(l.dimCount, c.ndim);
    for (int d = 0; d < c.ndim; ++d) EXPECT_EQ(l.dims[d], extents[d]) << "extent " << d;
    EXPECT_EQ(l.firstOutputDim, firstOutputDim);
    EXPECT_EQ(l.words, words);
    EXPECT_EQ(p->FirstOutputWord(), firstOutputWord);
    EXPECT_EQ(p->BlockWords(), words);
    EXPECT_EQ(p->m_nInputVars, inputVars);
    EXPECT_EQ(p->m_nInputValues, inputVars + constants);
    EXPECT_EQ(p->m_nOutputValues, outputValues);
    EXPECT_EQ(p->m_nFreeInputs, freeInputs);

    long long* rows = nullptr;
    long long* columns = nullptr;
    count = 0;
    // The counter is reset first, so the count afterwards is the number of rows this call added,
    // one for each output element.
    p->Extensions()->AddToModel(6, 1, rows, columns, &count, &model, "E", 0);
    ASSERT_EQ(count, outputValues);
    for (long long r = 0; r < outputValues; ++r) {
      const QV_ProcedureEquationType* e = EquationAt(model, static_cast<std::size_t>(r));
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Suffix(), suffixes[r]) << "row " << r;
      EXPECT_EQ(static_cast<long long>(model.Equations().expressions[r].incidences.size()), freeInputs + 1)
          << "row " << r << ": its output and every free input element";
    }
    p->Release();
    EXPECT_EQ(qv::TakeFailure(), nullptr);
  }
  // Compared once the objects are released and the model is gone, so a block still held by any of
  // them shows as a difference.
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

INSTANTIATE_TEST_SUITE_P(PropertyClasses, PropertyClassTest, ::testing::ValuesIn(kPropertyClasses),
                         [](const ::testing::TestParamInfo<PropertyClass>& i) {
                           // Cuts the seven characters of "QVProc_", so the instance for
                           // QVProc_PYKX is named PYKX. GoogleTest requires these names to be
                           // unique.
                           return std::string(i.param.className).substr(7);
                         });

// The two checks work together: the total catches a class added to the catalog without a row here,
// and counting the matches, instead of stopping at the first, catches one registered twice.
TEST_F(ProcedureTest, CatalogHoldsTheThirtyPropertyClassesOnceEach) {
  EXPECT_EQ(classes_.size(), 41u) << "eleven equipment and thirty property classes";
  for (const PropertyClass& c : kPropertyClasses) {
    int found = 0;
    for (const QV_ProcedureClassInfo& info : classes_) found += std::strcmp(info.className, c.className) == 0;
    EXPECT_EQ(found, 1) << c.className;
  }
}

// Records the inputs of a bound call as text: variables by path, constants by value, arrays in
// brackets.
class InputText : public QV_ProcedureInputSink {
 public:
  void Variable(const QV_VarParam& v) override { Add(v.Path()); }
  void Integer(long long v) override { Add("int " + std::to_string(v)); }
  void Real(double v) override { Add("real " + std::to_string(v)); }
  // The quotes tell a string constant from a variable, whose bare path is written.
  void String(const char* v) override { Add(std::string("\"") + v + "\""); }
  void BeginArray() override { text_ += text_.empty() ? "[" : " ["; }
  void EndArray() override { text_ += "]"; }
  const std::string& text() const { return text_; }

 private:
  void Add(const std::string& s) {
    // Puts a blank between items but none at the start or just after an opening bracket, so an
    // array reads "[X1(1) X1(2)]".
    if (!text_.empty() && text_.back() != '[') text_ += " ";
    text_ += s;
  }
  std::string text_;
};

// The largest signature, bound as the property-flash submodel binds it: 23 inputs with five arrays
// over the components, the damping integer at input 20 and the key components "0" + KEYCOMPS as a
// string array; three outputs.
TEST_F(ProcedureTest, LargestSignatureBindsAsTheFlashSubmodelBindsIt) {
  // Only the value of the integer differs between the two rounds; the layout, counts and rows
  // expected are the same.
  for (int damping : {0, 1}) {
    SCOPED_TRACE("damping " + std::to_string(damping));
    TestModel model;
    const std::string recipe = "v T v P a X1 a X2 a Y v LF1 v LF2 a K1 a K2 v HL1 v HL2 v HV v RHOML1 v RHOML2 "
                               "v RHOL1 v RHOL2 v RHOV v MWL1 v MWL2 v MWV i " +
                               std::to_string(damping) + " s LIQIDMETHOD S KEYCOMPSA:2 v DSID v LOCK1 v LOCK2";
    // The 3 is the extent of the arrays whose recipe entry gives none; KEYCOMPSA states its own,
    // 2.
    Binder binder(model, {recipe.c_str(), 3});

    QV_ProcedureType* counter = Make("QVProc_PTARVO3KC_PAR", true);
    ASSERT_NE(counter, nullptr);
    binder.Pass(*counter->Extensions());
    int count = 0;
    // The 30 are T and P, five arrays of three, LF1 and LF2, and the eleven scalars from HL1 to
    // MWV. With the output itself each of the three rows has 31 incidences.
    EXPECT_EQ(counter->Extensions()->CountEquations(&model, 6, &count), 3 * 31) << "30 free inputs";
    EXPECT_EQ(count, 3);
    counter->Release();

    QV_ProcedureType* p = Bound("QVProc_PTARVO3KC_PAR", binder);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Status(), QV_PROC_OK);
    EXPECT_EQ(p->Mode(), 25);
    EXPECT_EQ(p->ComponentListName(), &components_);
    const QV_ProcedureLayout l = p->Layout();
    // T P X1(3) X2(3) Y(3) LF1 LF2 K1(3) K2(3) eleven scalars, the integer, a 5-word string and
    // two 5-word strings: the inputs end at word 46, the outputs take one word each.
    const long long starts[] = {0,  1,  2,  5,  8,  11, 12, 13, 16, 19, 20, 21, 22,
                                23, 24, 25, 26, 27, 28, 29, 30, 31, 36, 46, 47, 48};
    ASSERT_EQ(l.arguments, 26);
    for (int i = 0; i < 26; ++i) EXPECT_EQ(l.offsets[i] - 1, starts[i]) << "argument " << i;
    EXPECT_FALSE(l.isVariable[20]) << "the damping integer is a constant";
    EXPECT_TRUE(l.isVariable[21]);
    ASSERT_EQ(l.dimCount, 6);
    const long long extents[] = {3, 3, 3, 3, 3, 2};
    for (int d = 0; d < 6; ++d) EXPECT_EQ(l.dims[d], extents[d]) << "extent " << d;
    EXPECT_EQ(l.firstOutputDim, 6) << "no output is an array";
    EXPECT_EQ(p->FirstOutputWord(), 46);
    EXPECT_EQ(p->BlockWords(), 49);
    EXPECT_EQ(p->m_nInputVars, 33) << "30 real elements, LIQIDMETHOD and two key components";
    // One more than the variables: the damping integer is an input value without being a variable.
    EXPECT_EQ(p->m_nInputValues, 34);
    EXPECT_EQ(p->m_nFreeInputs, 30);
    EXPECT_EQ(p->m_nOutputValues, 3);

    InputText inputs;
    p->DescribeInputs(inputs);
    EXPECT_EQ(inputs.text(), "T P [X1(1) X1(2) X1(3)] [X2(1) X2(2) X2(3)] [Y(1) Y(2) Y(3)] LF1 LF2 "
                             "[K1(1) K1(2) K1(3)] [K2(1) K2(2) K2(3)] HL1 HL2 HV RHOML1 RHOML2 RHOL1 RHOL2 RHOV "
                             "MWL1 MWL2 MWV int " + std::to_string(damping) +
                                 " LIQIDMETHOD [KEYCOMPSA(1) KEYCOMPSA(2)]");

    long long* rows = nullptr;
    long long* columns = nullptr;
    count = 0;
    p->Extensions()->AddToModel(6, 14, rows, columns, &count, &model, "Loc_tarvo3_par", 1);
    ASSERT_EQ(count, 3);
    const char* const outputs[] = {"DSID", "LOCK1", "LOCK2"};
    for (int r = 0; r < 3; ++r) {
      const QV_ProcedureEquationType* e = EquationAt(model, r);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->Suffix(), "[" + std::to_string(r + 1) + "]");
      const qv::ExpressionRow& row = model.Equations().expressions[r];
      EXPECT_EQ(row.name, "Loc_tarvo3_par");
      ASSERT_EQ(row.incidences.size(), 31u);
      // The output comes first in a row and the free inputs follow in argument order, so T is at 1
      // and MWV, the thirtieth, at 30.
      EXPECT_EQ(row.incidences[0]->Path(), outputs[r]);
      EXPECT_EQ(row.incidences[1]->Path(), "T");
      EXPECT_EQ(row.incidences[30]->Path(), "MWV") << "the last free input; strings are not free";
    }
    p->Release();
    EXPECT_EQ(qv::TakeFailure(), nullptr);
  }
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

// The two scalar equilibrium classes carry the component list without any array argument: the
// submodel builds one object per component, binds that component's elements and its name as a
// string constant, and gets one equation from each.
TEST_F(ProcedureTest, ScalarEquilibriumClassesTakeOneComponentPerObject) {
  struct ScalarCase {
    const char* className;
    bool murphree;  // the feed vapour YIN(j) follows LOCK1
    // The expected residual text, with J standing for the component name until the loop below
    // replaces it.
    const char* text;
  };
  const ScalarCase cases[] = {
      {"QVProc_PYKXL", false,
       "RESID(J) - KX77QB_pykxl[1](Y(J), X1(J), EFF1(J), LOCK1, T, P, \"J\", DSID, 1)"},
      {"QVProc_PYKX_MURPHREEL", true,
       "RESID(J) - KX77QB_pykx_murphreel[1](Y(J), X1(J), EFF1(J), LOCK1, YIN(J), T, P, \"J\", DSID, 1)"},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(c.className);
    TestModel model;
    QV_REALVARIABLE& lock = model.Var("LOCK1");
    QV_REALVARIABLE& t = model.Var("T");
    QV_REALVARIABLE& p = model.Var("P");
    QV_REALVARIABLE& dsid = model.Var("DSID");
    QV_StrSetValue components;
    for (const char* name : {"WATER", "TOLUENE", "NITROGEN"}) components.AddElement(name);
    QV_StringSetIter it(components);
    int count = 0;
    while (it.Next()) {
      const std::string j = it.String();
      QV_REALVARIABLE& y = model.Var("Y(" + j + ")");
      QV_REALVARIABLE& x = model.Var("X1(" + j + ")");
      QV_REALVARIABLE& eff = model.Var("EFF1(" + j + ")");
      QV_REALVARIABLE& yin = model.Var("YIN(" + j + ")");
      QV_REALVARIABLE& resid = model.Var("RESID(" + j + ")");
      // The calls must follow the class's signature, inputs first and the output last, because
      // position alone says which argument a value belongs to. The set iterator is bound as it
      // stands, so the string is the name of the component of this round.
      auto bind = [&](QV_DynamicProcExtensions& b) {
        b.BindVariable(y);
        b.BindVariable(x);
        b.BindVariable(eff);
        b.BindVariable(lock);
        if (c.murphree) b.BindVariable(yin);
        b.BindVariable(t);
        b.BindVariable(p);
        b.BindSetString(it);
        b.BindVariable(dsid);
        b.BindConstInteger(1);
        b.BindVariable(resid);
      };
      QV_ProcedureType* proc = Make(c.className);
      ASSERT_NE(proc, nullptr);
      EXPECT_EQ(proc->ComponentListName(), &components_);
      // The same bindings are given twice, each round closed by EndArguments, as the object needs
      // a sizing pass before the one that fills it. The lambda keeps the two rounds identical.
      for (int pass = 0; pass < 2; ++pass) {
        bind(*proc->Extensions());
        proc->Extensions()->EndArguments();
      }
      ASSERT_EQ(proc->Status(), QV_PROC_OK);
      EXPECT_EQ(proc->Layout().dimCount, 0);
      const int reals = c.murphree ? 8 : 7;  // the real inputs, DSID among them
      // The real inputs take one word each, the name five and the integer one: 7 + 5 + 1 = 13, or
      // 14 with YIN.
      EXPECT_EQ(proc->FirstOutputWord(), reals + 5 + 1) << "the name takes a 40-character field";
      long long* rows = nullptr;
      long long* columns = nullptr;
      // The counter runs on over the components, so its value before the call is also the index of
      // the row this object adds.
      const int before = count;
      proc->Extensions()->AddToModel(6, 47, rows, columns, &count, &model, "Loc_Equilibrium1a", 0);
      ASSERT_EQ(count, before + 1);
      const QV_ProcedureEquationType* e = EquationAt(model, before);
      ASSERT_NE(e, nullptr);
      std::string expected = c.text;
      // Each search starts again from the beginning, so a component name must not contain a
      // capital J or the loop would not end. For WATER the text begins "RESID(WATER) - " and the
      // quoted "J" becomes "WATER".
      for (std::size_t at; (at = expected.find('J')) != std::string::npos;) expected.replace(at, 1, j);
      EXPECT_EQ(qv::ProcedureResidualText(*e), expected);
      proc->Release();
    }
    EXPECT_EQ(count, 3);
    EXPECT_EQ(qv::TakeFailure(), nullptr);
  }
  EXPECT_EQ(qv::LiveBlocks(), live_);
}

// ---- qvhost procedures ----------------------------------------------------------------------------

TEST_F(ProcedureTest, ProceduresCommandPrintsOneLinePerClass) {
  std::vector<std::string> out;
  std::string error;
  ASSERT_EQ(qvhost::RunCommandLine({"procedures"}, out, error), 0) << error;
  // Asserted first, since the loop below indexes the catalog with the line number; the lines are
  // expected in catalog order.
  ASSERT_EQ(out.size(), classes_.size());
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test. The blank after the name keeps QVProc_PYKX from matching a line for QVProc_PYKXL.
  for (std::size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(out[i].rfind(std::string("procedure ") + classes_[i].className + " ", 0), 0u) << out[i];
  // Whole lines are compared here, so spacing, field order and the case of library names count.
  // QVProc_PLMTD and QVProc_PMOLWEIGHTS are not in the table above, so equipment classes are
  // covered as well.
  const char* const lines[] = {
      "procedure QVProc_PTARVO3KC_PAR library=Zelvorm entry=KX77QB_ptarvo3kc_par nin=23 nout=3 ndim=6 ver=1 "
      "derivatives=no",
      "procedure QVProc_PPHASEFAC library=Quillet entry=KX77QB_pphasefac nin=2 nout=1 ndim=0 ver=1 derivatives=yes",
      "procedure QVProc_PYKXP library=vandrix entry=KX77QB_pykxp nin=10 nout=1 ndim=5 ver=1 derivatives=no",
      "procedure QVProc_PLMTD library=quillet entry=KX77QB_plmtd nin=5 nout=1 ndim=0 ver=1 derivatives=yes",
      "procedure QVProc_PMOLWEIGHTS library=vandrix entry=KX77QB_pmolweights nin=0 nout=1 ndim=1 ver=2 "
      "derivatives=no",
  };
  for (const char* line : lines) {
    int found = 0;
    for (const std::string& o : out) found += o == line;
    EXPECT_EQ(found, 1) << line;
  }
}

// An extra word, even a valid class name, and an option the command does not take both have to
// give exit code 2.
TEST_F(ProcedureTest, ProceduresCommandRejectsBadArguments) {
  std::vector<std::string> out;
  std::string error;
  EXPECT_EQ(qvhost::RunCommandLine({"procedures", "QVProc_PYKX"}, out, error), 2);
  EXPECT_EQ(qvhost::RunCommandLine({"procedures", "--stored"}, out, error), 2);
  // The classes are built into the host: a library to read them from is refused, not ignored.
  EXPECT_EQ(qvhost::RunCommandLine({"procedures", "--library", "/nonexistent/Tarvo3.so"}, out, error), 2);
  // The text comes from the last call, the one with --library, and has to name both the option and
  // the command.
  EXPECT_NE(error.find("option --library does not apply to procedures"), std::string::npos) << error;
  EXPECT_TRUE(out.empty());
}

}  // namespace
