#pragma once
// A count of the changes to the values of each key: a value set, a value
// taken into or out of its container, a text made case-sensitive or not.
// Whoever kept what it read of the values of a key may take them as they
// were while the key's count stands. Keys may share a count (a change then
// also moves the others').

#include <cstdint>

#include "platform/cf/CFBase.h"

class CDataChanges {
public:
    static uint64_t Count(UInt32 key);
    static void Note(UInt32 key);
};
