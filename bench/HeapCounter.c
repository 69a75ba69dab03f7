/* Counts every heap allocation of the process, the codec libraries' included:
 * the allocation functions are taken over here and handed on to the C
 * library's allocator, so a block freed anywhere goes back to the same heap.
 * Counting is a relaxed atomic increment, safe from any thread.
 *
 * Sanitizer builds keep their own allocator: the counters then stay at zero
 * and heap_counting_available() says so. */
#include "HeapCounter.h"

#include <errno.h>
#include <stddef.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

int heap_counting_available(void) { return 0; }
unsigned long long heap_allocations(void) { return 0; }

#else

static unsigned long long g_allocations;

static void count_one(void) { __atomic_fetch_add(&g_allocations, 1, __ATOMIC_RELAXED); }

int heap_counting_available(void) { return 1; }
unsigned long long heap_allocations(void) { return __atomic_load_n(&g_allocations, __ATOMIC_RELAXED); }

/* The C library's own entry points (exported by glibc for this purpose). */
extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void* block);

void* malloc(size_t size) {
  count_one();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  count_one();
  return __libc_calloc(count, size);
}

/* Growing a block counts as an allocation: it may move. */
void* realloc(void* block, size_t size) {
  count_one();
  return __libc_realloc(block, size);
}

void free(void* block) { __libc_free(block); }

void* memalign(size_t alignment, size_t size) {
  count_one();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  count_one();
  return __libc_memalign(alignment, size);
}

/* av_malloc's allocator. */
int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  count_one();
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *block = p;
  return 0;
}

#endif
