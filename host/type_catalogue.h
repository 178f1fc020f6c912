// The model library's type classes as the host reads them: `qvhost types`.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/model_library.h"
#include "host/session.h"

class QV_VarParam;

namespace qvhost {

// The library's type catalogue, reached through its exported entries.
class TypeCatalogue {
 public:
  explicit TypeCatalogue(const ModelLibrary& library);
  bool ok() const { return count_ && factory_; }
  int Count() const;
  // A new object of the index-th class, or null (outside the catalogue, or allocation failed).
  std::unique_ptr<QV_VarParam> Create(int index, bool construct) const;
  // The object of the class named (exactly), or null.
  std::unique_ptr<QV_VarParam> Create(const std::string& className, bool construct) const;

 private:
  int (*count_)() = nullptr;
  QV_VarParam* (*factory_)(int, bool) = nullptr;
};

// One type's line: `type <CLASS> <attr>=<value> ...` with the defaults the class answers itself
// or through a type class it derives from (those left to the framework are not shown); column and
// row go with the physical quantity, whose place in the unit table they are.
std::string TypeLine(const QV_VarParam& type);

// `qvhost types`: one line per type class in the catalogue's order; returns the exit code.
int TypesCommand(const std::string& libraryPath, std::vector<std::string>& out, std::string& error);

}  // namespace qvhost
