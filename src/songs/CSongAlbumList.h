#pragma once
// The versions of one song in the library: the library songs whose name and
// artist order equal to its own, i.e. the same song on other albums. All
// its songs point at the one list; it deletes itself when the last leaves.

#include <vector>

#include "foundation/SuperString.h"

class CSong;

class CSongAlbumList {
public:
    // Fills the list from the library's songs sorted by name. A member that
    // still belonged to an older list leaves that one first, so no song
    // keeps a list that another list's deletion could free.
    explicit CSongAlbumList(CSong* song);
    CSongAlbumList(const CSongAlbumList&) = delete;
    CSongAlbumList& operator=(const CSongAlbumList&) = delete;

    // Library songs only; the song then points at this list.
    void AddSong(CSong* song);
    // Clears the song's pointer; deletes the list when it became empty.
    void RemoveSong(CSong* song);
    // The first member whose 'albm' matches, ignoring case; -1 after an
    // assertion when none does.
    SInt16 ItemToIndex(const SuperString& album);

    std::vector<CSong*> i_vec;

private:
    ~CSongAlbumList() = default;
    void Fill(CSong* song);
    // Takes a song that may belong to another list.
    void Take(CSong* song);
};
