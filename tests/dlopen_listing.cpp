// Loads the library its argument names with dlopen, as any program of the system loader's does, and
// prints the path of each object then loaded, one a line; or, where dlopen fails, the loader's words.
// The tests compare the files the framework's loader takes with those the system loader takes for
// the same library, started directly or through the system loader with its options.
#include <dlfcn.h>
#include <link.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  if (!dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) {
    std::printf("%s\n", dlerror());
    return 1;
  }
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        std::printf("%s\n", info->dlpi_name);
        return 0;
      },
      nullptr);
  return 0;
}
