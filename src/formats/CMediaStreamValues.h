#pragma once
// The look settings of timed lyrics, as far as the preferences need them.

#include "platform/cf/CFDictionary.h"

class CMediaStreamValues {
public:
    // +1. The settings of values (null: the defaults) as a dictionary; a
    // voice of -1 means all voices.
    static CFMutableDictionaryRef CopyAsDict_s(const CMediaStreamValues* values, int voice);
};
