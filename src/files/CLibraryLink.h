#pragma once
// The song library as the layers beneath it see it. The library registers
// itself (CSongDatabase::Set) while it is open; the file layer and the
// preference store mark it dirty or ask about it through this link.

struct FSRef;

class CLibraryLink {
public:
    virtual ~CLibraryLink() = default;
    // A dirty library is saved, with the preferences, by the idle-save timer;
    // a reason is logged once and kept until the next save.
    virtual void SetDirty(bool dirty, const char* reason = nullptr) = 0;
    // Whether a store preview is playing.
    virtual bool IsPlayingPreview() const = 0;

    // The open library, or null while there is none. Any thread.
    static CLibraryLink* Get();
    static void Set(CLibraryLink* library);

    // Not empty and not starting with "/": a path the library keeps relative
    // to its music folder.
    static bool IsRelativePath(const char* utf8Path);
    // Whether the item lies inside the music folder, compared by whole path
    // components ("/Music Old" is not in "/Music").
    static bool FSrIsInMusicFolder(const FSRef& ref);
};
