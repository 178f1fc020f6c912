/*
 * Serves fixed-size blocks from one free list per size class, cut from chunks of about 8 KiB. Take
 * pops the list's head, adding a chunk when the list is empty, and Give pushes a block back, both
 * under the pool's spin lock.
 */
#include "qormexp/block_pool.h"

#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QV_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define QV_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define QV_POISON(block, size) ((void)(block), (void)(size))
#define QV_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace qv {

namespace {
constexpr std::size_t kChunkBytes = 8192;
using detail::kPoolGrain;
}  // namespace

namespace detail {
namespace {
constexpr std::size_t SizeOf(std::size_t i) { return (i + 1) * kPoolGrain; }
}  // namespace
static_assert(kMaxPooledSize / kPoolGrain == 16, "one pool for each size class below");
// Constant-initialised: no constructor runs, so the pools serve static objects of any library.
#define QV_POOL(i) BlockPool(SizeOf(i), kChunkBytes / SizeOf(i))
BlockPool blockPools[kMaxPooledSize / kPoolGrain] = {
    QV_POOL(0), QV_POOL(1), QV_POOL(2),  QV_POOL(3),  QV_POOL(4),  QV_POOL(5),  QV_POOL(6),  QV_POOL(7),
    QV_POOL(8), QV_POOL(9), QV_POOL(10), QV_POOL(11), QV_POOL(12), QV_POOL(13), QV_POOL(14), QV_POOL(15),
};
#undef QV_POOL
}  // namespace detail

void BlockPool::Lock() noexcept {
  while (busy_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
}

// The chunk's first grain holds its link; the blocks follow, on the list in address order.
void BlockPool::AddChunk() {
  // Throws before any member changes, so a failed allocation leaves the pool as it was.
  auto* bytes = static_cast<unsigned char*>(::operator new(kPoolGrain + size_ * perChunk_, std::align_val_t(kPoolGrain)));
  auto* chunk = reinterpret_cast<Chunk*>(bytes);
  chunk->next = chunks_;
  chunks_ = chunk;
  // Counts down because each block is pushed at the head: of three, 2, 1, 0 go in and 0 comes out
  // first.
  for (std::size_t i = perChunk_; i-- > 0;) {
    auto* block = reinterpret_cast<Free*>(bytes + kPoolGrain + i * size_);
    block->next = free_;
    free_ = block;
    QV_POISON(block, size_);
  }
}

void* BlockPool::Take() {
  Lock();
  if (!free_) {
    try {
      AddChunk();
    } catch (...) {
      // Without this, the next Take or Give would spin forever.
      Unlock();
      throw;
    }
  }
  Free* block = free_;
  // The link lies inside the poisoned block, so unpoisoning must precede reading it.
  QV_UNPOISON(block, size_);
  free_ = block->next;
  Unlock();
  return block;
}

void BlockPool::Give(void* block) noexcept {
  if (!block) return;
  Lock();
  auto* f = static_cast<Free*>(block);
  f->next = free_;
  free_ = f;
  // Poisoned only after the link is written into it.
  QV_POISON(f, size_);
  Unlock();
}

}  // namespace qv
