#pragma once
// The lyrics layer (3): a song's lyric pages over the song's own picture,
// drawn into picture items. So far it carries the opacity the song layer
// gives it and presents its picture items; the pages, their sweeps and
// fades grow here.

#include "display/CG_Overlay.h"

class CMediaOverlay : public CG_Overlay {
public:
    // The song is kept once the layer draws the song's pages.
    CMediaOverlay(CSong*, bool eraseBeforeSweep);

    float GetOpacity() override { return i_opacity; }
    // Redraws the item, erasing it first.
    void present(CGraphicsPixItem* itemP) override;
    using CG_Overlay::present;
    // Sets the opacity and presents the layer's picture items.
    void present(float opacity);
    bool GetEraseBeforeSweep() const { return i_eraseBeforeSweepB; }

private:
    bool i_eraseBeforeSweepB;
    float i_opacity = 1.0f;
};
