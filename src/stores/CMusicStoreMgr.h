#pragma once
// The music-store manager. So far only the calls the application makes of
// it: there is no manager yet, so Get answers null.

#include "foundation/SuperString.h"

class CSong;

class CMusicStoreMgr {
public:
    CMusicStoreMgr(const CMusicStoreMgr&) = delete;
    CMusicStoreMgr& operator=(const CMusicStoreMgr&) = delete;

    // The manager; with make it is made when stores are enabled.
    static CMusicStoreMgr* Get(bool make);
    // The registry of store types at start-up and the manager's end at
    // shutdown; nothing to make or end yet.
    static void PreAlloc() {}
    static void Dispose() {}
    // The icon file name (with its extension) of a store's source list.
    SuperString GetStoreIconName(int sourceType);
    // Whether a store type is part of this release (true for every type
    // that is no store). Until stores register, every type is.
    static bool EnableInRelease(int) { return true; }
    // Finishes a purchased song after its metadata pull: copies the store's
    // metadata into it, pushes it and may play it. True when it did; no
    // store finishes a purchase yet.
    bool CompletePurchase(CSong* song);

private:
    CMusicStoreMgr() = default;
};
