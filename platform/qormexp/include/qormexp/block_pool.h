// Blocks of one size for what the framework makes and drops by the thousand (value records, the
// stamps of followed values): a block comes from a chunk of many and goes back to a list of free
// ones, a few instructions where the allocator takes a few hundred. A chunk comes from operator
// new, so memory that runs out throws std::bad_alloc as a single new would; chunks are kept for
// the life of the process, and a pool is never destroyed (objects destroyed late still give their
// blocks back). Under AddressSanitizer a free block is poisoned: a use after it went back is
// reported as a use after delete would be.
#pragma once
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>

namespace qv {

class BlockPool {
 public:
  // size: of each block, a multiple of 16; perChunk: blocks a chunk holds.
  constexpr BlockPool(std::size_t size, std::size_t perChunk) : size_(size), perChunk_(perChunk) {}
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  std::size_t BlockSize() const { return size_; }
  // A block of BlockSize() bytes, aligned for any object; throws std::bad_alloc.
  void* Take();
  // Gives back a block Take gave; null is a no-op.
  void Give(void* block) noexcept;

 private:
  struct Free {
    Free* next;
  };
  struct Chunk {
    Chunk* next;
  };
  void AddChunk();
  // The pool is taken and given from any thread, each time for a few instructions.
  void Lock() noexcept;
  void Unlock() noexcept { busy_.store(false, std::memory_order_release); }

  std::atomic<bool> busy_{false};
  const std::size_t size_;
  const std::size_t perChunk_;
  Free* free_ = nullptr;
  Chunk* chunks_ = nullptr;  // every chunk made, so that they stay reachable
};

// The largest object the pools hold.
constexpr std::size_t kMaxPooledSize = 256;
namespace detail {
constexpr std::size_t kPoolGrain = 16;
// One pool per size class, kPoolGrain bytes apart, made before any code runs and never destroyed:
// an object destroyed at the process's exit still gives its block back.
extern BlockPool blockPools[kMaxPooledSize / kPoolGrain];
}  // namespace detail
// The pool of blocks of at least size bytes (1 to kMaxPooledSize) for objects of that size.
inline BlockPool& PoolForSize(std::size_t size) { return detail::blockPools[(size - 1) / detail::kPoolGrain]; }

// An allocator over PoolForSize(sizeof(T)) for single objects (std::allocate_shared); arrays
// come from operator new.
template <class T>
struct PoolAllocator {
  using value_type = T;
  PoolAllocator() = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}
  static_assert(sizeof(T) <= kMaxPooledSize, "the pools hold no block this large");
  T* allocate(std::size_t n) {
    if (n != 1) return std::allocator<T>().allocate(n);
    return static_cast<T*>(PoolForSize(sizeof(T)).Take());
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n != 1) return std::allocator<T>().deallocate(p, n);
    PoolForSize(sizeof(T)).Give(p);
  }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const PoolAllocator<U>&) const noexcept {
    return false;
  }
};

// Destroys an object made in a block of PoolForSize(sizeof(T)) and gives the block back.
template <class T>
struct PoolDelete {
  static_assert(sizeof(T) <= kMaxPooledSize, "the pools hold no block this large");
  void operator()(T* object) const noexcept {
    if (!object) return;
    object->~T();
    PoolForSize(sizeof(T)).Give(object);
  }
};
template <class T>
using PoolPtr = std::unique_ptr<T, PoolDelete<T>>;

// A T made in a block of its pool; the block goes back when the constructor throws.
template <class T, class... Args>
PoolPtr<T> MakePooled(Args&&... args) {
  BlockPool& pool = PoolForSize(sizeof(T));
  void* block = pool.Take();
  try {
    return PoolPtr<T>(new (block) T(std::forward<Args>(args)...));
  } catch (...) {
    pool.Give(block);
    throw;
  }
}

}  // namespace qv
