// The procedure classes of the library as the host sees them: one record per class, in the order
// of the class tables, with a factory that makes a heap object holding its creator's reference.
#pragma once

class QV_ProcedureType;
class QV_COMPONENTLISTNAME;

struct QV_ProcedureClassInfo {
  const char* className;
  const char* library;
  const char* entry;
  int nin;
  int nout;
  int ndim;
  int ver;
  int mode;                          // the constant the class's call sites pass to its constructor
  bool componentList;                // the constructor takes a component list
  bool derivatives;                  // the routine returns analytic derivatives
  const char* hooks;                 // letters of the hooks the class replaces ("-" for none)
  const unsigned char* argTypes;     // NIN + NOUT type codes
  const unsigned char* argRanks;     // NIN + NOUT ranks
  const unsigned char* argWriteBack; // NIN write-back flags
  // Null when the allocation fails. The list is used by classes that take one.
  QV_ProcedureType* (*create)(bool structureOnly, QV_COMPONENTLISTNAME* list);
};
