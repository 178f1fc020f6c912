// The subdirectories of each directory of a search path that the system loader (glibc 2.36, x86-64)
// looks in for a library before the directory itself: those --glibc-hwcaps-prepend names, then
// glibc-hwcaps/x86-64-v4, -v3 and -v2 as far as the processor has the level, then the legacy ones
// made of the processor's feature bits that the mask keeps (x86_64, and avx512_1 on some of
// Intel's), its platform (the kernel's, x86_64, or haswell or xeon_phi on Intel's) and tls, from
// all of them to none: tls/x86_64/x86_64, tls/x86_64, tls/x86_64, tls, x86_64/x86_64, x86_64,
// x86_64 and the directory itself on this machine.
//
// Which of those it looks in depends on the processor as the C library judges it, which this
// loader does not: the choice is made for every processor the machine may be, and a file is taken
// where all of them take the same.
#pragma once
#include <string>
#include <vector>

namespace qv {

struct VariantChoice {
  bool found = false;
  std::string subdirectory;  // of the file taken, "" for the directory itself
  std::string depends;       // where processors choose apart: the subdirectory of a variant not all take
  int error = 0;             // of a look that failed
};

// The file name that every processor's search of the directory open at directory takes, each
// subdirectory's file taken or passed over as the system loader's search takes or passes it over
// (passed_over.h). A look that fails for another reason sets error. A directory that holds none of
// the subdirectories' first parts (most do not) is looked in for the name alone.
VariantChoice ChooseVariant(int directory, const std::string& name);

// Every subdirectory any processor's search looks in, "" (the directory itself) among them; their
// first parts ("tls" of "tls/x86_64").
const std::vector<std::string>& SearchedSubdirectories();
const std::vector<std::string>& SubdirectoryFirstParts();

// Whether a mask of the processor's feature bits is given (LD_HWCAP_MASK, or the tunable
// glibc.cpu.hwcap_mask of GLIBC_TUNABLES), which may take the x86_64 bit away.
bool HwcapMaskGiven();

}  // namespace qv
