/*
 * Base store defaults: no computed data, an empty name, and in-memory URLs made by
 * RamURL_Register.
 */
#include "stores/CMusicStore.h"

#include "foundation/SystemFacts.h"

CData* CMusicStore::CB_GetData(CMeta*, UInt32) {
    return nullptr;
}

SuperString CMusicStore::GetStoreName() {
    return SuperString();
}

SuperString CMusicStore::GetRamString(CFDictionaryRef dict, int reads) {
    return RamURL_Register(dict, reads);
}
