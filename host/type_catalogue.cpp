#include "host/type_catalogue.h"

#include "qormexp/varparam.h"

namespace qvhost {

TypeCatalogue::TypeCatalogue(const ModelLibrary& library)
    : count_(reinterpret_cast<int (*)()>(library.Symbol("TypeClassCount"))),
      factory_(reinterpret_cast<QV_VarParam* (*)(int, bool)>(library.Symbol("TypeClassFactory"))) {}

int TypeCatalogue::Count() const { return count_ ? count_() : 0; }

std::unique_ptr<QV_VarParam> TypeCatalogue::Create(int index, bool construct) const {
  return std::unique_ptr<QV_VarParam>(factory_ ? factory_(index, construct) : nullptr);
}

std::unique_ptr<QV_VarParam> TypeCatalogue::Create(const std::string& className, bool construct) const {
  for (int i = 0; i < Count(); ++i) {
    std::unique_ptr<QV_VarParam> t = Create(i, construct);
    if (t && className == t->ClassName()) return t;
  }
  return nullptr;
}

std::string TypeLine(const QV_VarParam& type) {
  std::string line = std::string("type ") + type.ClassName();
  auto add = [&line](const char* attribute, const QV_Value* record) {
    if (record) line += std::string(" ") + attribute + "=" + record->value().Text();
  };
  add("value", type.QV_DefaultVALUE());
  add("lower", type.QV_DefaultLOWER());
  add("upper", type.QV_DefaultUPPER());
  add("quantity", type.QV_DefaultPHYSICALQUANTITY());
  add("unit", type.QV_DefaultBASEUOMNAME());
  if (type.QV_DefaultPHYSICALQUANTITY())
    line += " column=" + std::to_string(type.QV_PQCol()) + " row=" + std::to_string(type.QV_PQRow());
  if (const QV_Value* valid = type.QV_DefaultVALID()) {
    line += " valid=";
    const std::vector<std::string>& values = valid->value().StringElements();
    for (std::size_t i = 0; i < values.size(); ++i) line += (i ? ",\"" : "\"") + values[i] + "\"";
  }
  if (const char* description = type.QV_DefaultDESCRIPTION())
    line += std::string(" description=\"") + description + "\"";
  return line;
}

int TypesCommand(const std::string& libraryPath, std::vector<std::string>& out, std::string& error) {
  ModelLibrary library;
  if (!library.OpenRequested(libraryPath, error)) return kExitUsage;
  TypeCatalogue catalogue(library);
  if (!catalogue.ok()) {
    error = "--library " + library.path() + ": no type catalogue (TypeClassCount, TypeClassFactory)";
    return kExitUsage;
  }
  std::vector<std::string> lines;
  for (int i = 0; i < catalogue.Count(); ++i) {
    std::unique_ptr<QV_VarParam> type = catalogue.Create(i, true);
    if (!type) {
      error = "TypeClassFactory(" + std::to_string(i) + "): allocation failed";
      return kExitFailure;
    }
    lines.push_back(TypeLine(*type));
  }
  out = std::move(lines);
  return kExitOk;
}

}  // namespace qvhost
