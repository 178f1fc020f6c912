#include "hwcap_subdirectories.h"

#include <cpuid.h>
#include <sys/auxv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "loader_options.h"
#include "passed_over.h"
#include "qormexp/loader/secure_execution.h"

namespace qv {

namespace {

using Order = std::vector<std::string>;  // subdirectories in the order they are looked in, "" last

// Whether the processor is Intel's, for which alone the C library picks a platform of its own
// (haswell, xeon_phi) and the avx512_1 bit.
bool IntelProcessor() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return false;
  char vendor[13] = {};
  std::memcpy(vendor, &ebx, 4);
  std::memcpy(vendor + 4, &edx, 4);
  std::memcpy(vendor + 8, &ecx, 4);
  return std::strcmp(vendor, "GenuineIntel") == 0;
}

// The legacy subdirectories of one processor, as the C library makes them: its names (the feature
// bits in order, the platform, tls) in every combination, from all of them to none, each written
// from its last name to its first.
Order Legacy(const std::vector<std::string>& names) {
  Order order;
  const std::size_t count = names.size();
  for (std::size_t combination = (std::size_t{1} << count); combination-- > 0;) {
    std::string subdirectory;
    for (std::size_t n = count; n-- > 0;)
      if (combination >> n & 1) subdirectory += (subdirectory.empty() ? "" : "/") + names[n];
    order.push_back(subdirectory);
  }
  return order;
}

// The orders of every processor the machine may be, as the C library would judge it: each level
// of the glibc-hwcaps subdirectories, each platform and feature bit it may take.
std::vector<Order> Orders() {
  Order prepended;
  const std::string& prepend = TheLoaderOptions().hwcapsPrepend;
  for (std::size_t from = 0; from < prepend.size();) {
    const std::size_t end = std::min(prepend.find(':', from), prepend.size());
    if (end > from) prepended.push_back("glibc-hwcaps/" + prepend.substr(from, end - from));
    from = end + 1;
  }
  const bool intel = IntelProcessor();
  const auto* platform = reinterpret_cast<const char*>(getauxval(AT_PLATFORM));
  std::vector<std::string> platforms = {platform ? platform : ""};
  if (intel) platforms.insert(platforms.end(), {"haswell", "xeon_phi"});
  const std::vector<bool> withX86_64 = HwcapMaskGiven() ? std::vector<bool>{true, false} : std::vector<bool>{true};
  const std::vector<bool> withAvx512 = intel ? std::vector<bool>{false, true} : std::vector<bool>{false};
  std::vector<Order> orders;
  for (int level = 1; level <= 4; ++level)
    for (const std::string& p : platforms)
      for (const bool x86_64 : withX86_64)
        for (const bool avx512 : withAvx512) {
          Order order = prepended;
          for (int v = 4; v >= 2; --v)
            if (v <= level) order.push_back("glibc-hwcaps/x86-64-v" + std::to_string(v));
          std::vector<std::string> names;
          if (x86_64) names.push_back("x86_64");
          if (avx512) names.push_back("avx512_1");
          if (!p.empty()) names.push_back(p);
          names.push_back("tls");
          const Order legacy = Legacy(names);
          order.insert(order.end(), legacy.begin(), legacy.end());
          if (std::find(orders.begin(), orders.end(), order) == orders.end()) orders.push_back(order);
        }
  return orders;
}

// Whether the file or directory at name from the directory open at directory exists; 0, or the
// error of a look that failed other than for one that is not there.
int Exists(int directory, const std::string& name, bool& exists) {
  struct stat st {};
  exists = fstatat(directory, name.c_str(), &st, 0) == 0;
  return exists || NotThere(errno) ? 0 : errno;
}

// The first parts of the subdirectories any processor's search may look in: glibc-hwcaps, and the
// legacy ones' names, the kernel's platform among them.
std::vector<std::string> FindFirstParts() {
  std::vector<std::string> parts = {"glibc-hwcaps", "tls", "x86_64", "avx512_1", "haswell", "xeon_phi"};
  const auto* platform = reinterpret_cast<const char*>(getauxval(AT_PLATFORM));
  if (platform && *platform && std::find(parts.begin(), parts.end(), platform) == parts.end()) parts.push_back(platform);
  return parts;
}

// The choice of every order, where the directory holds a subdirectory that one may look in.
VariantChoice ChooseAmong(const std::vector<Order>& orders, int directory, const std::string& name) {
  std::map<std::string, bool> holds;  // by subdirectory, once looked in: whether the search takes its file
  VariantChoice choice;
  bool first = true;
  for (const Order& order : orders) {
    std::string taken;
    bool found = false;
    for (const std::string& subdirectory : order) {
      auto at = holds.find(subdirectory);
      if (at == holds.end()) {
        bool takes = false;
        if ((choice.error = SearchTakes(directory, subdirectory.empty() ? name : subdirectory + "/" + name, takes)) != 0)
          return choice;
        at = holds.emplace(subdirectory, takes).first;
      }
      if (at->second) {
        taken = subdirectory;
        found = true;
        break;
      }
    }
    if (first) {
      choice.found = found;
      choice.subdirectory = taken;
      first = false;
    } else if (found != choice.found || taken != choice.subdirectory) {
      choice.depends = !taken.empty() ? taken : choice.subdirectory;
      choice.found = false;
      return choice;
    }
  }
  return choice;
}

const std::vector<Order>& TheOrders() {
  static const std::vector<Order> orders = Orders();
  return orders;
}

}  // namespace

bool HwcapMaskGiven() {
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return (UserMayChoose(Choice::kHwcapMask) && std::getenv("LD_HWCAP_MASK")) ||
         (tunables && std::strstr(tunables, "glibc.cpu.hwcap_mask"));
}

const std::vector<std::string>& SearchedSubdirectories() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> subdirectories;
    for (const Order& order : TheOrders())
      for (const std::string& subdirectory : order)
        if (std::find(subdirectories.begin(), subdirectories.end(), subdirectory) == subdirectories.end())
          subdirectories.push_back(subdirectory);
    return subdirectories;
  }();
  return all;
}

const std::vector<std::string>& SubdirectoryFirstParts() {
  static const std::vector<std::string> parts = FindFirstParts();
  return parts;
}

VariantChoice ChooseVariant(int directory, const std::string& name) {
  VariantChoice choice;
  for (const std::string& part : SubdirectoryFirstParts()) {
    bool exists = false;
    if ((choice.error = Exists(directory, part, exists)) != 0) return choice;
    if (exists) return ChooseAmong(TheOrders(), directory, name);
  }
  choice.error = SearchTakes(directory, name, choice.found);
  return choice;
}

}  // namespace qv
