#include "playlists/CPlaylistSummary.h"

CPlaylistSummary::CPlaylistSummary(CPlayList& pl) : i_plP(&pl), i_rotationOrder(&pl) {}

void CPlaylistSummary::PLS_AddSummarySong(CSong*, bool) {}
