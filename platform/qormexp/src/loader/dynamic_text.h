// The texts the dynamic section of an object loaded in the process names (its soname, its run
// paths), read where the system loader placed them.
#pragma once
#include <link.h>

#include <string>
#include <vector>

namespace qv {

// The dynamic section of the object dl_iterate_phdr describes by info, or null where it has none.
inline const ElfW(Dyn)* DynamicSection(const dl_phdr_info& info) {
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i)
    if (info.dlpi_phdr[i].p_type == PT_DYNAMIC)
      return reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + info.dlpi_phdr[i].p_vaddr);
  return nullptr;
}

// The string table at strings, as the dynamic section of the object loaded at base gives it: the
// loader moves an object's table addresses to where it is loaded, unless its dynamic section is
// read-only (the kernel's vDSO): those stay relative to its base.
inline const char* StringTable(ElfW(Addr) base, ElfW(Addr) strings) {
  return reinterpret_cast<const char*>(strings < base ? strings + base : strings);
}

// The text the entry of tag names in the object loaded at base with the dynamic section dynamic
// (which may be null), or null where it has no such entry.
inline const char* DynamicText(ElfW(Addr) base, const ElfW(Dyn)* dynamic, ElfW(Sxword) tag) {
  ElfW(Addr) strings = 0;
  const ElfW(Dyn)* entry = nullptr;
  for (const ElfW(Dyn)* d = dynamic; d && d->d_tag != DT_NULL; ++d) {
    if (d->d_tag == DT_STRTAB) strings = d->d_un.d_ptr;
    if (d->d_tag == tag) entry = d;
  }
  if (!entry || !strings) return nullptr;
  return StringTable(base, strings) + entry->d_un.d_val;
}

// The names of every DT_NEEDED entry, in order.
inline std::vector<std::string> NeededNames(ElfW(Addr) base, const ElfW(Dyn)* dynamic) {
  ElfW(Addr) strings = 0;
  for (const ElfW(Dyn)* d = dynamic; d && d->d_tag != DT_NULL; ++d)
    if (d->d_tag == DT_STRTAB) strings = d->d_un.d_ptr;
  std::vector<std::string> names;
  for (const ElfW(Dyn)* d = dynamic; strings && d && d->d_tag != DT_NULL; ++d)
    if (d->d_tag == DT_NEEDED) names.emplace_back(StringTable(base, strings) + d->d_un.d_val);
  return names;
}

}  // namespace qv
