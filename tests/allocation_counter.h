#pragma once
// Counts heap allocations while a CountedAllocations scope is alive, so a test
// can show that a path allocates nothing. Replaces the global operator new and
// delete: include it in exactly one source file of a test executable.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace pesalibra::testing {

inline bool countingAllocations = false;
inline std::size_t allocationsCounted = 0;

// Counts the allocations made during its lifetime.
class CountedAllocations {
 public:
  CountedAllocations() noexcept {
    allocationsCounted = 0;
    countingAllocations = true;
  }
  ~CountedAllocations() { countingAllocations = false; }
  CountedAllocations(const CountedAllocations&) = delete;
  CountedAllocations& operator=(const CountedAllocations&) = delete;

  [[nodiscard]] std::size_t count() const noexcept { return allocationsCounted; }
};

}  // namespace pesalibra::testing

// GCC sees the malloc inside operator new and the free inside operator delete
// once both are inlined, and takes the pair for a mismatch; it is the pair
// the language requires of a replacement.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  if (pesalibra::testing::countingAllocations) {
    ++pesalibra::testing::allocationsCounted;
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
