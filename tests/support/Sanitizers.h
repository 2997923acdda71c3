#pragma once

// Whether the program runs under a sanitizer that brings an allocator of its
// own: gcc says so with __SANITIZE_*__, clang before 16 only through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SONVI_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SONVI_TEST_SANITIZED 1
#endif
#endif
#ifndef SONVI_TEST_SANITIZED
#define SONVI_TEST_SANITIZED 0
#endif
