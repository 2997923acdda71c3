#pragma once
// The program's heap on huge pages.

#include <cstddef>

// Advises huge pages for the next `bytes` of the main heap (at most a
// quarter of the machine's memory), so that a library's many small objects,
// made at once as it loads, fault in 2 MB at a time instead of 4 KB: on a
// virtual machine each fault is dear. Untouched, the space costs nothing but
// addresses. Call once, early, on the main thread; does nothing where the
// allocator is not glibc's or a sanitizer's replaces it. Answers the bytes
// advised.
size_t ReserveHugePageHeap(size_t bytes);
// Ends the reservation once that mass is made: the heap's unused end goes
// back to the system and large buffers get mappings of their own again, so
// freeing them gives their memory back. Nothing without a reservation.
void EndHugePageHeap();
// Advises huge pages for the whole 2 MB pages inside a large buffer of its
// own mapping before it is first written: a quarter-gigabyte download then
// faults in 128 times instead of 65,536. Nothing for smaller buffers or
// where the allocator is a sanitizer's.
void AdviseHugePages(void* buffer, size_t bytes);
