#include "display/CG_Overlay.h"

#include "display/CGraphics.h"
#include "display/DisplayHooks.h"
#include "foundation/Log.h"

CG_Overlay::CG_Overlay(OverlayLayer layer) : i_layer(layer) {
    Logf("creating overlay <%s>\n", TypeToString(layer));
    SetNativeRect(CGraphics::i_cdgR);
}

CG_Overlay::~CG_Overlay() {
    Logf("deleting overlay <%s>\n", TypeToString(i_layer));
}

const char* CG_Overlay::TypeToString(OverlayLayer layer) {
    switch (layer) {
    case kOverlay_Camera:
        return "Camera";
    case kOverlay_Song:
        return "Song";
    case kOverlay_MediaStream:
        return "MediaStream";
    case kOverlay_Producer:
        return "Producer";
    case kOverlay_ShowScreen:
        return "ShowScreen";
    case kOverlay_About:
        return "About";
    case kOverlay_Messenger:
        return "Messenger";
    }
    return "wtf?";
}

SuperString CG_Overlay::GetTypeString() {
    return SuperString(TypeToString(i_layer));
}

RGBColorF CG_Overlay::GetEraseColor() {
    return RGBColorF{1.0f, 0.0f, 0.0f, 0.0f};
}

void CG_Overlay::SetNativeRect(const Rect& r) {
    i_nativeR = r;
    i_hasNativeR = !QD_EmptyRect(r);
}

CGraphicsOverlay::CGraphicsOverlay(OverlayLayer layer, CGraphics* playerP)
    : CG_Overlay(layer), i_playerP(playerP) {}

SuperString CGraphicsOverlay::GetTypeString() {
    SuperString name(TypeToString(i_layer));
    name.append(SuperString(": "));
    name.append(Display_SongTitle(GetSong()));
    return name;
}

CSong* CGraphicsOverlay::GetSong() {
    return i_playerP ? i_playerP->GetSong() : nullptr;
}

RGBColorF CGraphicsOverlay::GetEraseColor() {
    if (Display_VideoFile(GetSong())) return RGBColorF{0.0f, 0.0f, 0.0f, 0.0f};
    RGBColorF color = RGBConvert48toF(i_playerP ? i_playerP->GetBorderColor() : RGBColor{0, 0, 0});
    color.alpha = i_opacity;
    return color;
}

void CGraphicsOverlay::SetOpacity(float opacity) {
    i_opacity = opacity;
    i_ports.Invalidate();
    present();
}
