#pragma once
// The state of a drag a data browser takes part in, as its data source sees
// it: a dictionary of what is dragged. So far it only carries the
// dictionary; the flavours and the pasteboard come with dragging.

#include "foundation/CCFDictionary.h"

class CDragRef {
public:
    // Keeps a reference to the dictionary.
    explicit CDragRef(CFMutableDictionaryRef dict) : i_dict(dict, true) {}

    CCFDictionary& GetDict() { return i_dict; }

private:
    CCFDictionary i_dict;
};
