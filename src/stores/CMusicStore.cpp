#include "stores/CMusicStore.h"

#include "foundation/SystemFacts.h"

SuperString CMusicStore::GetRamString(CFDictionaryRef dict, int reads) {
    return RamURL_Register(dict, reads);
}
