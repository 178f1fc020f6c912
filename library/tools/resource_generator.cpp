// Writes the resource section of the library: qvresourcegen OUTPUT
// The generation date is SOURCE_DATE_EPOCH when that is set (reproducible builds), else now.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "library/resource_section.h"
#include "library/tools/resources.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qvresourcegen OUTPUT\n");
    return 2;
  }
  std::time_t when = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) when = static_cast<std::time_t>(std::atoll(epoch));
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &utc);  // the runtime's textual form

  std::vector<qvres::Entry> entries;
  for (const qvgen::Resource& r : qvgen::BuildResources(text)) entries.push_back({r.type, r.name, r.language, r.data});
  std::ofstream out(argv[1], std::ios::binary);
  out << qvres::Encode(entries);
  if (!out) {
    std::fprintf(stderr, "qvresourcegen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
