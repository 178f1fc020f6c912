// A library whose thread-local variables are reached through descriptors (-mtls-dialect=gnu2):
// its PLT relocations are descriptors of two slots each, which follow the PLT's function slots in
// the global offset table.
#include <cstdlib>

thread_local int first = 1, second = 2, third = 3;

extern "C" __attribute__((visibility("default"))) int QV_ThreadCounts(int n) {
  return std::abs(n) + ++first + ++second + ++third;
}
