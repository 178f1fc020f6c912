// Every heap block of the library, objects and arrays alike, comes from the framework's
// allocator and goes back to it. The operators never throw: they hand on what MyAllocate returns,
// null included, and the library is built with -fcheck-new so that every new-expression tests it.
#include <new>

#include "qormexp/memory.h"

void* operator new(std::size_t size) { return MyAllocate(size); }
void* operator new[](std::size_t size) { return MyAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return MyAllocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return MyAllocate(size); }
void operator delete(void* block) noexcept { MyFree(block); }
void operator delete[](void* block) noexcept { MyFree(block); }
void operator delete(void* block, std::size_t) noexcept { MyFree(block); }
void operator delete[](void* block, std::size_t) noexcept { MyFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { MyFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { MyFree(block); }
