#pragma once
// A count of the changes to the values of each key in each container: a
// value set, a value taken into or out of its container, a text made
// case-sensitive or not. Whoever kept what it read of a container's value of
// a key may take it as it was while that count stands. Pairs of key and
// container share counts (a change then also moves the others').

#include <cstdint>

#include "platform/cf/CFBase.h"

class CMeta;

class CDataChanges {
public:
    static uint64_t Count(UInt32 key, const CMeta* owner);
    static void Note(UInt32 key, const CMeta* owner);
};
