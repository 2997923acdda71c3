/*
 * Forwards presentation to the base overlay, erasing first, and presents the layer's picture items
 * at the given opacity.
 */
#include "formats/CMediaOverlay.h"

CMediaOverlay::CMediaOverlay(CSong*, bool eraseBeforeSweep)
    : CG_Overlay(kOverlay_MediaStream), i_eraseBeforeSweepB(eraseBeforeSweep) {}

void CMediaOverlay::present(CGraphicsPixItem* itemP) {
    CG_Overlay::present(itemP, true, true);
}

void CMediaOverlay::present(float opacity) {
    i_opacity = opacity;
    present_pix();
}
