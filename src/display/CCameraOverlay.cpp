/*
 * Tells whether a layer is the camera layer; a null layer is not.
 */
#include "display/CCameraOverlay.h"

bool IsCamOverlay(CG_Overlay* overlayP) {
    return overlayP && overlayP->GetLayer() == kOverlay_Camera;
}
