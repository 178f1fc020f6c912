// An object of a thread's own that needs a destructor, made at its first use on the thread and
// destroyed when the thread ends. A thread_local object with a destructor registers it with the C
// library at its first use, which allocates, and the C library ends the process on the spot when
// that allocation fails; so the framework's thread-locals are all trivial, and an object that
// needs a destructor is reached through a trivial pointer and destroyed through a pthread key,
// which keeps its value without allocating. (The main thread's objects stay until the process
// ends: exit runs no key destructors.)
#pragma once
#include <pthread.h>

#include <new>

namespace qv {

// The calling thread's T, made at the first call on the thread; null when it cannot be made
// (memory ran out), and the next call tries again.
template <class T>
T* ThreadOwned() noexcept {
  struct Key {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, [](void* owned) { delete static_cast<T*>(owned); }) == 0;
  };
  static const Key key;
  thread_local T* owned = nullptr;
  if (owned || !key.made) return owned;
  T* made = nullptr;
  try {
    made = new T();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (pthread_setspecific(key.key, made) != 0) {
    delete made;
    return nullptr;
  }
  return owned = made;
}

}  // namespace qv
