// Counts heap allocations of a benchmark program: malloc, calloc and realloc are replaced by
// counting wrappers (operator new goes through malloc). Include in one file of the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

inline std::atomic<int64_t> g_bench_allocations{0};

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
  g_bench_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  g_bench_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  g_bench_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, n);
}
}
