#pragma once
// The music store framework: what the lower layers use of it so far.

#include "foundation/SuperString.h"

class CData;
class CMeta;
class CSong;

class CMusicStore {
public:
    virtual ~CMusicStore() = default;
    // A value the store computes for one of its songs; null by default.
    virtual CData* CB_GetData(CMeta* meta, UInt32 key);
    // The store's display name.
    virtual SuperString GetStoreName();

    // One of the store's songs has been played (a store that keeps a count
    // skips its previews); the base keeps none.
    virtual void NotifyPlayed(CSong*) {}

    // Asked before one of the store's songs that may not be streamed in
    // full is played: whether the library goes on playing it. The base lets
    // it play.
    virtual bool PlaySample(CSong*) { return true; }

    // Runs the catalogue search of the store's list for the text; a store
    // without a searchable catalogue does nothing.
    virtual void search(const SuperString&) {}

    // The in-memory URL of a dictionary held in memory, for the given number
    // of reads through RamURL_GetEssence. The dictionary is retained until
    // its last read, so the caller keeps only its own reference.
    static SuperString GetRamString(CFDictionaryRef dict, int reads = 1);
};
