#pragma once
// The thread system.

#include <cstddef>

class CThreads {
public:
    static constexpr size_t kSprintfBufSize = 65536;
    // The calling thread's formatting buffer, zero-filled on first use; the
    // pointer stays valid for the thread's life.
    static char* GetSprintfBuf();
};
