#pragma once
// The CD+G player of one song. It executes CD+G packets into a 300 x 216
// picture of 4-bit colour indexes with a 16-entry colour table, converts the
// changed part to a 32-bit picture (whose border band shows the border
// colour), enlarges it to 1200 x 864 (hq4x, or each pixel as a 4 x 4 block;
// only the part that changed unless a preset, a scroll, the border or the
// colour table changed it all) and presents that through its display layer,
// the song layer.
//
// While its song plays, the player keeps the picture in step with the song:
// each graphics tick (Idle) reads the packets that have fallen due on the
// song's packet clock from the song's graphics stream, corrects and executes
// them; every 2 s AVSync moves the clock to the audio when the two drifted
// apart; at the end of the song it has the library play on ("PlayNext").
//
// Main thread only; nothing is locked. The pictures are made once; executing
// packets allocates nothing.

#include <vector>

#include "display/CDG_SubCode.h"
#include "display/CG_Overlay.h"
#include "display/CPalette.h"
#include "discs/CSubChannels.h"
#include "foundation/Rect.h"

class CGraphicsPort;
class CPixels;
class CSong;
class CSpooler;

class CGraphics {
public:
    // The whole picture, the part shown (without the border band) and the
    // enlarged picture.
    static const Rect i_cdgR;
    static const Rect i_safeR;
    static const Rect i_hqxR;

    // Prepares the hq4x tables; once, at start-up.
    static void PreAllocate();
    static void PostDispose() {}
    // The period of the audio/video drift check, in seconds.
    static double GetAVSyncInterval() { return 2.0; }

    // The song may be null (a player of its own, a tool). Throws -41 when a
    // picture cannot be made.
    explicit CGraphics(CSong* songP);
    ~CGraphics();
    CGraphics(const CGraphics&) = delete;
    CGraphics& operator=(const CGraphics&) = delete;

    // Redraws the whole picture into one port.
    void DrawNow(CGraphicsPort* portP);
    // Reads and executes the packets due on the song's clock: 0, or the
    // stream's error (its end counts as 0 and marks the graphics finished).
    int DrawNow(bool flag);
    // The graphics tick of a playing song: the store notice after 25 s, the
    // packets due, and at the end of the song one "PlayNext".
    void Idle(bool flag);
    // Reads count packets into the buffer (zeroed first) and corrects them;
    // count becomes the packets read, a partial last one counting and its
    // missing bytes zero. 0, -39 with nothing read, or the stream's error.
    int ReadSubCodes(CSpooler* streamP, CDG_SubCode* packets, long* count);
    // Executes the packets in order, then updates with conversion.
    void DrawRecords(std::vector<CDG_SubCode>& packets, bool present, bool = false);
    // Executes the packets in order into the 4-bit picture and widens the
    // changed rectangle; converts and enlarges nothing.
    void ExecuteRecords(std::vector<CDG_SubCode>& packets);
    // Brings the changed part to the 32-bit and the enlarged picture and,
    // when asked, presents.
    void Update(bool skipConvert, bool present, bool = false);
    // Blackens the colour table and both small pictures, marks all changed.
    void Clear(bool present, bool skipConvert);
    void SetUseHQX(bool use, bool redraw);
    bool GetUseHQX() const { return i_useHQX; }
    // true: updates without converting and presents; false: redraws every
    // port of the layer.
    void Invalidate(bool now);
    void AddPort(CGraphicsPort* portP);
    void RemovePort(CGraphicsPort* portP);
    // Moves the song's packet clock to its audio when the two are more than
    // 75 packets apart.
    void AVSync();
    bool IsEndHandled() const { return i_endHandled; }

    RGBColor GetClutColor(short index) const;
    RGBColor GetBorderColor() const;
    CSong* GetSong() const { return i_songP; }
    // Sets the song (which must not be set yet) and its channel mask.
    void SetSong(CSong* songP);
    // Frees the four pictures.
    void Dispose();
    void CauseUpdate(bool, bool);
    // The whole picture, or width x height pixels from a top-left point, to
    // an index (4-bit picture) or that table colour (32-bit picture).
    void ClearToColor(CPixels* pixP, short index);
    void ClearSectionToColor(CPixels* pixP, Point topLeft, short width, short height, short index);
    void Scroll(CPixels* pixP, short h, short v);
    // The whole enlargement of the update: hq4x from the 300 x 216 picture
    // into the 1200 x 864 one, which is opaque; so is the source afterwards.
    static void Upscale(CPixels* srcP, CPixels* destP);

    // The instructions.
    void CDG_DoMemoryPreset(const CDG_SubCode* packet);
    void CDG_DoBorderPreset(const CDG_SubCode* packet);
    void CDG_DoFont(const CDG_SubCode* packet, bool xorB);
    void CDG_DoScrollPreset(const CDG_SubCode* packet);
    void CDG_DoScrollCopy(const CDG_SubCode* packet);
    void CDG_DoLoadClut(const CDG_SubCode* packet, short first);

    // What the timing, the display and tests read.
    CGraphicsOverlay& GetOverlay() { return i_overlay; }
    CPixels* GetCDGPix() const { return i_cdgPixP; }
    CPixels* GetRGBPix() const { return i_rgbPixP; }
    CPixels* GetHQXPix() const { return i_hqxPixP; }
    const Rect& GetDirtyRect() const { return i_dirtyR; }
    SInt16 GetHOffset() const { return i_hOffset; }
    SInt16 GetVOffset() const { return i_vOffset; }
    SInt16 GetBorderIndex() const { return i_borderIndex; }
    uint16_t GetChannelMask() const { return i_channelMask; }
    void SetChannelMask(uint16_t mask) { i_channelMask = mask; }

private:
    void MarkAllChanged() { i_dirtyR = i_cdgR; }
    void MarkChanged(const Rect& r);
    void PaintBorderBand32();
    // Brings the enlarged picture in step with the 32-bit one, which changed
    // in that rectangle (and wherever i_enlargeAllB says).
    void Enlarge(const Rect& changed);
    void DoScroll(const CDG_SubCode* packet, bool copyB);
    // The end of the song: one "PlayNext" once the song has ended.
    void HandleEnd();

    bool i_useHQX = false;
    // The 32-bit picture changed outside a converted rectangle (border band,
    // clearing) or the enlargement changed kind: the next enlargement covers
    // the whole picture.
    bool i_enlargeAllB = true;
    CGraphicsPort* i_drawPortP = nullptr;
    CSong* i_songP = nullptr;
    CGraphicsOverlay i_overlay;
    CPixels* i_cdgPixP = nullptr;
    CPixels* i_rgbPixP = nullptr;
    CPixels* i_scratchPixP = nullptr;
    CPixels* i_hqxPixP = nullptr;
    SInt16 i_hOffset = 0;
    SInt16 i_vOffset = 0;
    SInt16 i_borderIndex = 0;
    Rect i_dirtyR = {0, 0, 0, 0};
    uint16_t i_channelMask = 0;
    CSubChannels i_subChannels;
    // The end of the song was acted on; packets falling due again clear it.
    bool i_endHandled = false;
    // The song's store was told that the song was played.
    bool i_storeNotified = false;
    // Re-entry of the end step from nested event handling.
    static SInt64 s_block;
};

// Loads eight entries of a palette from a load-colour-table packet, from
// entry first (0 or 8); counts a change of the palette when asked.
void CDG_LoadPalette(CPalette* palette, short first, const CDG_SubCode* packet, bool changedB);
