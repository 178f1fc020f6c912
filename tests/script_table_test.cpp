// The vessel model's script table: the plain script "Empty", the reference to the base library's
// definition file and the enciphered definitions, read back through the model's Script.
#include <string>

#include "library_fixture.h"
#include "qormexp/script.h"

namespace {

// Script takes names as UTF-16 code units through a raw pointer. The string returned here owns
// them, so a caller keeps it in a named local for as long as that pointer is in use.
std::u16string Wide(const char* s) { return qv::Widen(s); }

class ScriptTableTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    model_ = Create("Tarvo3");
    // A fatal failure here skips the test body but still runs TearDown, which is why the release
    // there checks for null.
    ASSERT_NE(model_, nullptr);
  }
  void TearDown() override {
    // The model goes before the base fixture is torn down, the reverse of SetUp, so it lives
    // wholly within the library fixture.
    if (model_) model_->Release();
    LibraryTest::TearDown();
  }
  // The script's text as narrow characters; "<null>" when the lookup gives nothing.
  std::string Text(const char* name, int flag = 0) {
    const std::u16string w = Wide(name);
    const unsigned short* s = model_->Script(reinterpret_cast<const unsigned short*>(w.c_str()), flag);
    // Building a std::string from a null pointer is undefined, so a failed lookup becomes a marker
    // that also differs from an empty script.
    return s ? qv::Narrow(s) : "<null>";
  }
  QV_ModelType* model_ = nullptr;
};

TEST_F(ScriptTableTest, EmptyCarriesEveryStepAndMessage) {
  const std::string text = Text("Empty");
  EXPECT_EQ(text.substr(0, 1), "\n");  // the first row is a single line feed
  for (const char* line :
       {"' Script Empty - empties a dynamic Tarvo3 and fills with Nitrogen or Air", "Option Explicit",
        "Running empty Tarvo3 script for block ",
        "Error - Nitrogen or Air is not defined as a component in the simulation",
        "        Please add Nitrogen or Air to the componentlist used for this Tarvo3",
        "\"Empty Tarvo3 script error\"", "Error - Tarvo3 is instantaneous",
        "        Please change your Corvane simulation to specify either a vertical or horizontal vessel and re-export",
        "Setting Tarvo3 contents to ", "R = 0.0831447", "Rho = P / R / (T + 273.15)",
        "Setting initial output to 0 for level controller ",
        "Setting initial output to 0 for liquid 2 level controller ", "\"Initialization\"",
        "Empty Tarvo3 script completed", "\"NITROGEN\"", "\"N2\"", "\"AIR\"", "L1FACTOR.Value = 0.999",
        "MWL2.Value = 28.013"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(Text("empty"), text);  // names ignore case
}

TEST_F(ScriptTableTest, ReferenceAndUnknownNames) {
  // For this entry the script's text is just the file's name, not the file's contents.
  EXPECT_EQ(Text("Kelmoda.qorml"), "Kelmoda.qorml");
  EXPECT_EQ(Text("NoSuchScript"), "<null>");
  // The name exists, so the null comes from the flag alone; the other lookups here pass 0 for
  // readable text and 1 for the stored form.
  EXPECT_EQ(Text("Empty", 7), "<null>");
}

TEST_F(ScriptTableTest, EveryDefinitionDeciphersBackToItsText) {
  struct Kind {
    const char* entry;
    const char* head;
  };
  for (const Kind& k : {Kind{"temperature", "TYPE temperature QV_TEMPERATURE variable\n  VALUE 25.0\n  LOWER -246.0"}, Kind{"YesNo", "TYPE YesNo"},
                        Kind{"pVtvol", "PROCEDURE pVtvol QVProc_PVTVOL\n  LIBRARY \"Quillet\" ENTRY \"KX77QB_pvtvol\" VERSION 1 MODE 0\n  COMPONENTLIST\n  DERIVATIVES\n  INPUT 1 real WRITEBACK\n"}, Kind{"pTarvo3kc_par", "PROCEDURE pTarvo3kc_par"},
                        Kind{"MaterialPortRPRev", "PORT MaterialPortRPRev \"Port MATERIALPORTRPREV\\tV12\"\n  MEMBER F variable QV_FLOW_MOL"},
                        Kind{"HeatPort", "PORT HeatPort \"Port HEATPORT\\tV12\"\n  MEMBER Q variable QV_ENTHFLOW \"Heat flow rate\"\nEND"},
                        Kind{"Tarvo3", "MODEL Tarvo3 \"Model TARVO3\\tV12\""},
                        Kind{"InletMixer", "MODEL InletMixer \"Model INLETMIXER\\tV12\""},
                        Kind{"Props_tarvo3", "MODEL Props_tarvo3"}, Kind{"FireCalcs", "MODEL FireCalcs"}}) {
    SCOPED_TRACE(k.entry);
    const std::string text = Text(k.entry);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind(k.head, 0), 0u) << text.substr(0, 80);
    // A failed lookup gives the six characters of "<null>", so the subtraction does not wrap and
    // the comparison fails on "ull>".
    EXPECT_EQ(text.substr(text.size() - 4), "END\n");
    const std::string stored = Text(k.entry, 1);
    // "<null>" cannot pass as stored text: its length leaves 2 when divided by 4, and "<" is
    // outside the alphabet below.
    EXPECT_EQ(stored.size() % 4, 0u);
    EXPECT_EQ(stored.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_NE(stored, text);
  }
}

TEST_F(ScriptTableTest, OtherModelsKeepTheFrameworksScript) {
  for (const char* model : {"INLETMIXER", "PROPS_TARVO3", "FIRECALCS"}) {
    QV_ModelType* m = Create(model);
    const std::u16string name = Wide("Empty");
    // A mismatch must not leave the loop early, because this model is released here and not by
    // TearDown.
    EXPECT_EQ(m->Script(reinterpret_cast<const unsigned short*>(name.c_str()), 0), nullptr) << model;
    m->Release();
  }
}

TEST(ScriptCipherTest, RoundTripsAndRejectsMalformedText) {
  // Lengths 0 to 3 cover each remainder by 3, which decides the padding when four characters carry
  // three bytes.
  for (const std::string& text : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                 std::string("MODEL X\n  MEMBER T variable QV_TEMPERATURE \"T\"\nEND\n")}) {
    // The seeds include both ends of the 32-bit range, and the same one must serve both
    // directions.
    for (unsigned seed : {0u, 1u, 0xFFFFFFFFu}) {
      std::string back;
      ASSERT_TRUE(qv::DecipherDefinition(qv::EncipherDefinition(text, seed), seed, back));
      EXPECT_EQ(back, text);
    }
  }
  std::string out;
  EXPECT_FALSE(qv::DecipherDefinition("abc", 1, out));   // not a multiple of 4
  // Four characters satisfy the length rule, so only the "!" can cause the refusal.
  EXPECT_FALSE(qv::DecipherDefinition("ab!d", 1, out));  // outside the alphabet
}

}  // namespace
