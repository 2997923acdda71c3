/*
 * Holds what every display layer shares: its name, its native size, the scene item it makes for
 * each port, the test of whether a port shows it, and the paths that push video frames or drawn
 * pictures into those items. CGraphicsOverlay ties a layer to a CGraphics player. It takes its
 * song, opacity and erase colour from that player, and routes its presents to the lyrics layer,
 * the video song's movie or the player's enlarged picture.
 */
#include "display/CG_Overlay.h"

#include <QSize>
#include <QVideoFrame>
#include <QVideoSink>

#include "display/CGraphics.h"
#include "display/CGraphicsItem.h"
#include "display/CPixels.h"
#include "display/CPortScene.h"
#include "display/DisplayHooks.h"
#include "display/QVideoFrame_fromImage.h"
#include "display/ScCGContext.h"
#include "files/FileServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CTimerSince.h"

namespace {

// MIDI songs show still pictures.
constexpr OSType kType_mid = 0x2E6D6964;  // '.mid'
constexpr OSType kType_midi = 0x6D696469; // 'midi'
constexpr OSType kType_kar = 0x2E6B6172;  // '.kar'

} // namespace

// i_cdgR is not empty, so HasNativeRect is true from the start.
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

void CG_Overlay::Invalidate() {
    if (IsPaused()) i_ports.Invalidate();
}

RGBColorF CG_Overlay::GetEraseColor() {
    return RGBColorF{1.0f, 0.0f, 0.0f, 0.0f};
}

void CG_Overlay::SetNativeRect(const Rect& r) {
    i_nativeR = r;
    // An empty rectangle means "no size yet"; waitForMeta relies on this.
    i_hasNativeR = !QD_EmptyRect(r);
}

// The height becomes bottom and the width right, each cast to SInt16.
void CG_Overlay::setDimensions(const QSize& size) {
    SetNativeRect(Rect{0, 0, SInt16(size.height()), SInt16(size.width())});
}

// The item's kind depends only on the layer number. An out-of-range number alerts and makes no
// item.
CGraphicsItem* CG_Overlay::CreateGraphicsItem(CGraphicsPort* portP) {
    CG_ItemKind kind;
    switch (i_layer) {
    case kOverlay_MediaStream:
    case kOverlay_Producer:
    case kOverlay_ShowScreen:
        kind = kCG_PixItem;
        break;
    case kOverlay_Camera:
    case kOverlay_Song:
    case kOverlay_About:
        kind = kCG_VideoItem;
        break;
    case kOverlay_Messenger:
        kind = kCG_TextItem;
        break;
    default:
        AssertAlert("0", __FILE__, __LINE__, true);
        return nullptr;
    }
    // Qt items live in a scene: a port without one shows no layer.
    CPortScene* sceneP = portP ? portP->GetScene() : nullptr;
    if (!sceneP) {
        AssertAlert("viewP", __FILE__, __LINE__, true);
        return nullptr;
    }
    // If the scene makes no item, nothing is named or attached.
    CGraphicsItem* itemP = sceneP->NewItem(this, kind);
    if (!itemP) return nullptr;
    itemP->SetName(GetTypeString());
    itemP->setPort(portP);
    return itemP;
}

// rect is filled before the visibility test, so the caller receives it even when the answer is
// false. Example: a 3 × 3 rectangle insets to 1 × 1 and passes; a 2 × 2 one insets to empty and
// fails.
bool CG_Overlay::ShouldPresentToPort(CGraphicsPort* portP, Rect* rect) {
    if (!portP) return false;
    const Rect r = RectFromHIRect(portP->GetGraphicBoundsF());
    if (rect) *rect = r;
    CPortScene* sceneP = portP->GetScene();
    if (!sceneP || !sceneP->IsViewVisible()) return false;
    Rect inset = r;
    QD_InsetRect(inset, 1, 1);
    return !QD_EmptyRect(inset);
}

// The surface takes the frame's own size and pixel format.
QVideoFrameFormat CG_Overlay::surfaceFormat(const QVideoFrame& frame) {
    return QVideoFrameFormat(frame.size(), frame.pixelFormat());
}

void CG_Overlay::present(CGraphicsVideoItem* itemP, const QVideoFrame& frame, float opacity) {
    // Opacity is set before the frame, and only for items whose port shows the layer.
    if (!itemP || !ShouldPresentToPort(itemP->GetPort(), nullptr)) return;
    itemP->SetOpacity(opacity);
    present(itemP->videoSink(), frame);
}

void CG_Overlay::present(QVideoSink* sinkP, const QVideoFrame& frame) {
    if (sinkP) sinkP->setVideoFrame(frame);
}

void CG_Overlay::present(std::vector<CGraphicsVideoItem*>& items, const QVideoFrame& frame, float opacity) {
    for (CGraphicsVideoItem* itemP : items) present(itemP, frame, opacity);
}

void CG_Overlay::present(const QVideoFrame& frame, float opacity) {
    // Only this layer's video items among its ports.
    std::vector<CGraphicsVideoItem*> items = i_ports.getGraphicsVideoItemVec(this);
    present(items, frame, opacity);
}

void CG_Overlay::present(CPixels& pix, float opacity) {
    std::vector<CGraphicsVideoItem*> items = i_ports.getGraphicsVideoItemVec(this);
    // Nothing shows the picture: it is not converted.
    if (items.empty()) return;
    const QVideoFrame frame = QVideoFrame_fromImage(pix);
    present(items, frame, opacity);
}

// Each item goes to the one-argument present, which does nothing unless a pixmap layer overrides
// it.
void CG_Overlay::present_pix() {
    for (CGraphicsPixItem* itemP : i_ports.getGraphicsPixItemVec(this)) present(itemP);
}

// Draws in device pixels: the port rectangle, the safe area and the whole CD+G area are all scaled
// by f. The safe area is then mapped from CD+G space into the rectangle at origin. Example: with f
// = 1 and a 600 × 432 rectangle, safe {12,6,204,294} maps to {24,12,408,588}, so drawing starts 12
// across and 24 down.
void CG_Overlay::present(CGraphicsPixItem* itemP, bool erase, bool redraw) {
    if (!itemP) return;
    CGraphicsPort* portP = itemP->GetPort();
    Rect rect;
    if (!ShouldPresentToPort(portP, &rect)) return;
    const float f = portP->HiDPI_ScaleFactor();

    // The port position is kept before the rectangle is moved to origin; SetPos uses it below.
    const Point pos = QD_RectPos(rect);
    Rect safe = CGraphics::i_safeR;
    Rect whole = CGraphics::i_cdgR;
    QD_ScaleRect(safe, f);
    QD_ScaleRect(whole, f);
    QD_ScaleRect(rect, f);
    QD_SetRectPos(rect, 0, 0);
    QD_MapRect(safe, whole, rect);

    CPixels* pixP = itemP->GetPix();
    // A missing picture, or one of another size, is replaced, and the new picture is always erased
    // first.
    const bool sameSize = pixP && EqualSizeRect(pixP->GetBounds(), rect);
    if (!sameSize || redraw) {
        if (!sameSize) {
            pixP = new CPixels(rect, k32BitPixelFormat, false);
            itemP->SetPix(pixP);
            erase = true;
        }
        {
            // The inner scope ends the context before the picture goes to the item.
            ScCGContext ctx(*pixP, false);
            ctx.Translate(safe.left, safe.top);
            ctx.SetGraphicBounds(rect);
            if (erase) ctx.Erase(kCG_EraseBlack);
            draw(ctx);
        }
        itemP->SetPixmap(*pixP);
        // The device-pixel picture is shown at port size. Example: f = 2 gives scale 0.5.
        if (f != 1.0f) itemP->SetScale(1.0 / f);
    }
    itemP->SetPos(QPointF(pos.h, pos.v));
    itemP->SetOpacity(GetOpacity());
}

bool CG_Overlay::IsPaused() {
    AssertMainThread_PleaseCrash();
    if (i_ports.size() == 0) return true;
    CSong* songP = i_ports.GetSong();
    // Any song type other than the three MIDI ones counts as moving only while it plays; a MIDI
    // song counts as still even while it plays.
    if (!songP || !Display_SongIsPlaying(songP)) return true;
    const OSType type = Display_SongFileType(songP);
    return Is_OSType(type, kType_mid) || Is_OSType(type, kType_midi) || Is_OSType(type, kType_kar);
}

// For still content it returns at once. Otherwise it empties the native size, so only a later
// SetNativeRect or setDimensions ends the loop before the timer runs out. On timeout the size
// stays empty, and the result is true either way.
bool CG_Overlay::waitForMeta() {
    if (IsPaused()) return true;
    SetNativeRect(Rect{0, 0, 0, 0});
    CTimerSince since;
    while (!HasNativeRect())
        if (QtFireTimersUnlessExpired(since)) break;
    return true;
}

// playerP may be null; GetSong and GetEraseColor check for it.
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
    // All four components are 0.
    if (Display_VideoFile(GetSong())) return RGBColorF{0.0f, 0.0f, 0.0f, 0.0f};
    RGBColorF color = RGBConvert48toF(i_playerP ? i_playerP->GetBorderColor() : RGBColor{0, 0, 0});
    // The border colour's alpha is replaced by the layer's opacity.
    color.alpha = i_opacity;
    return color;
}

void CGraphicsOverlay::operator()(CGraphicsPort* portP) {
    AssertAlert("0", __FILE__, __LINE__, true);
    if (!portP || !i_playerP) return;
    portP->Erase(false);
    i_playerP->DrawNow(portP);
}

void CGraphicsOverlay::present(CGraphicsVideoItem* itemP, const QVideoFrame& frame, float opacity) {
    // The checks run in a fixed order. A lyrics layer alerts and shows nothing. A video song only
    // takes the opacity. The camera layer alerts. Only what remains reaches the base present.
    CSong* songP = GetSong();
    if (Display_LyricsLayer(songP)) {
        AssertAlert("0", __FILE__, __LINE__, true);
        return;
    }
    if (Display_VideoFile(songP)) {
        if (itemP) itemP->SetOpacity(opacity);
        return;
    }
    if (i_layer == kOverlay_Camera) {
        AssertAlert("0", __FILE__, __LINE__, true);
        return;
    }
    CG_Overlay::present(itemP, frame, opacity);
}

void CGraphicsOverlay::present() {
    // With a lyrics layer but no presentLyrics hook, nothing is shown.
    if (CG_Overlay* lyricsP = Display_LyricsLayer(GetSong())) {
        if (DisplayHooks().presentLyrics) DisplayHooks().presentLyrics(lyricsP, i_opacity);
        return;
    }
    // Needs a player with an enlarged picture; otherwise nothing is presented.
    if (i_playerP && i_playerP->GetHQXPix()) CG_Overlay::present(*i_playerP->GetHQXPix(), i_opacity);
}

// Ports are invalidated before the new opacity is presented.
void CGraphicsOverlay::SetOpacity(float opacity) {
    i_opacity = opacity;
    i_ports.Invalidate();
    present();
}
