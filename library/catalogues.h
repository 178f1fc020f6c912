// The library's type classes and procedure classes, listed for the host and the tests. The model
// library does not export them: an executable reaches them by linking the same code statically
// (the tarvo3_catalogue target).
#pragma once

class QV_VarParam;
struct QV_ProcedureClassInfo;

namespace qvlib {

// The number of type classes.
int TypeClassCount();
// A new object of the index-th type class (0-based, in the catalogue's fixed order: real variable
// types, option types, real and logical parameter types, each as its table lists them),
// constructed with the given construct flag. It comes from MyAllocate like every object of the
// library, so it goes back with qv::DestroyLibraryObject. Null for an index outside the catalogue
// or when the allocation fails.
QV_VarParam* TypeClassFactory(int index, bool construct);

// The procedure classes, one record per class in the order of the class tables, and their number.
const QV_ProcedureClassInfo* ProcedureCatalog(int* count);

}  // namespace qvlib
