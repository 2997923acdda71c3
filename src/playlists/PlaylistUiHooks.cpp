/*
 * Holds the one hook table for the process, made on first use.
 */
#include "playlists/PlaylistUiHooks.h"

CPlaylistUiHooks& PlaylistUiHooks() {
    static CPlaylistUiHooks s_hooks;
    return s_hooks;
}
