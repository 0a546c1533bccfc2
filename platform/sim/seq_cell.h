#pragma once
// A small value read far more often than it is written (the cursor, the clock's state), readable
// without a lock: writers, one at a time (they hold a lock of their own), bump a sequence count
// to odd, store the value's words and bump it to even; a reader retries until it read the words
// between two equal even counts. Every access is atomic, so the sanitizers see no race.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace panevo::sim {

template <class T>
class SeqCell {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) % sizeof(uint64_t) == 0,
                "a SeqCell holds a plain value made of whole 64-bit words");
  static constexpr size_t kWords = sizeof(T) / sizeof(uint64_t);

 public:
  explicit SeqCell(const T& value) { Store(value); }

  T Load() const {
    uint64_t words[kWords];
    for (;;) {
      uint64_t before = _version.load(std::memory_order_acquire);
      for (size_t i = 0; i < kWords; ++i) words[i] = _words[i].load(std::memory_order_relaxed);
      std::atomic_thread_fence(std::memory_order_acquire);
      if (!(before & 1) && _version.load(std::memory_order_relaxed) == before) break;
    }
    T value;
    std::memcpy(&value, words, sizeof(T));
    return value;
  }

  // Callers serialise their writes.
  void Store(const T& value) {
    uint64_t words[kWords];
    std::memcpy(words, &value, sizeof(T));
    uint64_t v = _version.load(std::memory_order_relaxed);
    _version.store(v + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    for (size_t i = 0; i < kWords; ++i) _words[i].store(words[i], std::memory_order_relaxed);
    _version.store(v + 2, std::memory_order_release);
  }

 private:
  std::atomic<uint64_t> _version{0};
  std::atomic<uint64_t> _words[kWords];
};

}  // namespace panevo::sim
