#include "library/tools/definitions.h"

#include <cctype>
#include <new>

#include "kelmoda/generic.h"
#include "library/catalogues.h"
#include "library/procedure_catalog.h"
#include "ports/heat_port.h"
#include "ports/polymer_ports.h"
#include "ports/stream_ports.h"
#include "qormexp/container.h"
#include "qormexp/global.h"
#include "qormexp/varparam.h"

extern "C" QV_ModelType* Factory();
extern "C" QV_ModelType* INLETMIXERFactory();
extern "C" QV_ModelType* PROPS_TARVO3Factory();
extern "C" QV_ModelType* FIRECALCSFactory();

namespace qvgen {

namespace {

std::string Quoted(const char* s) { return qv::QuotedText(s ? s : ""); }

// The members a container registered, one line each.
std::string MemberLines(const QV_Container& c) {
  std::string out;
  for (std::size_t i = 0; i < c.PropertyCount(); ++i) {
    const QV_Type* m = c.Property(i);
    out += "  MEMBER " + std::string(m->Name()) + " " + m->Kind() + " " + m->ClassName();
    if (m->Description()) out += " " + Quoted(m->Description());
    if (m->Direction()) out += " DIRECTION " + std::to_string(m->Direction());
    out += "\n";
  }
  return out;
}

std::string ModelDefinition(const char* name, QV_ModelType* (*factory)()) {
  QV_ModelType* model = factory();
  if (!model) return "";
  std::string text = "MODEL " + std::string(name) + " " + Quoted(model->QV_DefaultDESCRIPTION()) + "\n" +
                     MemberLines(*model) + "END\n";
  model->Release();
  return text;
}

std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A type: its class and the defaults it answers (attributes the framework decides are left out).
std::string TypeDefinition(const std::string& name) {
  const std::string cls = "QV_" + Upper(name);
  for (int i = 0; i < qvlib::TypeClassCount(); ++i) {
    QV_VarParam* type = qvlib::TypeClassFactory(i, true);
    if (!type) return "";
    if (cls != type->ClassName()) {
      qv::DestroyLibraryObject(type);
      continue;
    }
    std::string text = "TYPE " + name + " " + cls + " " + type->Kind() + "\n";
    auto line = [&text](const char* attribute, const QV_Value* record) {
      if (record) text += std::string("  ") + attribute + " " + record->value().Text() + "\n";
    };
    line("VALUE", type->QV_DefaultVALUE());
    line("LOWER", type->QV_DefaultLOWER());
    line("UPPER", type->QV_DefaultUPPER());
    line("QUANTITY", type->QV_DefaultPHYSICALQUANTITY());
    line("UNIT", type->QV_DefaultBASEUOMNAME());
    line("VALID", type->QV_DefaultVALID());
    if (type->QV_PQCol() || type->QV_PQRow())
      text += "  UNITTABLE " + std::to_string(type->QV_PQCol()) + " " + std::to_string(type->QV_PQRow()) + "\n";
    if (type->QV_DefaultDESCRIPTION()) text += "  DESCRIPTION " + Quoted(type->QV_DefaultDESCRIPTION()) + "\n";
    qv::DestroyLibraryObject(type);
    return text + "END\n";
  }
  return "";
}

// A procedure: its routine and the signature it binds.
std::string ProcedureDefinition(const std::string& name) {
  const std::string cls = "QVProc_" + Upper(name);
  int count = 0;
  const QV_ProcedureClassInfo* catalog = qvlib::ProcedureCatalog(&count);
  for (int i = 0; i < count; ++i) {
    const QV_ProcedureClassInfo& p = catalog[i];
    if (cls != p.className) continue;
    std::string text = "PROCEDURE " + name + " " + cls + "\n  LIBRARY " + Quoted(p.library) + " ENTRY " +
                       Quoted(p.entry) + " VERSION " + std::to_string(p.ver) + " MODE " + std::to_string(p.mode) +
                       "\n";
    if (p.componentList) text += "  COMPONENTLIST\n";
    if (p.derivatives) text += "  DERIVATIVES\n";
    for (int a = 0; a < p.nin + p.nout; ++a) {
      const char* type = p.argTypes[a] == 2 ? "integer" : p.argTypes[a] == 5 ? "string" : "real";
      text += std::string(a < p.nin ? "  INPUT " : "  OUTPUT ") + std::to_string(a < p.nin ? a + 1 : a - p.nin + 1) +
              " " + type + (p.argRanks[a] ? "[]" : "") + (a < p.nin && p.argWriteBack[a] ? " WRITEBACK" : "") + "\n";
    }
    return text + "END\n";
  }
  return "";
}

// A port: its type key and its members.
template <class Port>
std::string PortDefinition(const std::string& name) {
  Port* port = new (std::nothrow) Port(true, nullptr);
  if (!port) return "";
  port->AddRef();
  std::string text = "PORT " + name + " " + Quoted(port->QV_DefaultDESCRIPTION()) + "\n" + MemberLines(*port) + "END\n";
  port->Release();
  return text;
}

}  // namespace

const std::vector<DefinitionEntry>& DefinitionEntries() {
  static const std::vector<DefinitionEntry> entries = [] {
    std::vector<DefinitionEntry> e;
    for (const char* n :
         {"Components", "YesNo", "LMTDFlowDirType", "TimeScalerParameter", "PropertyMode", "FlashSmoothTol",
          "FlashMode", "LiqIDMethodParam", "OnOff", "EfficType", "DistTypes", "VessType", "HeadType",
          "ValidPolLiqs", "HeatOptType", "ModeVal", "PolKineticsMethod", "area", "cp_mass", "dens_mass_liq",
          "dens_mol_liq", "dens_mol_vap", "enthflow", "enth_mass", "enth_mol", "enth_mol_liq", "enth_mol_vap",
          "fraction", "liqfraction", "massfraction", "molefraction", "vapfraction", "vapfraction_wide",
          "flow_mass", "flow_mass_liq", "flow_mol", "flow_mol_vap", "flow_mol_liq", "heat_trans_coeff",
          "ht_coef_area", "holdup_heat", "holdup_mass", "holdup_mol", "holdup_mol_liq", "holdup_mol_vap",
          "k_value", "length", "mass", "molweight", "notype", "phasefactor", "positive", "pos_small",
          "pos_large", "pressure", "press_diff", "press_rise", "vol_mol", "vol_mass", "temperature",
          "temp_diff", "volume", "PolAttributes", "seg_mass", "smom_mass", "zmom_mass", "ComponentAttribute"})
      e.push_back({DefinitionKind::Type, n});
    for (const char* n :
         {"pTarvo3kc", "pTarvo3PHKC", "pTarvo3PVKC", "pTarvo3TVKC", "pMolWeight", "pMolWeights", "pKValuesp_mol",
          "pEnth_Mol_Liqp", "pDens_Mol_Liqp", "pTarvo3p_mol", "pTarvo3PVp", "pTarvo3TVp", "pTarvo3PHp",
          "pEnth_Mol_Vap", "pEnth_Mol_Liq", "pDens_Mol_Vap", "pDens_Mol_Liq", "pKValues", "pChairx", "pDivide",
          "pL12Chairx", "pLevVes", "pLMTD", "pMinRamp", "pPhaseFac", "pQSpec", "pVtvol", "pyKx", "pyKxp",
          "pyKx_murphree", "pyKxl", "pyKx_murphreel", "pWetAreaVes", "pTarvo3kc_par", "pKValuesl",
          "pEnth_Mol_Vapl", "pEnth_Mol_Liql", "pDens_Mass_Liql", "pDens_Mol_Vapl", "pMolweightl", "pSolMode"})
      e.push_back({DefinitionKind::Procedure, n});
    for (const char* n : {"MainPort", "MoleFractionPort", "MaterialPort", "HeatPort", "MaterialPortR",
                          "MaterialPortRP", "MaterialPortRev", "MaterialPortRPRev"})
      e.push_back({DefinitionKind::Port, n});
    for (const char* n : {"Props_tarvo3", "InletMixer", "FireCalcs", "Tarvo3"}) e.push_back({DefinitionKind::Model, n});
    return e;
  }();
  return entries;
}

std::string DefinitionText(const DefinitionEntry& entry) {
  const std::string name = entry.name;
  switch (entry.kind) {
    case DefinitionKind::Model:
      if (name == "Tarvo3") return ModelDefinition(entry.name, Factory);
      if (name == "InletMixer") return ModelDefinition(entry.name, INLETMIXERFactory);
      if (name == "Props_tarvo3") return ModelDefinition(entry.name, PROPS_TARVO3Factory);
      if (name == "FireCalcs") return ModelDefinition(entry.name, FIRECALCSFactory);
      return "";
    case DefinitionKind::Type:
      return TypeDefinition(name);
    case DefinitionKind::Procedure:
      return ProcedureDefinition(name);
    case DefinitionKind::Port:
      if (name == "MainPort") return PortDefinition<QV_MAINPORT>(name);
      if (name == "MoleFractionPort") return PortDefinition<QV_MOLEFRACTIONPORT>(name);
      if (name == "MaterialPort") return PortDefinition<QV_MATERIALPORT>(name);
      if (name == "HeatPort") return PortDefinition<QV_HEATPORT>(name);
      if (name == "MaterialPortR") return PortDefinition<QV_MATERIALPORTR>(name);
      if (name == "MaterialPortRP") return PortDefinition<QV_MATERIALPORTRP>(name);
      if (name == "MaterialPortRev") return PortDefinition<QV_MATERIALPORTREV>(name);
      if (name == "MaterialPortRPRev") return PortDefinition<QV_MATERIALPORTRPREV>(name);
      return "";
  }
  return "";
}

}  // namespace qvgen
