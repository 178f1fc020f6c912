// The system loader's dlopen, which every load ends in, telling the machine's failures from the
// file's. The system loader says why it failed in words only, and some of its failures are the
// machine's: memory that ran out while it mapped the file, built its tables or looked for a
// dependency. Such a failure may even read as a file not found ("NAME: cannot open shared object
// file: No such file or directory"), when the loader could not keep the name of the file it had
// found and looked on.
#pragma once
#include <string>

#include "qormexp/exhaustion.h"  // MachineRanOut

namespace qv {

// The handle of the file dlopen opens by path (a checked copy, by its name under /proc, or a system's
// library file), opened RTLD_NOW | RTLD_LOCAL; else null, with why set to the
// loader's words and exhausted to whether memory or another resource of the machine ran out,
// rather than the file or its dependencies being unfit. A dependency that the loader cannot open
// is looked for once more: the second answer decides whether it is missing.
void* OpenWithSystemLoader(const std::string& name, std::string& why, bool& exhausted);

}  // namespace qv
