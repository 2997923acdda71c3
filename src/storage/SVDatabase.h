#pragma once
// The library's SQL store. Each worker thread gets its own connection on
// first use; the thread system releases it when the thread's work is done.

class SVDatabase {
public:
    SVDatabase() = default;
    SVDatabase(const SVDatabase&) = delete;
    SVDatabase& operator=(const SVDatabase&) = delete;
    ~SVDatabase();

    // The calling thread's handle, made on first use.
    static SVDatabase* Get();
    // Releases the calling thread's handle; nothing when it has none.
    static void UnGet();
    // Whether the calling thread holds a handle.
    static bool HasHandle();
    // Handles alive in the process.
    static int LiveCount();
};
