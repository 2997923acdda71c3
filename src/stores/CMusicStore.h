#pragma once
// The music store framework: what the lower layers use of it so far.

#include "foundation/SuperString.h"

class CMusicStore {
public:
    // The in-memory URL of a dictionary held in memory, for the given number
    // of reads through RamURL_GetEssence. The dictionary is retained until
    // its last read, so the caller keeps only its own reference.
    static SuperString GetRamString(CFDictionaryRef dict, int reads = 1);
};
