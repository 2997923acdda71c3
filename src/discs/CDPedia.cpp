/*
 * Looks up and stores song records in a map keyed by the code's UTF-8 text; each call holds the
 * catalogue's mutex for its whole run.
 */
#include "discs/CDPedia.h"

bool CDPedia::GetSongMeta_ByCode(const SuperString& code, FDB_Entry* entry) {
    ScMutex lock(&i_mutex);
    const auto found = i_songs.find(code.utf8_cstr());
    if (found == i_songs.end()) return false;
    if (entry) *entry = found->second;
    return true;
}

void CDPedia::AddSong(const SuperString& code, const FDB_Entry& entry) {
    ScMutex lock(&i_mutex);
    i_songs[code.utf8_cstr()] = entry;
}
