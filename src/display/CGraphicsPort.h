#pragma once
// A graphics port: one output surface, showing the display layers added to
// it in stacking order (lowest layer number first; equal numbers in the
// order they were added), one scene item per layer. It answers the geometry
// every layer asks: the port's bounds, the size of the content it shows and
// the aspect-correct rectangle of that content in the port. It presents
// into the scene of a window's graphics view (CPortScene, which the port
// owns); a port without one draws into a picture. CGPortVec is the other
// direction: the ports one layer is shown in.
//
// Lock order: a port's mutex, then a layer's port-list mutex. The window,
// view and scene are used on the main thread only.

#include <QList>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "display/RGBColorF.h"
#include "foundation/Rect.h"
#include "foundation/SuperString.h"
#include "prefs/CPreferences.h"
#include "threads/CMutex.h"

enum OverlayLayer : int32_t;
class CG_Overlay;
class CGraphicsItem;
class CGraphicsPixItem;
class CGraphicsTextItem;
class CGraphicsVideoItem;
class CPixels;
class CPortScene;
class CQtVideoFile;
class CSong;
class QVideoSink;
class ScCGContext;

class CGraphicsPort {
public:
    // Takes the scene; null makes a port without window (an assertion).
    explicit CGraphicsPort(CPortScene* sceneP = nullptr);
    // The scene goes, and the items in it.
    virtual ~CGraphicsPort();
    CGraphicsPort(const CGraphicsPort&) = delete;
    CGraphicsPort& operator=(const CGraphicsPort&) = delete;

    // Starts again on that scene (owned; the one before is deleted unless
    // it is the same) or off-screen picture (not owned).
    void Init(CPortScene* sceneP, CPixels* offscreenP);

    // Main thread only.
    virtual void Prepare();
    // Redraws the whole scene while the window shows.
    virtual void Invalidate();
    // Draws a picture into rect (null: the graphic bounds): into the drawing
    // context, else into the off-screen picture.
    virtual void Suck(CPixels* pix, const Rect* rect, bool copyFlag, bool keepFlag);
    // The size of the content shown: the About frame while it shows, a
    // video song's movie, the CD+G picture, or, with the camera at the
    // bottom, the camera's picture.
    virtual Rect GetNativeGraphicBounds();
    // The view's size at 0, 0; without window the off-screen picture's.
    virtual CGRect GetBoundsF();
    virtual void Flush();

    // Invalidate() of the application's video port of that window type.
    static void Invalidate(PREF_WindType type);

    void AddOverlay(CG_Overlay* overlayP);
    void RemoveOverlay(CG_Overlay* overlayP);
    // Finds the song layer and whether the camera is at the bottom; logs.
    void UpdateSongOverlay();
    // The position before the first layer with a higher number.
    std::vector<CG_Overlay*>::iterator GetInsertIterator(OverlayLayer layer);
    // The layer's item here, or null.
    CGraphicsItem* GetGraphicsItem(CG_Overlay* overlayP);
    // A copy of the layers, lowest first.
    std::vector<CG_Overlay*> GetOverlays();
    CG_Overlay* GetSongOverlay();
    // The song of the song layer, or null; main thread only.
    CSong* GetSong();
    CQtVideoFile* GetVideo_File();
    // The lowest layer, which should be the camera.
    CG_Overlay* GetCam();

    // Sets the background colour for what is drawn next.
    void Erase(bool forceBlack);
    void SetTransparent(bool transparent);
    // Transparent, or showing the camera at the bottom.
    bool IsTransparent() { return i_transparentB || i_hasCamB; }
    float GetOpacity() { return IsTransparent() ? 0.0f : 1.0f; }
    RGBColorF GetBackColor() const { return i_backColor; }
    float HiDPI_ScaleFactor();
    const SuperString& GetGPName() const { return i_name; }

    // The aspect-correct rectangle of the native content in the port.
    Rect GetGraphicBounds();
    CGRect GetGraphicBoundsF();

    // The mean of the last five readings of the paint rate.
    float GetFPS();
    void DebugReportFPS() {}
    void DebugShow(CPixels*) {}
    // Not used: raises an assertion.
    void Draw();
    // Erases, then lets each layer draw itself into the drawing context.
    void Draw_LowLevel();

    CPortScene* GetScene() const { return i_sceneP.get(); }
    bool HasWindow() const { return i_sceneP != nullptr; }

    // Paints of the view since the last reading; the view adds one a paint.
    SInt64 i_frameCount = 0;

protected:
    // A drawing context for direct drawing; none in the item-based display.
    ScCGContext* i_contextP = nullptr;

private:
    double i_fpsTime;
    CG_Overlay* i_songOverlayP = nullptr;
    bool i_hasCamB = false;
    std::deque<float> i_fpsSamples;
    RGBColorF i_backColor;
    bool i_transparentB = false;
    SuperString i_name;
    std::map<CG_Overlay*, CGraphicsItem*> i_itemMap;
    std::unique_ptr<CPortScene> i_sceneP;
    CPixels* i_offscreenP = nullptr;
    CMutex i_mutex;
    std::vector<CG_Overlay*> i_overlays;
};

// The ports of one layer, without duplicates, under their own mutex.
class CGPortVec {
public:
    // Appends unless present.
    void add(CGraphicsPort* portP);
    void remove(CGraphicsPort* portP);
    size_t size();
    // A copy of the ports, in order.
    std::vector<CGraphicsPort*> GetPorts();
    // The song of the first port's song layer; main thread only.
    CSong* GetSong();
    // The layer's items of one kind, one per port that has one, in port
    // order; an item of another kind raises an assertion and is left out.
    std::vector<CGraphicsTextItem*> getGraphicsTextItemVec(CG_Overlay* overlayP);
    std::vector<CGraphicsVideoItem*> getGraphicsVideoItemVec(CG_Overlay* overlayP);
    std::vector<CGraphicsPixItem*> getGraphicsPixItemVec(CG_Overlay* overlayP);
    // The video sinks of the layer's video items.
    QList<QVideoSink*> getOutputSurfaceVec(CG_Overlay* overlayP);
    // Invalidate() of every port, in order.
    void Invalidate();

private:
    template <class Item>
    std::vector<Item*> ItemsOfKind(CG_Overlay* overlayP, const char* assertion);

    CMutex i_mutex;
    std::vector<CGraphicsPort*> i_ports;
};

// What a layer does to each of its ports, main thread only.
struct CG_PortInval {
    void operator()(CGraphicsPort* portP) const;
};
struct CG_PortFlush {
    void operator()(CGraphicsPort* portP) const;
};
// Not used: raises an assertion.
struct CG_DrawNow {
    void operator()(CGraphicsPort* portP) const;
};

// The content fitted into the container with its aspect ratio, centred and
// snapped to whole pixels; an empty container comes back unchanged.
CGRect GetRect_ScaledCorrectAspectRatioF(const CGRect& content, const CGRect& container);
Rect GetRect_ScaledCorrectAspectRatio(const Rect& content, const Rect& container);
