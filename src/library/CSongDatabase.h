#pragma once
// The song library, as far as file references need it.

#include <atomic>

#include "files/CLibraryLink.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CSongDatabase : public CLibraryLink {
public:
    // The library of the running application, or null while there is none.
    // Set also registers it as the link of the layers beneath.
    static CSongDatabase* Get();
    static void Set(CSongDatabase* library);

    // Not empty and not starting with "/".
    static bool IsRelativePath(const ustring& path);
    // FSrIsInMusicFolder comes from the link.

    // A dirty library is saved, with the preferences, by the idle-save timer.
    void SetDirty(bool dirty, void* unused = nullptr) override { i_dirtyB = dirty, (void)unused; }
    bool IsDirty() const { return i_dirtyB; }
    // Whether a store preview is playing.
    bool IsPlayingPreview() const override { return i_playingPreviewB; }
    void SetPlayingPreview(bool on) { i_playingPreviewB = on; }

private:
    std::atomic<bool> i_dirtyB{false};
    std::atomic<bool> i_playingPreviewB{false};
};
