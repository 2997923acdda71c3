/*
 * Ties a window's scene, or an offscreen picture, to the stack of display layers it shows, kept
 * sorted by layer number with the lowest first. Adding a layer creates its scene item, stacks it
 * to match that order and enters the port in the layer's own port list; removing undoes all three,
 * and UpdateSongOverlay then recomputes the topmost song layer and the camera flag. Drawing erases
 * to a background colour and calls each layer bottom-up, and the geometry helpers letterbox a
 * layer's native picture into the view. CGPortVec is the layer's side: a locked list of the ports
 * that show it.
 */
#include "display/CGraphicsPort.h"

#include <algorithm>
#include <numeric>

#include "display/CCameraOverlay.h"
#include "display/CG_Overlay.h"
#include "display/CGraphics.h"
#include "display/CGraphicsItem.h"
#include "display/CPixels.h"
#include "display/CPortScene.h"
#include "display/CQtVideoFile.h"
#include "display/DisplayHooks.h"
#include "display/ScCGContext.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "platform/cf/CFDate.h"
#include "threads/CAppState.h"

namespace {

constexpr RGBColorF kOpaqueBlack{1.0f, 0.0f, 0.0f, 0.0f};
// GetFPS averages at most this many recent nonzero rates.
constexpr size_t kFPSSamples = 5;

} // namespace

CGraphicsPort::CGraphicsPort(CPortScene* sceneP) : i_fpsTime(CFAbsoluteTimeGetCurrent()) {
    Init(sceneP, nullptr);
}

CGraphicsPort::~CGraphicsPort() {
    // Owners remove their layers first; one left behind must not keep a
    // dangling port. The scene deletes the items still in it.
    ScMutex lock(i_mutex);
    for (CG_Overlay* overlayP : i_overlays) overlayP->i_ports.remove(this);
    // The scene must not point back at a port being destroyed.
    if (i_sceneP) i_sceneP->i_portP = nullptr;
}

void CGraphicsPort::Init(CPortScene* sceneP, CPixels* offscreenP) {
    i_contextP = nullptr;
    i_frameCount = 0;
    i_hasCamB = false;
    i_songOverlayP = nullptr;
    i_transparentB = false;
    i_backColor = kOpaqueBlack;
    // Ownership changes only for a different scene; passing the scene already held leaves it in
    // place.
    if (i_sceneP.get() != sceneP) i_sceneP.reset(sceneP);
    i_offscreenP = offscreenP;
    if (!i_sceneP) {
        AssertAlert("i_windP0", __FILE__, __LINE__, true);
        i_name = SuperString("Artwork");
        return;
    }
    i_sceneP->i_portP = this;
    const SuperString title = i_sceneP->GetWindowTitle();
    // The port is named after its window title when that names a video window, else Artwork, as it
    // also is without a scene.
    i_name = IsVideoString(title) ? title : SuperString("Artwork");
}

void CGraphicsPort::Prepare() {
    AssertMainThread_PleaseCrash();
    if (i_sceneP) i_sceneP->Prepare();
}

void CGraphicsPort::Invalidate() {
    AssertMainThread_PleaseCrash();
    if (i_sceneP && i_sceneP->IsWindowShowing()) i_sceneP->InvalidateScene();
}

void CGraphicsPort::Invalidate(PREF_WindType type) {
    if (CGraphicsPort* portP = Display_VideoPort(type)) portP->Invalidate();
}

void CGraphicsPort::Flush() {
    AssertMainThread_PleaseCrash();
    if (i_sceneP) i_sceneP->Flush();
}

std::vector<CG_Overlay*>::iterator CGraphicsPort::GetInsertIterator(OverlayLayer layer) {
    // The first layer numbered above the new one, so equal numbers go after those present: with
    // layers 1, 4, 7 a second 4 goes before 7.
    return std::find_if(i_overlays.begin(), i_overlays.end(),
                        [layer](CG_Overlay* o) { return o->GetLayer() > layer; });
}

void CGraphicsPort::AddOverlay(CG_Overlay* overlayP) {
    if (!overlayP) return;
    ScMutex lock(i_mutex);
    // The position is found before the item exists so that the new item can be stacked directly
    // below the item of the next higher layer.
    const auto pos = GetInsertIterator(overlayP->GetLayer());
    Logf("<%s> adding overlay <%s>\n", i_name.utf8_cstr(), overlayP->GetTypeString().utf8_cstr());
    // A layer shown here already keeps its one item.
    if (i_itemMap.count(overlayP)) {
        AssertAlert("itemP == NULL", __FILE__, __LINE__, true);
        return;
    }
    CGraphicsItem* itemP = overlayP->CreateGraphicsItem(this);
    i_itemMap[overlayP] = itemP;
    if (pos != i_overlays.end()) {
        CGraphicsItem* aboveP = i_itemMap.count(*pos) ? i_itemMap[*pos] : nullptr;
        if (!aboveP)
            AssertAlert("insertBeforeItemP", __FILE__, __LINE__, true);
        else if (itemP)
            itemP->StackBefore(aboveP);
    }
    // Inserted by index at the position found earlier, keeping the list sorted lowest layer first.
    const ptrdiff_t at = pos - i_overlays.begin();
    i_overlays.insert(i_overlays.begin() + at, overlayP);
    // The layer's own port list lets it reach every port that shows it.
    overlayP->i_ports.add(this);
    UpdateSongOverlay();
}

void CGraphicsPort::RemoveOverlay(CG_Overlay* overlayP) {
    ScMutex lock(i_mutex);
    Logf("<%s> removing overlay <%s>\n", i_name.utf8_cstr(),
         overlayP ? overlayP->GetTypeString().utf8_cstr() : "");
    const auto found = std::find(i_overlays.begin(), i_overlays.end(), overlayP);
    if (found != i_overlays.end()) {
        overlayP->i_ports.remove(this);
        i_overlays.erase(found);
    }
    const auto entry = i_itemMap.find(overlayP);
    CGraphicsItem* itemP = entry == i_itemMap.end() ? nullptr : entry->second;
    if (entry != i_itemMap.end()) i_itemMap.erase(entry);
    if (!itemP) {
        AssertAlert("itemP", __FILE__, __LINE__, true);
    } else {
        // The item leaves its scene before it is deleted.
        itemP->setPort(nullptr);
        delete itemP;
    }
    UpdateSongOverlay();
}

void CGraphicsPort::UpdateSongOverlay() {
    // Runs with i_mutex already held when called from AddOverlay and RemoveOverlay, so that mutex
    // has to allow relocking by its holder.
    ScMutex lock(i_mutex);
    i_songOverlayP = nullptr;
    // The song layer is the topmost one whose type string starts with Song, searched from the
    // highest layer down.
    for (auto it = i_overlays.rbegin(); it != i_overlays.rend(); ++it)
        if ((*it)->GetTypeString().StartsWith(SuperString("Song"))) {
            i_songOverlayP = *it;
            break;
        }
    // A camera counts only as the bottom layer; GetCam and GetNativeGraphicBounds rely on this
    // flag.
    i_hasCamB = !i_overlays.empty() && IsCamOverlay(i_overlays.front());

    Log("-------------------", true);
    Logf("%s overlays:\n", i_name.utf8_cstr());
    for (auto it = i_overlays.rbegin(); it != i_overlays.rend(); ++it)
        Logf("-->Overlay <%s>\n", (*it)->GetTypeString().utf8_cstr());
    Log("------", true);
    if (i_sceneP)
        for (const SuperString& name : i_sceneP->GetItemNamesTopDown())
            Logf("-->Qverlay <%s>\n", name.utf8_cstr());
    Log("-------------------", true);
}

CGraphicsItem* CGraphicsPort::GetGraphicsItem(CG_Overlay* overlayP) {
    ScMutex lock(i_mutex);
    const auto found = i_itemMap.find(overlayP);
    return found == i_itemMap.end() ? nullptr : found->second;
}

std::vector<CG_Overlay*> CGraphicsPort::GetOverlays() {
    ScMutex lock(i_mutex);
    return i_overlays;
}

CG_Overlay* CGraphicsPort::GetSongOverlay() {
    ScMutex lock(i_mutex);
    return i_songOverlayP;
}

CSong* CGraphicsPort::GetSong() {
    AssertMainThread_PleaseCrash();
    CG_Overlay* songLayerP = GetSongOverlay();
    return songLayerP ? songLayerP->GetSong() : nullptr;
}

CQtVideoFile* CGraphicsPort::GetVideo_File() {
    CSong* songP = GetSong();
    return songP ? Display_VideoFile(songP) : nullptr;
}

CG_Overlay* CGraphicsPort::GetCam() {
    ScMutex lock(i_mutex);
    if (!i_hasCamB) AssertAlert("i_hasCamB", __FILE__, __LINE__, true);
    // Returns the bottom layer even when it is not a camera, after asserting.
    return i_overlays.empty() ? nullptr : i_overlays.front();
}

Rect CGraphicsPort::GetNativeGraphicBounds() {
    // Native size, first match wins: the about frame, the song's video file, the camera layer,
    // else the full CD+G picture of 300 x 216.
    Rect about;
    if (Display_AboutFrame(&about)) return about;
    if (CQtVideoFile* videoP = GetVideo_File()) return videoP->GetNativeRect();
    if (!i_hasCamB) return CGraphics::i_cdgR;
    CG_Overlay* camP = GetCam();
    return camP ? camP->GetNativeRect() : CGraphics::i_cdgR;
}

CGRect CGraphicsPort::GetBoundsF() {
    if (i_sceneP) {
        // The bounds sit at the origin at the view's size; a scene without a view gives an empty
        // rectangle.
        if (!i_sceneP->HasView()) {
            AssertAlert("i_viewP", __FILE__, __LINE__, true);
            return CGRectMake(0, 0, 0, 0);
        }
        const CGSize size = i_sceneP->GetViewSize();
        return CGRectMake(0, 0, size.width, size.height);
    }
    return i_offscreenP ? HIRectFromRect(i_offscreenP->GetBounds()) : CGRectMake(0, 0, 0, 0);
}

CGRect CGraphicsPort::GetGraphicBoundsF() {
    return GetRect_ScaledCorrectAspectRatioF(HIRectFromRect(GetNativeGraphicBounds()), GetBoundsF());
}

Rect CGraphicsPort::GetGraphicBounds() {
    return RectFromHIRect(GetGraphicBoundsF());
}

float CGraphicsPort::HiDPI_ScaleFactor() {
    if (!i_sceneP) {
        AssertAlert("i_windP0", __FILE__, __LINE__, true);
        return 1.0f;
    }
    return i_sceneP->HiDPI_ScaleFactor();
}

void CGraphicsPort::Erase(bool forceBlack) {
    AssertMainThread_PleaseCrash();
    Rect r = RectFromHIRect(GetBoundsF());
    if (QD_EmptyRect(r)) return;
    CG_Overlay* songLayerP = GetSongOverlay();
    // Background colour: the song layer's erase colour on an opaque port, black when forced,
    // otherwise the colour kept from before.
    if (songLayerP && !IsTransparent())
        i_backColor = songLayerP->GetEraseColor();
    else if (forceBlack)
        i_backColor = kOpaqueBlack;
    QD_SetRectPos(r, 0, 0);
    // Without a drawing context only the colour is kept, made fully transparent for a transparent
    // port.
    if (!i_contextP) {
        if (IsTransparent()) i_backColor.alpha = 0.0f;
        return;
    }
    // A transparent port is cleared and outlined at half alpha, the outline's top raised one
    // pixel.
    if (IsTransparent()) {
        i_contextP->ClearRect(r);
        RGBColorF edge = i_backColor;
        edge.alpha = 0.5f;
        i_contextP->SetStrokeColor(edge);
        Rect stroked = r;
        stroked.top = SInt16(stroked.top - 1);
        i_contextP->StrokeRect(stroked);
        return;
    }
    RGBColorF fill = i_backColor;
    fill.alpha = 1.0f;
    i_contextP->SetFillColor(fill);
    i_contextP->FillRect(r);
    // A non-black fill is used once: the kept colour falls back to black for a later erase that
    // picks no colour of its own.
    if (!RGBColorF_IsBlack(fill)) i_backColor = kOpaqueBlack;
}

void CGraphicsPort::SetTransparent(bool transparent) {
    i_transparentB = transparent;
    // Only a video window's background style follows the flag.
    if (i_sceneP && i_sceneP->IsVideoWindow()) i_sceneP->SetBackgroundStyle(transparent);
}

void CGraphicsPort::Suck(CPixels* pix, const Rect* rect, bool copyFlag, bool keepFlag) {
    AssertMainThread_PleaseCrash();
    if (!pix) return;
    // The default target is the letterboxed picture area, not the whole port.
    const Rect target = rect ? *rect : GetGraphicBounds();
    if (QD_EmptyRect(target)) return;
    if (i_contextP) {
        // keepFlag sets the picture's smoothing for the context copy; copyFlag matters only for
        // the offscreen blit.
        pix->SetSmooth(keepFlag);
        i_contextP->Suck(pix, &target, nullptr);
    } else if (i_sceneP) {
        // A window port without a drawing context cannot copy and only asserts.
        AssertAlert("0", __FILE__, __LINE__, true);
    } else if (i_offscreenP) {
        pix->Blit(i_offscreenP, nullptr, &target, copyFlag);
    }
}

float CGraphicsPort::GetFPS() {
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    const float elapsed = float(now - i_fpsTime);
    // With no time elapsed the frames are dropped and the clock stays put.
    if (elapsed <= 0.0f) {
        i_frameCount = 0;
        return 0.0f;
    }
    i_fpsTime = now;
    // E.g. 120 frames over 2 s is 60, and after samples 50 and 60 the result is 55; a zero rate
    // returns 0 and adds no sample.
    const float rate = float(i_frameCount) / elapsed;
    i_frameCount = 0;
    if (rate == 0.0f) return 0.0f;
    i_fpsSamples.push_back(rate);
    while (i_fpsSamples.size() > kFPSSamples) i_fpsSamples.pop_front();
    return std::accumulate(i_fpsSamples.begin(), i_fpsSamples.end(), 0.0f) / float(i_fpsSamples.size());
}

void CGraphicsPort::Draw() {
    // Asserts on every call; drawing goes through Draw_LowLevel.
    AssertAlert("0", __FILE__, __LINE__, true);
}

void CGraphicsPort::Draw_LowLevel() {
    // The background is erased first, then each layer draws itself into the port, lowest layer
    // first, under the port's lock.
    Erase(true);
    ScMutex lock(i_mutex);
    for (CG_Overlay* overlayP : i_overlays) (*overlayP)(this);
}

void CGPortVec::add(CGraphicsPort* portP) {
    ScMutex lock(i_mutex);
    if (std::find(i_ports.begin(), i_ports.end(), portP) == i_ports.end()) i_ports.push_back(portP);
}

void CGPortVec::remove(CGraphicsPort* portP) {
    ScMutex lock(i_mutex);
    i_ports.erase(std::remove(i_ports.begin(), i_ports.end(), portP), i_ports.end());
}

size_t CGPortVec::size() {
    ScMutex lock(i_mutex);
    return i_ports.size();
}

std::vector<CGraphicsPort*> CGPortVec::GetPorts() {
    ScMutex lock(i_mutex);
    return i_ports;
}

CSong* CGPortVec::GetSong() {
    AssertMainThread_PleaseCrash();
    const std::vector<CGraphicsPort*> ports = GetPorts();
    // The song of the first port that shows the layer, or null with no ports.
    return ports.empty() ? nullptr : ports.front()->GetSong();
}

// The ports are copied under the list's mutex and asked outside it: a
// port's mutex is never taken after a list's.
template <class Item>
std::vector<Item*> CGPortVec::ItemsOfKind(CG_Overlay* overlayP, const char* assertion) {
    std::vector<Item*> items;
    for (CGraphicsPort* portP : GetPorts()) {
        CGraphicsItem* itemP = portP->GetGraphicsItem(overlayP);
        // Ports that do not show this layer are skipped; an item of the wrong kind asserts and is
        // left out.
        if (!itemP) continue;
        if (Item* kindP = dynamic_cast<Item*>(itemP))
            items.push_back(kindP);
        else
            AssertAlert(assertion, __FILE__, __LINE__, true);
    }
    return items;
}

std::vector<CGraphicsTextItem*> CGPortVec::getGraphicsTextItemVec(CG_Overlay* overlayP) {
    return ItemsOfKind<CGraphicsTextItem>(overlayP, "itemP");
}

std::vector<CGraphicsVideoItem*> CGPortVec::getGraphicsVideoItemVec(CG_Overlay* overlayP) {
    return ItemsOfKind<CGraphicsVideoItem>(overlayP, "itemP");
}

std::vector<CGraphicsPixItem*> CGPortVec::getGraphicsPixItemVec(CG_Overlay* overlayP) {
    return ItemsOfKind<CGraphicsPixItem>(overlayP, "itemP");
}

QList<QVideoSink*> CGPortVec::getOutputSurfaceVec(CG_Overlay* overlayP) {
    QList<QVideoSink*> sinks;
    for (CGraphicsVideoItem* itemP : getGraphicsVideoItemVec(overlayP)) sinks.append(itemP->videoSink());
    return sinks;
}

void CGPortVec::Invalidate() {
    AssertMainThread_PleaseCrash();
    for (CGraphicsPort* portP : GetPorts()) portP->Invalidate();
}

void CG_PortInval::operator()(CGraphicsPort* portP) const {
    AssertMainThread_PleaseCrash();
    if (portP) portP->Invalidate();
}

void CG_PortFlush::operator()(CGraphicsPort* portP) const {
    AssertMainThread_PleaseCrash();
    if (portP) portP->Flush();
}

void CG_DrawNow::operator()(CGraphicsPort*) const {
    AssertMainThread_PleaseCrash();
    AssertAlert("0", __FILE__, __LINE__, true);
}

CGRect GetRect_ScaledCorrectAspectRatioF(const CGRect& content, const CGRect& container) {
    CGRect r = container;
    // An empty container comes back unchanged; otherwise the result is placed from the container's
    // own top-left, ignoring its origin.
    if (r.size.width <= 0 || r.size.height <= 0) return r;
    r.origin = CGPoint{0, 0};
    // A content with no height counts as square.
    const double a = content.size.height > 0 ? content.size.width / content.size.height : 1.0;
    const double b = container.size.height > 0 ? container.size.width / container.size.height : 1.0;
    // E.g. 300 x 216 (1.389) in 1920 x 1080 (1.778): a < b, so width = 1.389 x 1080 = 1500 and x =
    // (1920 - 1500) / 2 = 210; a wider content narrows the height instead.
    if (a > b) {
        const double height = r.size.width / a;
        r.origin.y += (r.size.height - height) / 2;
        r.size.height = height;
    } else if (a < b) {
        const double width = a * r.size.height;
        r.origin.x += (r.size.width - width) / 2;
        r.size.width = width;
    }
    return CGRectRound(r, false);
}

Rect GetRect_ScaledCorrectAspectRatio(const Rect& content, const Rect& container) {
    return RectFromHIRect(GetRect_ScaledCorrectAspectRatioF(HIRectFromRect(content), HIRectFromRect(container)));
}
