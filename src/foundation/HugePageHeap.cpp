/*
 * Advises the kernel to back heap memory with 2 MB pages, but only in glibc Linux builds without a
 * sanitizer. ReserveHugePageHeap grows the main heap by one large block, advises that block's
 * whole huge pages and frees it while trimming is held off, so later small allocations land on
 * advised memory. EndHugePageHeap lifts that hold. Sanitizer builds define SONVI_OWN_ALLOCATOR,
 * which turns every call into a no-op.
 */
#include "foundation/HugePageHeap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SONVI_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define SONVI_OWN_ALLOCATOR 1
#endif
#endif

#if defined(__GLIBC__) && defined(__linux__) && !defined(SONVI_OWN_ALLOCATOR)
namespace {

// Exchanged to false in EndHugePageHeap, so its restore runs once per reservation.
std::atomic<bool> s_reserved{false};
// glibc's own defaults, which setting either value turns off.
constexpr int kTrimThreshold = 128 * 1024;
#if defined(MADV_HUGEPAGE)
constexpr int kMapCount = 65536;
#endif

} // namespace
#endif

void AdviseHugePages(void* buffer, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(SONVI_OWN_ALLOCATOR)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    // A buffer at 0x1000 of 5 MB rounds to first 0x200000 and end 0x400000, so one 2 MB page is
    // advised.
    const uintptr_t first = (uintptr_t(buffer) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (uintptr_t(buffer) + bytes) & ~(kHugePage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

size_t ReserveHugePageHeap(size_t bytes) {
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(SONVI_OWN_ALLOCATOR)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // With 8 GB of physical memory, a 4 GB request is cut to 2 GB. Under 8 MB (four huge pages)
    // nothing is advised.
    if (pages > 0 && pageSize > 0) bytes = std::min(bytes, size_t(pages) * size_t(pageSize) / 4);
    if (bytes < 4 * kHugePage) return 0;
    // The block must come from the heap's own end, not a mapping of its own
    // (which free would give back with its advice), and once freed it must
    // stay: the heap is not trimmed below it until the reservation ends.
    if (mallopt(M_TRIM_THRESHOLD, int(std::min<size_t>(bytes * 2, 0x7FFFFFFF))) == 0) return 0;
    // Set before allocating so that the failure path's EndHugePageHeap restores the trim
    // threshold.
    s_reserved = true;
    // With no mappings allowed, malloc must take the block from the main heap's end.
    mallopt(M_MMAP_MAX, 0);
    void* block = std::malloc(bytes);
    mallopt(M_MMAP_MAX, kMapCount);
    if (!block) {
        EndHugePageHeap();
        return 0;
    }
    const uintptr_t first = (uintptr_t(block) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (uintptr_t(block) + bytes) & ~(kHugePage - 1);
    const bool advised = end > first && madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE) == 0;
    std::free(block);
    // Answers 0 when madvise failed or no whole huge page fit inside the block.
    return advised ? size_t(end - first) : 0;
#else
    (void)bytes;
    return 0;
#endif
}

void EndHugePageHeap() {
#if defined(__GLIBC__) && defined(__linux__) && !defined(SONVI_OWN_ALLOCATOR)
    if (!s_reserved.exchange(false)) return;
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    malloc_trim(size_t(kTrimThreshold));
#endif
}
