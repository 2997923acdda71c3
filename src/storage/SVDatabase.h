#pragma once
// The library's SQL song store. There is a store while a main handle
// exists: the main thread uses it, and each worker thread gets a clone of
// its own on first use, which the thread system releases when the thread's
// work is done. Without a main handle every thread gets null, and callers
// skip their SQL work.

class SVDatabase {
public:
    SVDatabase() = default;
    SVDatabase(const SVDatabase&) = delete;
    SVDatabase& operator=(const SVDatabase&) = delete;
    ~SVDatabase();

    // The calling thread's handle: null without a main handle; the main
    // handle on the main thread and on threads the thread system did not
    // set up; on a worker its clone, made on first use.
    static SVDatabase* Get();
    // Releases the calling worker's clone; nothing when it has none.
    static void UnGet();
    // Whether the calling thread holds a clone.
    static bool HasHandle();
    // Handles alive in the process, the main one included.
    static int LiveCount();

    // Opens the main handle (once); the store's schema comes with it.
    static SVDatabase* OpenMain();
    // Destroys the main handle.
    static void DisposeMain();
    // Makes the store when the library has none yet; so far nothing.
    static void Convert();
    // A developer's check: converts when there is no store; the handle.
    static SVDatabase* Test();
};
