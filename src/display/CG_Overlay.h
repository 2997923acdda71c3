#pragma once
// Display layers: everything shown in a graphics port is a layer that knows
// its place in the stacking order, the ports it is shown in and how to
// present itself there. Per port a layer has one scene item, whose kind the
// layer number fixes: video items (camera, song, About) are fed frames,
// pixmap items (lyrics, producer, show screen) show a picture the layer
// draws, the text item (messenger) shows text. The song layer (2) shows the
// CD+G player's enlarged picture.
//
// Main thread only; a layer's port list has its own mutex.

#include <QVideoFrameFormat>
#include <cstdint>
#include <vector>

#include "display/CGraphicsPort.h"
#include "display/RGBColorF.h"
#include "foundation/Rect.h"
#include "foundation/SuperString.h"

class CGraphics;
class CGraphicsItem;
class CGraphicsPixItem;
class CGraphicsTextItem;
class CGraphicsVideoItem;
class CPixels;
class CSong;
class QSize;
class QVideoFrame;
class QVideoSink;
class ScCGContext;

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
    // While the content is still, redraws every port of the layer.
    virtual void Invalidate();
    virtual float GetOpacity() { return 1.0f; }
    virtual CSong* GetSong() { return nullptr; }
    // Opaque black.
    virtual RGBColorF GetEraseColor();
    // Direct drawing into a port's context; not used by the item display.
    virtual void operator()(CGraphicsPort*) {}
    virtual Rect GetNativeRect() { return i_nativeR; }
    virtual void SetNativeRect(const Rect& r);
    virtual bool HasNativeRect() { return i_hasNativeR; }
    // Pixmap layers draw their content here.
    virtual void draw(ScCGContext&) {}
    // Whether the layer shows in the port: its view is visible and the
    // content's aspect-correct rectangle there, which rect receives in every
    // case, is more than 2 pixels wide and high.
    virtual bool ShouldPresentToPort(CGraphicsPort* portP, Rect* rect);
    virtual QVideoFrameFormat surfaceFormat(const QVideoFrame& frame);
    // Shows the frame in one video item of a port the layer shows in.
    virtual void present(CGraphicsVideoItem* itemP, const QVideoFrame& frame, float opacity);
    // Pushes the layer's current content to all its items.
    virtual void present() {}
    // Pixmap layers redraw one item.
    virtual void present(CGraphicsPixItem*) {}
    // Draws the layer into the item's picture (with erase, erased first;
    // without redraw an item whose picture keeps its size is only moved
    // and faded) and places it.
    virtual void present(CGraphicsPixItem* itemP, bool erase, bool redraw);
    // The messenger fills its text item.
    virtual void present(CGraphicsTextItem*) {}

    // Makes the layer's item for a port and attaches it there; null for a
    // layer number outside 1 to 7 or a port without a scene.
    CGraphicsItem* CreateGraphicsItem(CGraphicsPort* portP);
    // The content is still: in no port, no song, a song not playing or a
    // MIDI song.
    bool IsPaused();
    // Waits (letting timers fire) until a video layer knows its content
    // size, at most 5 seconds; true.
    bool waitForMeta();
    void setDimensions(const QSize& size);
    static void present(QVideoSink* sinkP, const QVideoFrame& frame);
    void present(std::vector<CGraphicsVideoItem*>& items, const QVideoFrame& frame, float opacity);
    // To each video item of the layer.
    void present(const QVideoFrame& frame, float opacity);
    // The picture as one video frame, to each video item of the layer.
    void present(CPixels& pix, float opacity);
    // present(CGraphicsPixItem*) of each pixmap item of the layer.
    void present_pix();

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
    // Not used by the item display: raises an assertion, then redraws the
    // CD+G picture into the port.
    void operator()(CGraphicsPort* portP) override;
    // A video song's frames reach the items from its movie: only the
    // opacity is set here.
    void present(CGraphicsVideoItem* itemP, const QVideoFrame& frame, float opacity) override;
    // The song's lyrics layer, when it has one, presents itself; otherwise
    // the player's 1200 x 864 picture.
    void present() override;
    using CG_Overlay::present;
    // Stores the opacity, redraws every port and presents.
    void SetOpacity(float opacity);

private:
    CGraphics* i_playerP;
    float i_opacity = 1.0f;
};
