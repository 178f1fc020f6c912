// The pools that value records and value stamps come from: blocks are distinct, aligned and
// handed out again once given back, from any thread; a constructor that throws gives its block
// back; under AddressSanitizer a block given back cannot be touched unnoticed.
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qormexp/block_pool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Blocks of the 48-byte class, beyond what one chunk holds.
TEST(BlockPool, BlocksAreDistinctAlignedAndTakenAgainOnceGivenBack) {
  qv::BlockPool& pool = qv::PoolForSize(40);
  ASSERT_EQ(pool.BlockSize(), 48u);
  std::vector<void*> taken;
  std::set<void*> distinct;
  for (int i = 0; i < 1000; ++i) {
    void* block = pool.Take();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    std::memset(block, i & 0xff, pool.BlockSize());
    taken.push_back(block);
    distinct.insert(block);
  }
  EXPECT_EQ(distinct.size(), taken.size());
  for (void* block : taken) pool.Give(block);
  std::set<void*> again;
  for (std::size_t i = 0; i < taken.size(); ++i) again.insert(pool.Take());
  EXPECT_EQ(again, distinct);  // no new chunk was needed
  for (void* block : again) pool.Give(block);
  pool.Give(nullptr);
}

TEST(BlockPool, ThreadsTakeDistinctBlocks) {
  constexpr int kThreads = 4, kRounds = 2000;
  qv::BlockPool& pool = qv::PoolForSize(64);
  std::vector<std::thread> threads;
  std::vector<int> clashes(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        auto* a = static_cast<int*>(pool.Take());
        auto* b = static_cast<int*>(pool.Take());
        *a = t;
        *b = -t - 1;
        std::this_thread::yield();
        if (*a != t || *b != -t - 1) ++clashes[static_cast<std::size_t>(t)];
        pool.Give(a);
        pool.Give(b);
      }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(clashes[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

struct Refused {
  Refused() { throw std::runtime_error("refused"); }
  char bytes[40];
};

TEST(BlockPool, ConstructorThatThrowsGivesItsBlockBack) {
  qv::BlockPool& pool = qv::PoolForSize(sizeof(Refused));
  void* top = pool.Take();
  pool.Give(top);
  EXPECT_THROW(qv::MakePooled<Refused>(), std::runtime_error);
  void* next = pool.Take();
  EXPECT_EQ(next, top);
  pool.Give(next);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(BlockPool, BlockGivenBackIsPoisonedUntilTakenAgain) {
  qv::BlockPool& pool = qv::PoolForSize(100);
  void* block = pool.Take();
  EXPECT_EQ(__asan_region_is_poisoned(block, pool.BlockSize()), nullptr);
  pool.Give(block);
  EXPECT_NE(__asan_region_is_poisoned(block, pool.BlockSize()), nullptr);
  EXPECT_NE(__asan_address_is_poisoned(block), 0);
  void* again = pool.Take();
  EXPECT_EQ(__asan_region_is_poisoned(again, pool.BlockSize()), nullptr);
  pool.Give(again);
}
#endif

}  // namespace
