// Counts the program's own C++ allocations by replacing the global operator
// new. The array, nothrow and sized forms of the standard library all come
// here (or to the aligned form); deletes stay the library's, which free
// with free(), matching the malloc below.
#include <atomic>
#include <cstdlib>
#include <new>

#include "HeapCounter.h"

namespace {

std::atomic<unsigned long long> g_cxxAllocations{0};

}  // namespace

extern "C" unsigned long long cxx_allocations(void) { return g_cxxAllocations.load(std::memory_order_relaxed); }

void* operator new(std::size_t size) {
  g_cxxAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* operator new(std::size_t size, std::align_val_t alignment) {
  g_cxxAllocations.fetch_add(1, std::memory_order_relaxed);
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = (size + align - 1) / align * align;
  if (void* p = std::aligned_alloc(align, rounded == 0 ? align : rounded)) return p;
  throw std::bad_alloc();
}
