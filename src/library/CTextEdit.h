#pragma once
// The browser window's search field as the song library sees it. The
// interface tier makes it over the window's own field (ILibraryUi); the
// library sets its callback and reads and sets its text. Main thread only.

#include "foundation/SuperString.h"

class CTextEdit {
public:
    // Called with the field's text when its clear button empties it and from
    // its key handling.
    using Callback = void (*)(const SuperString& text, void* userData);

    virtual ~CTextEdit() = default;
    virtual void SetCallback(Callback callback, void* userData) = 0;
    virtual SuperString CopyText() = 0;
    virtual void SetText(const SuperString& text) = 0;
    virtual void SelectAll() = 0;
    // Whether the list searches as the user types.
    virtual void SetRealtimeSearch(bool on) = 0;
};
