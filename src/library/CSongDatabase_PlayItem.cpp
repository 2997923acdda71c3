// Tempo, key and lead-vocal channel of what is playing: the values live on
// the playing list's current item, whose metadata keeps them in the
// singer's settings for the song (or in the song itself without a singer),
// and the song's change reactions apply them to the sound at once.

#include "audio/PitchTempoSettings.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"

CPlayListItem* CSongDatabase::GetCurPlayingItem() const {
    return i_curPlayListP ? i_curPlayListP->GetCurPliP() : nullptr;
}

float CSongDatabase::GetTempo() {
    CPlayListItem* item = GetCurPlayingItem();
    return item ? item->GetTempo() : 1.0f;
}

void CSongDatabase::SetTempoDelta(float delta) {
    CPlayListItem* item = GetCurPlayingItem();
    if (!item) return;
    item->SetTempo(delta == 0 ? 1.0f : ValidateTempo(item->GetTempo() + delta));
}

short CSongDatabase::GetPitch() {
    CPlayListItem* item = GetCurPlayingItem();
    return item ? item->GetPitch() : 0;
}

void CSongDatabase::SetPitchDelta(short delta) {
    CPlayListItem* item = GetCurPlayingItem();
    if (!item) return;
    item->SetPitch(delta == 0 ? 0 : ValidatePitch(short(item->GetPitch() + delta)));
}

KT_SuppressTrackType CSongDatabase::GetVocalTrack() {
    CPlayListItem* item = GetCurPlayingItem();
    return item ? item->GetVocalTrack() : static_cast<KT_SuppressTrackType>(-1);
}

void CSongDatabase::SetVocalTrack(KT_SuppressTrackType track) {
    if (CPlayListItem* item = GetCurPlayingItem()) item->SetVocalTrack(track);
}

void CSongDatabase::ToggleSuppressVocalTrack(unsigned short menuItem) {
    auto track = static_cast<int>(GetVocalTrack());
    // Menu items 22, 23 and 24 stand for the channels 1, 2 and 3; choosing
    // the checked one turns suppression off.
    if (menuItem >= 22 && menuItem <= 24) {
        const int channel = menuItem - 21;
        track = track == channel ? 0 : channel;
    }
    SetVocalTrack(static_cast<KT_SuppressTrackType>(track));
}
