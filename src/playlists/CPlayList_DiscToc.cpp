// A playlist about to be burned stands for a disc: its songs, in the list's
// manual order, are the disc's tracks.

#include "discs/CDiscReader.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayList_DiscToc.h"
#include "playlists/CPlayListItem.h"
#include "songs/CSong.h"
#include "threads/CAppState.h"

namespace {

int PlaylistDurations(CPlayList* list, std::vector<unsigned>* durations, size_t* itemCount, unsigned* total) {
    durations->clear();
    *total = 0;
    *itemCount = list->size();
    for (long i = 0, n = long(list->size()); i < n; ++i) {
        CPlayListItem* item = list->GetIndSortedItem(i);
        if (!item) continue;
        CSong* song = item->GetSong(false);
        if (!song) return 1;
        // Untrimmed: the whole song goes onto the disc.
        const unsigned sectors = song->GetDuration(0);
        durations->push_back(sectors);
        // The disc's length is the sum of what it holds; a summary not yet
        // brought up to date would give the lead-out a wrong place.
        *total += sectors;
        IdleGraphics_IfMain("Playlist TOC");
    }
    return 0;
}

} // namespace

void InstallPlaylistDiscDurations() {
    SetPlaylistDiscDurations(&PlaylistDurations);
}
