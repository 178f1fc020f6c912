// The model library's type classes as the host reads them: `qvhost types`.
#pragma once
#include <memory>
#include <string>
#include <vector>

class QV_VarParam;

namespace qvhost {

// A type object of the catalogue; it goes back to the framework's allocator.
struct TypeObjectDeleter {
  void operator()(QV_VarParam* type) const;
};
using TypeObject = std::unique_ptr<QV_VarParam, TypeObjectDeleter>;

// The library's type catalogue: the host is linked with the library's code for it (the library
// does not export its type classes).
class TypeCatalogue {
 public:
  int Count() const;
  // A new object of the index-th class, or null (outside the catalogue, or allocation failed).
  TypeObject Create(int index, bool construct) const;
  // The object of the class named (exactly), or null.
  TypeObject Create(const std::string& className, bool construct) const;
};

// One type's line: `type <CLASS> <attr>=<value> ...` with the defaults the class answers itself
// or through a type class it derives from (those left to the framework are not shown); column and
// row go with the physical quantity, whose place in the unit table they are.
std::string TypeLine(const QV_VarParam& type);

// `qvhost types`: one line per type class in the catalogue's order; returns the exit code.
int TypesCommand(std::vector<std::string>& out, std::string& error);

}  // namespace qvhost
