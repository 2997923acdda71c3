#pragma once
// The camera layer (1): the lowest layer of every video port, whose native
// size is the camera picture's. The feed that fills it grows here.

#include "display/CG_Overlay.h"

class CCameraOverlay : public CG_Overlay {
public:
    CCameraOverlay() : CG_Overlay(kOverlay_Camera) {}
    // A camera picture always has a size.
    bool HasNativeRect() override { return true; }
};

// Whether the layer is the camera's (layer 1).
bool IsCamOverlay(CG_Overlay* overlayP);
