/*
 * Wraps malloc, calloc and free so that live blocks and successful allocations are counted and one
 * chosen allocation can be made to fail. Both allocators first ask the shared countdown whether to
 * fail, then pass their block through Counted. Blocks must go back through MyFree, which keeps the
 * live count in step.
 */
#include "qormexp/memory.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> g_live{0};
std::atomic<long> g_count{0};
std::atomic<long> g_failAt{-1};  // -1: not yet read from the environment
std::atomic<bool> g_failed{false};

long FailCountdownStart() {
  long expected = -1;
  if (g_failAt.load() == -1) {
    const char* env = std::getenv("QV_FAIL_ALLOC");
    long n = env ? std::strtol(env, nullptr, 10) : 0;
    g_failAt.compare_exchange_strong(expected, n < 0 ? 0 : n);
  }
  return g_failAt.load();
}

// True when this allocation is the one to fail.
bool TakeInjectedFailure() {
  long n = FailCountdownStart();
  // From 3, two calls leave 2 and then 1, and the third call reaches 0 and fails; 0 means nothing
  // is pending. A lost exchange reloads n before the retry.
  while (n > 0) {
    if (g_failAt.compare_exchange_weak(n, n - 1)) {
      if (n == 1) {
        g_failed = true;
        return true;
      }
      return false;
    }
  }
  return false;
}
}  // namespace

namespace {
void* Counted(void* block) {
  if (block) {
    ++g_live;
    ++g_count;
  }
  return block;
}
}  // namespace

void* MyAllocate(std::size_t size) {
  if (TakeInjectedFailure()) return nullptr;
  return Counted(std::malloc(size ? size : 1));
}

void* MyAllocateZeroed(std::size_t size) {
  if (TakeInjectedFailure()) return nullptr;
  return Counted(std::calloc(size ? size : 1, 1));
}

void MyFree(void* block) {
  if (!block) return;
  --g_live;
  std::free(block);
}

namespace qv {
long LiveBlocks() { return g_live.load(); }
long AllocationCount() { return g_count.load(); }
void FailAllocationAt(long n) {
  FailCountdownStart();
  g_failAt = n < 0 ? 0 : n;
  g_failed = false;
}
bool InjectedFailureHappened() { return g_failed.load(); }
}  // namespace qv
