/* Heap allocation counters of the benchmark process (HeapCounter.c, and
 * AllocationCounter.cpp for the C++ side). */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* False when the allocator is not ours to count (sanitizer builds). */
int heap_counting_available(void);
/* Allocations (malloc, calloc, realloc, aligned forms) since the start. */
unsigned long long heap_allocations(void);
/* operator new calls since the start: the project's own C++ allocations. */
unsigned long long cxx_allocations(void);

#ifdef __cplusplus
}
#endif
