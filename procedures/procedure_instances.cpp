// Instantiates every procedure class once; the models use them through the extern declarations
// of procedure_classes.h.
#include "procedures/procedure_classes.h"

#define QV_PROCEDURE(NAME, ...) template class QV_ProcedureClass<kProcedureRow_##NAME>;
#include "procedures/equipment_classes.def"
#include "procedures/property_classes.def"
#undef QV_PROCEDURE
