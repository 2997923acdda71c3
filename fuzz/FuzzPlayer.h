#pragma once
// The CD+G player of the graphics fuzz targets: one for the whole run, put
// back as it was made before each input, since making a player's pictures
// takes far longer than most inputs take to play.

#include "display/CGraphics.h"

inline CGraphics& FuzzPlayer() {
    static CGraphics s_player(nullptr);
    // As made: black, no border, no scroll offsets, everything changed.
    const CDG_SubCode none;
    s_player.CDG_DoBorderPreset(&none);
    s_player.CDG_DoScrollPreset(&none);
    s_player.Clear(false, true);
    return s_player;
}
