#pragma once
// The metadata container every song owns. So far it knows its song; reading
// missing keys from the SQL song store and the reactions to changes come
// with the song's metadata.

#include "songs/CMeta.h"

class CSongMeta : public CMeta {
public:
    explicit CSongMeta(CSong* song) : i_songP(song) {}
    CSong* GetSong() override { return i_songP; }

    // Set once the song's metadata file was read (or need not be: a song
    // loaded from the SQL store has its values in its row).
    CMutex_bool i_pulledB{false};

private:
    CSong* i_songP;
};
