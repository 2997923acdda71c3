#pragma once
// The disc catalogue: track records by a disc code or a karaoke label's
// song code. A catalogue that holds song codes says so, and a song's pull
// then asks it by the code its album and track make. The catalogue files
// come with the disc lists; until then a catalogue holds what it is given
// and there is no global one.

#include <map>

#include "discs/FDB_Records.h"
#include "foundation/SuperString.h"
#include "threads/CMutex.h"

class CDPedia {
public:
    explicit CDPedia(bool songCodes = false) : i_songCodesB(songCodes) {}
    virtual ~CDPedia() = default;
    CDPedia(const CDPedia&) = delete;
    CDPedia& operator=(const CDPedia&) = delete;

    // The program's own catalogue; null while there is none.
    static CDPedia* GetGlobal() { return nullptr; }

    // It holds song codes of karaoke labels ("SC8125-05").
    bool HasSongCodes() const { return i_songCodesB; }
    // Fills the entry from the record of the code; false when there is none
    // (the entry is left as it was).
    virtual bool GetSongMeta_ByCode(const SuperString& code, FDB_Entry* entry);
    // Keeps the record under the code, replacing one held.
    void AddSong(const SuperString& code, const FDB_Entry& entry);

private:
    bool i_songCodesB;
    CMutex i_mutex;
    std::map<std::string, FDB_Entry> i_songs;
};
