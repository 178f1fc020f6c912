/*
 * Turns the library's indexed type classes into owned objects and one line of text per class.
 * TypesCommand runs through the indexes in order and hands each object to TypeLine, which reads
 * the defaults off it; the object goes back through qv::DestroyLibraryObject when its TypeObject
 * ends. Lines gather in a local vector and replace the caller's only after the last class, so a
 * failed creation leaves out as it was.
 */
#include "host/type_catalogue.h"

#include "host/session.h"
#include "library/catalogues.h"
#include "qormexp/varparam.h"

namespace qvhost {

void TypeObjectDeleter::operator()(QV_VarParam* type) const { qv::DestroyLibraryObject(type); }

int TypeCatalogue::Count() const { return qvlib::TypeClassCount(); }

TypeObject TypeCatalogue::Create(int index, bool construct) const {
  return TypeObject(qvlib::TypeClassFactory(index, construct));
}

TypeObject TypeCatalogue::Create(const std::string& className, bool construct) const {
  // An object has to exist before it can tell its class name, so one is made per index and freed
  // again when the name differs. A null object is passed over and the search goes on.
  for (int i = 0; i < Count(); ++i) {
    TypeObject t = Create(i, construct);
    if (t && className == t->ClassName()) return t;
  }
  return nullptr;
}

std::string TypeLine(const QV_VarParam& type) {
  std::string line = std::string("type ") + type.ClassName();
  // A null record adds nothing, so a missing attribute means no default was answered.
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
    const auto values = valid->value().StringElements();
    // Values A and B give valid="A","B".
    for (std::size_t i = 0; i < values.size(); ++i) line += (i ? ",\"" : "\"") + values[i] + "\"";
  }
  if (const char* description = type.QV_DefaultDESCRIPTION())
    line += std::string(" description=\"") + description + "\"";
  return line;
}

int TypesCommand(std::vector<std::string>& out, std::string& error) {
  TypeCatalogue catalogue;
  std::vector<std::string> lines;
  for (int i = 0; i < catalogue.Count(); ++i) {
    TypeObject type = catalogue.Create(i, true);
    if (!type) {
      error = "TypeClassFactory(" + std::to_string(i) + "): out of memory";
      return kExitFailure;
    }
    lines.push_back(TypeLine(*type));
  }
  out = std::move(lines);
  return kExitOk;
}

}  // namespace qvhost
