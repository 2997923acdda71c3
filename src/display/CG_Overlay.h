#pragma once
// Display layers: everything shown in a graphics port is a layer that knows
// its place in the stacking order and the ports it is shown in. The song
// layer (2) shows the CD+G player's enlarged picture.

#include <cstdint>

#include "display/CGraphicsPort.h"
#include "display/RGBColorF.h"
#include "foundation/Rect.h"
#include "foundation/SuperString.h"

class CGraphics;
class CSong;

enum OverlayLayer : int32_t {
    kOverlay_Camera = 1,
    kOverlay_Song = 2,
    kOverlay_MediaStream = 3,
    kOverlay_Producer = 4,
    kOverlay_ShowScreen = 5,
    kOverlay_About = 6,
    kOverlay_Messenger = 7,
};

class CG_Overlay {
public:
    // Logs "creating overlay <name>"; the native size is the CD+G picture's.
    explicit CG_Overlay(OverlayLayer layer);
    // Logs "deleting overlay <name>". The owner removes the layer from its
    // ports first.
    virtual ~CG_Overlay();
    CG_Overlay(const CG_Overlay&) = delete;
    CG_Overlay& operator=(const CG_Overlay&) = delete;

    // "Camera", "Song", ... and "wtf?" for a number outside 1 to 7.
    static const char* TypeToString(OverlayLayer layer);

    virtual SuperString GetTypeString();
    virtual float GetOpacity() { return 1.0f; }
    virtual CSong* GetSong() { return nullptr; }
    // Opaque black.
    virtual RGBColorF GetEraseColor();
    virtual Rect GetNativeRect() { return i_nativeR; }
    virtual void SetNativeRect(const Rect& r);
    virtual bool HasNativeRect() { return i_hasNativeR; }
    // Pushes the layer's current content to its ports.
    virtual void present() {}

    OverlayLayer GetLayer() const { return i_layer; }
    void SetDrawHighQual(bool on) { i_drawHighQual = on; }

    bool i_drawHighQual = true;
    const OverlayLayer i_layer;
    CGPortVec i_ports;

private:
    Rect i_nativeR = {0, 0, 0, 0};
    bool i_hasNativeR = false;
};

class CGraphicsOverlay : public CG_Overlay {
public:
    CGraphicsOverlay(OverlayLayer layer, CGraphics* playerP);
    ~CGraphicsOverlay() override = default;

    // "Song: " and the song's title.
    SuperString GetTypeString() override;
    float GetOpacity() override { return i_opacity; }
    CSong* GetSong() override;
    // For a video song transparent black; otherwise the player's border
    // colour at the layer's opacity.
    RGBColorF GetEraseColor() override;
    // Stores the opacity, redraws every port and presents.
    void SetOpacity(float opacity);

private:
    CGraphics* i_playerP;
    float i_opacity = 1.0f;
};
