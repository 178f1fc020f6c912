// The framework's allocator. Every object of a model library comes from MyAllocate and goes back
// to MyFree. The allocator counts live blocks and can be told to fail an allocation, so that every
// allocation-failure path of a model library can be exercised.
#pragma once
#include <cstddef>

void* MyAllocate(std::size_t size);  // null when the heap is exhausted or a failure is injected
void* MyAllocateZeroed(std::size_t size);  // the same, zeroed
void MyFree(void* block);            // null is a no-op

namespace qv {
// Blocks handed out by MyAllocate and not yet freed.
long LiveBlocks();
// Allocations made by MyAllocate since the process started.
long AllocationCount();
// Make the nth allocation from now (1 = the next one) return null; 0 turns injection off.
// The environment variable QV_FAIL_ALLOC=N sets the same at start-up.
void FailAllocationAt(long n);
// True once an injected failure has been handed out since the last FailAllocationAt.
bool InjectedFailureHappened();
}  // namespace qv
