#pragma once
// The song library as the file layer sees it: only its dirty mark.

#include "files/CLibraryLink.h"

class TestLibrary : public CLibraryLink {
public:
    void SetDirty(bool dirty, const char*) override { i_dirtyB = dirty; }
    bool IsPlayingPreview() const override { return false; }
    bool IsDirty() const { return i_dirtyB; }

private:
    bool i_dirtyB = false;
};
