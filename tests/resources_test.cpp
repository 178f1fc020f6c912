// The resources hosts read from the library file: read back from the built library without loading
// it, and checked with readers we did not write (libgsf's gsf for the compound file, xmllint for
// the XML).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/resource_reader.h"
#include "program_path.h"

namespace {

// A word for the shell, whatever it holds (blanks, quotes, dollar signs): in single quotes, each
// single quote of its own written as '\''.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The standard output of a command run by the shell. A command that cannot be started or that
// exits other than with 0 fails the test: a reader that is installed must read the resource.
std::string Shell(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) {
    ADD_FAILURE() << "cannot start: " << command;
    return out;
  }
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;) out.append(buffer, n);
  const int status = pclose(pipe.release());
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

// Whether an executable of that name is on the PATH (OnPath). A reader that is missing fails the test that needs it,
// naming the package that installs it: a check never passes for want of its reader.
bool Installed(const char* tool, const char* package) {
  if (!OnPath(tool).empty()) return true;
  ADD_FAILURE() << tool << " is not on the PATH: install it (Debian: " << package << ")";
  return false;
}

// A file holding the bytes for as long as the object lives.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& bytes)
      : path_(::testing::TempDir() + "qv" + std::to_string(getpid()) + "_" + name) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads the fields of a stream in order.
class Fields {
 public:
  explicit Fields(std::string bytes) : bytes_(std::move(bytes)) {}
  std::int32_t Int() {
    std::int32_t v = 0;
    if (at_ + 4 > bytes_.size()) {
      ADD_FAILURE() << "stream ends at " << at_;
      return 0;
    }
    for (int k = 0; k < 4; ++k) v |= static_cast<std::int32_t>(static_cast<unsigned char>(bytes_[at_ + k]) << (8 * k));
    at_ += 4;
    return v;
  }
  // A counted string: its length counts the NUL that ends it.
  std::string CountedString() {
    const std::int32_t n = Int();
    if (n < 1 || at_ + n > bytes_.size()) {
      ADD_FAILURE() << "bad counted string at " << at_;
      return "";
    }
    std::string s = bytes_.substr(at_, n);
    at_ += n;
    EXPECT_EQ(s.back(), '\0') << "counted string without its NUL";
    s.pop_back();
    return s;
  }
  std::string Bytes(std::size_t n) {
    std::string s = bytes_.substr(at_, n);
    at_ += n;
    return s;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

class ResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    entries_ = new std::vector<qvres::Entry>;
    ASSERT_TRUE(qvhost::ReadResources(qv::LibraryPlace::OfPath(QV_MODEL_LIBRARY), *entries_, error)) << error;
  }
  static void TearDownTestSuite() { delete entries_; }
  const std::string& Resource(const std::string& type, const std::string& name) {
    for (const qvres::Entry& e : *entries_)
      if (e.type == type && e.name == name) return e.data;
    static const std::string none;
    ADD_FAILURE() << "no resource " << type << "/" << name;
    return none;
  }
  // A stream of the model package, read by gsf.
  std::string Stream(const std::string& path) {
    const TempFile file("package.cvm", Resource("CVM", "TARVO3"));
    return Shell("gsf cat " + ShellWord(file.path()) + " " + ShellWord(path));
  }
  static std::vector<qvres::Entry>* entries_;
};
std::vector<qvres::Entry>* ResourcesTest::entries_ = nullptr;

TEST_F(ResourcesTest, FourResourcesInUkEnglish) {
  ASSERT_EQ(entries_->size(), 4u);
  const char* expected[][2] = {{"CONTENT", "XML"}, {"CVM", "TARVO3"}, {"STYLESHEET", "TARVO3"}, {"VERSION", "1"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ((*entries_)[i].type, expected[i][0]);
    EXPECT_EQ((*entries_)[i].name, expected[i][1]);
    EXPECT_EQ((*entries_)[i].language, 2057u);
  }
}

TEST_F(ResourcesTest, ContentIndexEntriesLeadToTheirResources) {
  const std::string index = Resource("CONTENT", "XML");
  EXPECT_EQ(index.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n", 0), 0u);
  EXPECT_NE(index.find("<Model Name=\"Tarvo3\">"), std::string::npos);
  for (const char* section : {"CVM", "STYLESHEET"}) {
    const std::string entry =
        std::string("<Entry Name=\"") + section + "\" ResSection=\"" + section + "\" ResID=\"TARVO3\"/>";
    EXPECT_NE(index.find(entry), std::string::npos) << entry;
    EXPECT_FALSE(Resource(section, "TARVO3").empty());
  }
}

TEST_F(ResourcesTest, XmlIsWellFormedWithCrLfLineEnds) {
  ASSERT_TRUE(Installed("xmllint", "libxml2-utils"));
  for (auto [type, name] : {std::pair<const char*, const char*>{"CONTENT", "XML"}, {"STYLESHEET", "TARVO3"}}) {
    SCOPED_TRACE(type);
    const std::string xml = Resource(type, name);
    Shell("xmllint --noout " + ShellWord(TempFile("resource.xml", xml).path()) + " 2>&1");
    for (std::size_t nl = xml.find('\n'); nl != std::string::npos; nl = xml.find('\n', nl + 1))
      ASSERT_EQ(xml[nl - 1], '\r') << "line end at " << nl;
  }
}

TEST_F(ResourcesTest, StylesheetsCarryTheirQueries) {
  const std::string xml = Resource("STYLESHEET", "TARVO3");
  EXPECT_NE(xml.find("<?xml version=\"1.0\" ?>"), std::string::npos);
  EXPECT_NE(xml.find("xsi:schemaLocation=\"urn:qormsheets ssheet.xsd\""), std::string::npos);
  for (int sheet = 1; sheet <= 13; ++sheet)
    EXPECT_NE(xml.find("Id=\"SHEET_" + std::to_string(sheet) + "\""), std::string::npos) << sheet;
  EXPECT_EQ(xml.find("Id=\"SHEET_14\""), std::string::npos);
  for (const char* text : {"<Value>( NAME = P  OR NAME = T  OR NAME = TWall", "NAME = x2(*))</Value>",
                           "<Value>( NAME = *)</Value>", "<Key>Mode-10\\ColCount</Key>", "<Value>27</Value>",
                           "NAME = ComponentList  OR NAME = Mode", "NAME = RFlowPhase(*))",
                           "Mode=\"EOG_PARAM_QORM\" Type=\"PARAMETER\" Default=\"true\" View=\"All\" Name=\"AllParameters\""})
    EXPECT_NE(xml.find(text), std::string::npos) << text;
}

TEST_F(ResourcesTest, ModelPackageHasItsTreeAsAnIndependentReaderSeesIt) {
  ASSERT_TRUE(Installed("gsf", "libgsf-bin"));
  const std::string list = Shell("gsf list " + ShellWord(TempFile("package.cvm", Resource("CVM", "TARVO3")).path()));
  for (const char* line : {"d                                0 Tarvo3\n", " Tarvo3/CONTENTS\n", " Tarvo3/PORTDEF\n",
                           " Tarvo3/TEMPLATE\n", " CONTENTS\n"})
    EXPECT_NE(list.find(line), std::string::npos) << line << "\n" << list;
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 7) << list;  // heading, root, storage, four streams

  Fields root(Stream("CONTENTS"));
  EXPECT_EQ(root.CountedString(), "QORM Models");
  EXPECT_EQ(root.Int(), 1);
  EXPECT_EQ(root.CountedString(), "QORM Models");
  EXPECT_EQ(root.Int(), 1);
  EXPECT_EQ(root.CountedString(), "Tarvo3");
  EXPECT_EQ(root.Int(), 0);
  EXPECT_TRUE(root.AtEnd());

  Fields model(Stream("Tarvo3/CONTENTS"));
  EXPECT_EQ(model.CountedString(), "Tarvo3");
  EXPECT_EQ(model.CountedString(), "QORMMODEL");
  EXPECT_EQ(model.Int(), 1);
  EXPECT_NE(model.CountedString().find("Tarvo3"), std::string::npos);
  ASSERT_EQ(model.Int(), 7);
  EXPECT_EQ(model.Int(), 3);
  for (const char* icon : {"System", "Block", "V-Drum1", "V-Drum2", "H-Drum", "Furnace", "Heater"}) {
    SCOPED_TRACE(icon);
    EXPECT_EQ(model.CountedString(), icon);
    EXPECT_EQ(model.Int(), 0);
    EXPECT_EQ(model.Int(), 0);
    EXPECT_EQ(model.Bytes(4), "char");
    const std::string script = model.Bytes(static_cast<std::size_t>(model.Int()));
    EXPECT_EQ(script.find('\0'), std::string::npos);
    EXPECT_EQ(script.find('\r'), std::string::npos);
    EXPECT_EQ(script.rfind("sub main\n", 0), 0u);
    EXPECT_NE(script.find("\nend sub\n\nsub LabPos\n"), std::string::npos);
  }
  EXPECT_EQ(model.Int(), 0);
  EXPECT_EQ(model.Int(), 0);
  EXPECT_TRUE(model.AtEnd());

  const std::string portdef = Stream("Tarvo3/PORTDEF");
  EXPECT_EQ(portdef.back(), '>');  // no trailing NUL
  EXPECT_NE(portdef.find("<PORT NAME=\"In_F\" TYPE=\"MATERIAL\" REQUIRED=\"NO\" MULTISTREAM=\"YES\" WATER=\"NO\" "
                         "ARRAY=\"NO\"><PROMPT>Feed (Required; one or more)</PROMPT></PORT>"),
            std::string::npos);
  if (Installed("xmllint", "libxml2-utils")) Shell("xmllint --noout " + ShellWord(TempFile("portdef.xml", portdef).path()) + " 2>&1");

  Fields templ(Stream("Tarvo3/TEMPLATE"));
  const std::string text = templ.CountedString();
  EXPECT_TRUE(templ.AtEnd());
  EXPECT_EQ(text.rfind("MM \"12.1\" DATETIME \"", 0), 0u);
  EXPECT_NE(text.find("\r\n MACHINE \"WIN32\"\r\n ? BLOCK QORMMODEL ######## ? ; ENG ; \\ PARAMETERS USER-BYPASS = YES \\\r\n"),
            std::string::npos);
}

TEST_F(ResourcesTest, VersionBlockHasTheFixedInfoAndStrings) {
  const std::string v = Resource("VERSION", "1");
  auto u16 = [](const std::string& s) {
    std::string out;
    for (char c : s) out += std::string(1, c) + '\0';
    return out;
  };
  ASSERT_GE(v.size(), 92u);
  EXPECT_EQ(static_cast<unsigned char>(v[0]) | (static_cast<unsigned char>(v[1]) << 8), static_cast<int>(v.size()));
  EXPECT_EQ(v.substr(6, 30), u16("VS_VERSION_INFO"));
  const std::string signature("\xBD\x04\xEF\xFE", 4);
  const std::size_t fixed = v.find(signature);
  ASSERT_NE(fixed, std::string::npos);
  EXPECT_EQ(fixed % 4, 0u);
  const std::string fileVersion("\x00\x00\x26\x00\x7C\x01\x00\x00", 8);  // 38.0, 0.380
  EXPECT_EQ(v.substr(fixed + 8, 8), fileVersion);
  for (const char* text : {"080904B0", "FileVersion", "38, 0, 0, 380", "ProductVersion", "38, 0, 0, 0",
                           "OriginalFilename", "Tarvo3.dll", "Translation"})
    EXPECT_NE(v.find(u16(text)), std::string::npos) << text;
  EXPECT_NE(v.find(u16("Translation") + std::string("\0\0\0\0\x09\x08\xB0\x04", 8)), std::string::npos);
}

TEST(ResourceReaderTest, RejectsWhatIsNotALibraryWithResources) {
  std::vector<qvres::Entry> entries;
  std::string error;
  EXPECT_FALSE(qvhost::ReadResources(qv::LibraryPlace::OfPath("/nonexistent.so"), entries, error));
  EXPECT_NE(error.find("cannot open: No such file"), std::string::npos) << error;
  EXPECT_FALSE(qvhost::ReadResources(qv::LibraryPlace::OfPath(TempFile("text.so", "not an ELF file").path()), entries, error));
  EXPECT_NE(error.find("not a 64-bit ELF"), std::string::npos);
  std::vector<qvres::Entry> decoded;
  std::string section = qvres::Encode({{"A", "B", 1, "data"}});
  EXPECT_TRUE(qvres::Decode(section, decoded));
  section.pop_back();
  EXPECT_FALSE(qvres::Decode(section, decoded));  // truncated
}

}  // namespace
