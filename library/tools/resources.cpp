#include "library/tools/resources.h"

#include <cstdint>
#include <sstream>

#include "library/tools/compound_file.h"
#include "library/tools/icons.h"

namespace qvgen {

namespace {

constexpr unsigned kUkEnglish = 2057;
constexpr const char* kCrLf = "\r\n";
constexpr const char* kGenerator = "qvresourcegen 1.0";

void Int32(std::string& out, std::int32_t v) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
}
// A 32-bit length, then the bytes and a NUL; the length counts the NUL.
void CountedString(std::string& out, const std::string& s) {
  Int32(out, static_cast<std::int32_t>(s.size() + 1));
  out += s;
  out += '\0';
}
// A 32-bit length, then the bytes, no NUL.
void CountedText(std::string& out, const std::string& s) {
  Int32(out, static_cast<std::int32_t>(s.size()));
  out += s;
}

struct PortDef {
  const char* name;
  const char* type;
  const char* multistream;
  const char* prompt;
};
const PortDef kInlets[] = {
    {"In_HS", "INFORMATION", "YES", "Heat Stream (Optional; any number)"},
    {"In_F", "MATERIAL", "YES", "Feed (Required; one or more)"},
};
const PortDef kOutlets[] = {
    {"Out_HS", "INFORMATION", "NO", "Heat Stream (Optional)"},
    {"Out_Relief", "MATERIAL", "YES", "Relief (Optional; any)"},
    {"Out_L2", "MATERIAL", "NO", "Second Liquid (Required)"},
    {"Out_L1", "MATERIAL", "NO", "First Liquid (Required)"},
    {"Out_V", "MATERIAL", "NO", "Vapor (Required)"},
};

std::string PortElements(const PortDef* begin, const PortDef* end) {
  std::string s;
  for (const PortDef* p = begin; p != end; ++p)
    s += std::string("<PORT NAME=\"") + p->name + "\" TYPE=\"" + p->type + "\" REQUIRED=\"NO\" MULTISTREAM=\"" +
         p->multistream + "\" WATER=\"NO\" ARRAY=\"NO\"><PROMPT>" + p->prompt + "</PROMPT></PORT>";
  return s;
}

// The model package's class identifier, under which the host knows its model packages.
constexpr CompoundFile::Clsid kModelPackageClass = {0x3A, 0x8C, 0x51, 0x7E, 0x2B, 0x94, 0xD2, 0x11,
                                                    0x9E, 0x41, 0x00, 0xC0, 0x4F, 0x6B, 0x3A, 0x10};

// Stylesheets.
const char* const kConfiguration[] = {
    "ComponentList", "Mode", "Orientation", "H_type", "HeatOpt", "HeatOptInst", "EqHeatCap", "EnvHtTrans",
    "WallWetHtc", "LiquidHead", "Veshead", "Veshead2", "PDriven", "D_Tank", "L_Tank", "L_UA_Bot", "L_UA_Top",
    "ENTR1", "ENTR2", "LF1_V", "LF2_V", "PdropR", "QR", "T", "T_Med", "T_Med_in", "UA", "Fl_med", "Mass_med",
    "heatcp", "EquipMass", "EquipCp", "Uenv", "UWall", "UlWall", "UvWall", "RFlowPhase(*)"};

struct Sheet {
  const char* id;
  bool variable;
  bool isDefault;
  const char* view;
  const char* name;
  std::vector<std::string> names;
};

std::string Query(const std::vector<std::string>& names) {
  std::string q = "( ";
  for (std::size_t i = 0; i < names.size(); ++i) q += (i ? "  OR NAME = " : "NAME = ") + names[i];
  return q + ")";
}

std::string Entry(const std::string& key, const std::string& value) {
  return std::string("    <Entry>") + kCrLf + "      <Key>" + key + "</Key>" + kCrLf + "      <Value>" + value +
         "</Value>" + kCrLf + "    </Entry>" + kCrLf;
}

// The version block: nodes of (length, value length, type, key, value, children), each aligned
// to 32 bits, strings in UTF-16.
struct VersionNode {
  std::string key;
  std::string value;  // raw bytes
  bool text = false;  // value is text: its length counts 16-bit characters
  std::vector<VersionNode> children;
};

std::string Utf16(const std::string& s, bool terminated = true) {
  std::string out;
  for (char c : s) {
    out += c;
    out += '\0';
  }
  if (terminated) out += std::string(2, '\0');
  return out;
}

void Align(std::string& s) {
  while (s.size() % 4) s += '\0';
}

void Word(std::string& s, std::size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}

// wLength, wValueLength (16-bit characters for text, bytes otherwise), wType (1 text, 0 binary),
// the key, padding, the value, then the children, each on a 32-bit boundary.
std::string Serialise(const VersionNode& n) {
  std::string all(6, '\0');
  all += Utf16(n.key);
  Align(all);
  all += n.value;
  for (const VersionNode& c : n.children) {
    Align(all);
    all += Serialise(c);
  }
  const bool binary = !n.text && !n.value.empty();
  Word(all, 0, static_cast<std::uint16_t>(all.size()));
  Word(all, 2, static_cast<std::uint16_t>(n.text ? n.value.size() / 2 : n.value.size()));
  Word(all, 4, binary ? 0 : 1);
  return all;
}

VersionNode StringEntry(const std::string& key, const std::string& value) {
  return VersionNode{key, Utf16(value), true, {}};
}

}  // namespace

std::string ContentIndex() {
  std::ostringstream s;
  s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" << kCrLf << "<QORMExpDLLRscContent>" << kCrLf
    << "  <Model Name=\"Tarvo3\">" << kCrLf
    << "    <Entry Name=\"CVM\" ResSection=\"CVM\" ResID=\"TARVO3\"/>" << kCrLf
    << "    <Entry Name=\"STYLESHEET\" ResSection=\"STYLESHEET\" ResID=\"TARVO3\"/>" << kCrLf << "  </Model>"
    << kCrLf << "</QORMExpDLLRscContent>" << kCrLf;
  return s.str();
}

std::string RootContentsStream() {
  std::string s;
  CountedString(s, "QORM Models");
  Int32(s, 1);
  CountedString(s, "QORM Models");
  Int32(s, 1);
  CountedString(s, "Tarvo3");
  Int32(s, 0);
  return s;
}

std::string ModelContentsStream(const std::string& generated) {
  std::string s;
  CountedString(s, "Tarvo3");
  CountedString(s, "QORMMODEL");
  Int32(s, 1);
  CountedString(s, "Model Tarvo3 generated by " + std::string(kGenerator) + " on " + generated);
  const std::vector<Icon> icons = Icons();
  Int32(s, static_cast<std::int32_t>(icons.size()));
  Int32(s, 3);
  for (const Icon& icon : icons) {
    CountedString(s, icon.name);
    Int32(s, 0);
    Int32(s, 0);
    s += "char";
    CountedText(s, icon.script);
  }
  Int32(s, 0);
  Int32(s, 0);
  return s;
}

std::string PortDefStream() {
  return std::string("<?xml version=\"1.0\"?>") + kCrLf + "<PORTDEF CONSIST=\"0\"><SUBSTREAMS RESTRICTION=\"1\">" +
         "<SUBSTREAM NAME=\"MIXED\"/></SUBSTREAMS><INLETS STRMGEN=\"YES\">" +
         PortElements(std::begin(kInlets), std::end(kInlets)) + "</INLETS><OUTLETS STRMGEN=\"YES\">" +
         PortElements(std::begin(kOutlets), std::end(kOutlets)) + "</OUTLETS></PORTDEF>";
}

std::string TemplateStream(const std::string& generated) {
  std::string s;
  CountedString(s, "MM \"12.1\" DATETIME \"" + generated + "\"" + kCrLf + " MACHINE \"WIN32\"" + kCrLf +
                       " ? BLOCK QORMMODEL ######## ? ; ENG ; \\ PARAMETERS USER-BYPASS = YES \\" + kCrLf);
  return s;
}

std::string Stylesheets() {
  const std::vector<std::string> configuration(std::begin(kConfiguration), std::end(kConfiguration));
  const std::vector<std::string> manipulate = {"QR", "T", "FireActive", "T_Med", "T_Med_in",
                                               "UA", "Fl_med", "Mass_med", "LF_V"};
  const std::vector<std::string> polymerInputs = {"Polymer_in_feed(*)", "Catalyst_in_feed(*)", "ValidPolLiq",
                                                  "ValidCatLiq"};
  const std::vector<std::string> fireInputs = {"DoFireCalcs", "FireActive",   "FireStandard",     "Elevation",
                                               "InsulCredit", "DrainCredit",  "EnvFactor",        "PortableTank",
                                               "WaterSprayCredit", "RefrigeratedTank", "DesignP"};
  const std::vector<Sheet> sheets = {
      {"SHEET_1", true, true, "Result", "Results",
       {"P", "T", "TWall", "VF", "Q", "Beta", "Level", "Level_L2", "y(*)", "x1(*)", "x2(*)"}},
      {"SHEET_2", true, true, "Input", "Configure", configuration},
      {"SHEET_3", false, true, "Input", "Configure", configuration},
      {"SHEET_4", true, false, "Input", "Manipulate", manipulate},
      {"SHEET_5", false, false, "Input", "Manipulate", manipulate},
      {"SHEET_6", true, false, "Result", "PolymerResults", {"dpn", "dpw", "pdi", "Rate_pol_out", "Rate_cat_out"}},
      {"SHEET_7", true, false, "Input", "PolymerInputs", polymerInputs},
      {"SHEET_8", false, false, "Input", "PolymerInputs", polymerInputs},
      {"SHEET_9", true, false, "Result", "FireResults",
       {"Q", "QFire", "T", "P", "fireloads(1).AFire", "fireloads(*).firelevel"}},
      {"SHEET_10", true, false, "Input", "ConfigureFire", fireInputs},
      {"SHEET_11", false, false, "Input", "ConfigureFire", fireInputs},
      {"SHEET_12", true, false, "All", "AllVariables", {"*"}},
      {"SHEET_13", false, true, "All", "AllParameters", {"*"}},
  };
  std::ostringstream s;
  s << "<?xml version=\"1.0\" ?>" << kCrLf
    << "<Stylesheets xmlns=\"urn:qormsheets\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xsi:schemaLocation=\"urn:qormsheets ssheet.xsd\">"
    << kCrLf;
  for (const Sheet& sheet : sheets) {
    const std::string mode = sheet.variable ? "8" : "10";
    s << "  <Stylesheet Id=\"" << sheet.id << "\" Mode=\"" << (sheet.variable ? "EOG_VARIABLE_QORM" : "EOG_PARAM_QORM")
      << "\" Type=\"" << (sheet.variable ? "VARIABLE" : "PARAMETER") << "\" Default=\""
      << (sheet.isDefault ? "true" : "false") << "\" View=\"" << sheet.view << "\" Name=\"" << sheet.name
      << "\" Crc32=\"0\" Autosave=\"true\">" << kCrLf;
    s << Entry("Mode-" + mode + "\\ColCount", sheet.variable ? "27" : "7");
    s << Entry("Mode-" + mode + "\\DefaultMode", mode);
    s << Entry("Mode-" + mode + "\\QueryString", Query(sheet.names));
    s << "  </Stylesheet>" << kCrLf;
  }
  s << "</Stylesheets>" << kCrLf;
  return s.str();
}

std::string VersionBlock() {
  std::string fixed;
  const std::uint32_t words[13] = {
      0xFEEF04BDu,               // signature
      0x00010000u,               // structure version
      (38u << 16) | 0u,          // file version 38.0
      (0u << 16) | 380u,         //              .0.380
      (38u << 16) | 0u,          // product version 38.0
      0u,                        //                 .0.0
      0x3Fu,                     // flags mask
      0u,                        // flags
      0x00040004u,               // Windows NT, 32-bit
      2u,                        // a DLL
      0u, 0u, 0u};               // subtype, date
  for (std::uint32_t w : words) Int32(fixed, static_cast<std::int32_t>(w));
  std::string translation;
  translation += static_cast<char>(0x09);
  translation += static_cast<char>(0x08);
  translation += static_cast<char>(0xB0);
  translation += static_cast<char>(0x04);
  VersionNode strings{"080904B0", "", false,
                      {StringEntry("Comments", "Three-phase flash vessel model library"),
                       StringEntry("CompanyName", ""), StringEntry("FileDescription", "Tarvo3"),
                       StringEntry("FileVersion", "38, 0, 0, 380"), StringEntry("InternalName", "Tarvo3"),
                       StringEntry("LegalCopyright", "Model library of the Tarvo3 vessel"),
                       StringEntry("LegalTrademarks", ""), StringEntry("OriginalFilename", "Tarvo3.dll"),
                       StringEntry("PrivateBuild", ""), StringEntry("ProductName", "Tarvo3"),
                       StringEntry("ProductVersion", "38, 0, 0, 0"), StringEntry("SpecialBuild", "")}};
  VersionNode root{"VS_VERSION_INFO", fixed, false,
                   {VersionNode{"StringFileInfo", "", false, {strings}},
                    VersionNode{"VarFileInfo", "", false, {VersionNode{"Translation", translation, false, {}}}}}};
  return Serialise(root);
}

std::vector<Resource> BuildResources(const std::string& generated) {
  CompoundFile package(kModelPackageClass);
  package.AddStream("CONTENTS", RootContentsStream());
  package.AddStorage("Tarvo3");
  package.AddStream("Tarvo3/CONTENTS", ModelContentsStream(generated));
  package.AddStream("Tarvo3/PORTDEF", PortDefStream());
  package.AddStream("Tarvo3/TEMPLATE", TemplateStream(generated));
  return {
      {"CONTENT", "XML", kUkEnglish, ContentIndex()},
      {"CVM", "TARVO3", kUkEnglish, package.Bytes()},
      {"STYLESHEET", "TARVO3", kUkEnglish, Stylesheets()},
      {"VERSION", "1", kUkEnglish, VersionBlock()},
  };
}

}  // namespace qvgen
