// Every heap block of the library, objects and arrays alike, comes from the framework's
// allocator and goes back to it. The plain operators give a block or throw std::bad_alloc, as
// every operator new that a new-expression may call without testing its result must; the
// library's operations run under qv::Guarded, which reports the exception as the step's failure.
// The nothrow operators hand on what MyAllocate returns, null included: the library's
// new-expressions that answer null when memory runs out are nothrow ones, which the language
// itself tests before it constructs.
#include <new>

#include "qormexp/memory.h"

namespace {
void* AllocateOrThrow(std::size_t size) {
  if (void* block = MyAllocate(size)) return block;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return MyAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return MyAllocate(size); }
void operator delete(void* block) noexcept { MyFree(block); }
void operator delete[](void* block) noexcept { MyFree(block); }
void operator delete(void* block, std::size_t) noexcept { MyFree(block); }
void operator delete[](void* block, std::size_t) noexcept { MyFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { MyFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { MyFree(block); }
