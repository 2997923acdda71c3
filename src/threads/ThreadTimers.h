#pragma once
// Small services of the thread system that reach a fork by its id.

#include "foundation/SuperString.h"

// The calling thread's name; empty, without a failed check, for a thread
// nobody named.
SuperString CurThreadName();

// Sets the interval of the timer that fork runs, from any thread, without
// touching the timer object: it may end meanwhile on the main thread, and
// then nothing happens. 0 fires it at once.
void SetForkTimerFireInterval(long forkRef, double seconds);
