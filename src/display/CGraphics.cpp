/*
 * A CD+G player. Packets change a 4-bit indexed picture and grow the changed rectangle i_dirtyR.
 * Update turns the shown part of that change into 32-bit colour and enlarges it four times, by
 * hq4x or by pixel copy, into the picture the song layer presents. i_enlargeAllB forces the next
 * enlargement to cover the whole picture. While the song plays, Idle reads the packets the clock
 * has made due, keeps audio and graphics near each other, and starts the next song once this one's
 * audio ends.
 */
#include "display/CGraphics.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/CSpooler.h"
#include "display/CPixels.h"
#include "display/CQtVideoFile.h"
#include "display/DisplayHooks.h"
#include "display/hqx.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "songs/CSongGraphicsFile.h"
#include "threads/CAppState.h"

const Rect CGraphics::i_cdgR = {0, 0, kCDG_Height, kCDG_Width};
// The shown area without the border band: {12,6,204,294}.
const Rect CGraphics::i_safeR = {kCDG_TileHeight, kCDG_TileWidth, kCDG_Height - kCDG_TileHeight,
                                 kCDG_Width - kCDG_TileWidth};
// 864 × 1200, four times the CD+G picture each way.
const Rect CGraphics::i_hqxR = {0, 0, 4 * kCDG_Height, 4 * kCDG_Width};

namespace {

// The border band: the top and bottom tile rows over the full width, the
// first and last tile columns between them.
const Rect kBorderBand[4] = {
    {0, 0, kCDG_TileHeight, kCDG_Width},
    {kCDG_Height - kCDG_TileHeight, 0, kCDG_Height, kCDG_Width},
    {kCDG_TileHeight, 0, kCDG_Height - kCDG_TileHeight, kCDG_TileWidth},
    {kCDG_TileHeight, kCDG_Width - kCDG_TileWidth, kCDG_Height - kCDG_TileHeight, kCDG_Width},
};

constexpr uint8_t kLow4 = 15;

// A packet is six 4-byte records of the graphics stream.
constexpr long kRecordsPerPacket = sizeof(CDG_SubCode) / 4;
// The store hears of a song once this much of it has played.
constexpr double kPlayedForStoreSeconds = 25.0;
// Audio and graphics may drift this far apart before the graphics move.
constexpr SInt32 kAVSyncTolerance = 75;

// Without gApp nothing is scrubbing.
bool IsScrubbing() {
    return gApp && gApp->IsScrubbing();
}

// A full-height strip between two columns.
Rect Columns(short left, short right) {
    return Rect{0, left, kCDG_Height, right};
}

// A full-width strip between two rows.
Rect Rows(short top, short bottom) {
    return Rect{top, 0, bottom, kCDG_Width};
}

} // namespace

// Shared by every player: how many HandleEnd calls are running.
SInt64 CGraphics::s_block = 0;

void CGraphics::PreAllocate() {
    hqxInit();
}

// The quality preference and the song come first. Then all four pictures are made, and any
// failure, whether an exception or a null 32-bit picture, disposes what was made and throws -41.
CGraphics::CGraphics(CSong* songP) : i_overlay(kOverlay_Song, this) {
    const CPreferences* prefsP = CPreferences::Get();
    i_useHQX = prefsP && prefsP->HighQualUpscale();
    SetSong(songP);
    try {
        i_cdgPixP = new CPixels(i_cdgR, k4IndexedPixelFormat);
        i_scratchPixP = new CPixels(i_cdgR, k4IndexedPixelFormat);
        i_rgbPixP = new CPixels(i_cdgR, k32BitPixelFormat);
        i_hqxPixP = new CPixels(i_hqxR, k32BitPixelFormat);
    } catch (const std::bad_alloc&) {
        Dispose();
        throw -41;
    }
    if (i_hqxPixP->isNull() || i_rgbPixP->isNull()) {
        Dispose();
        throw -41;
    }
    QD_ClearRect(i_dirtyR);
    // This loads a black table and clears both pictures without converting or presenting, leaving
    // the whole picture marked for the first update.
    Clear(false, true);
    if (CQtVideoFile* videoP = Display_VideoFile(songP)) videoP->SetGraphics(this);
}

CGraphics::~CGraphics() {
    Dispose();
}

void CGraphics::SetSong(CSong* songP) {
    if (i_songP) AssertAlert("i_songP == NULL", __FILE__, __LINE__, true);
    i_songP = songP;
    // Bit n of the mask allows channel n in CDG_DoFont.
    i_channelMask = Display_GraphicChannels(songP);
}

void CGraphics::Dispose() {
    // Each pointer is nulled, so the i_cdgPixP checks elsewhere turn later calls into no-ops.
    for (CPixels** pixPP : {&i_cdgPixP, &i_scratchPixP, &i_rgbPixP, &i_hqxPixP}) {
        delete *pixPP;
        *pixPP = nullptr;
    }
}

// ---- Executing

void CGraphics::DrawRecords(std::vector<CDG_SubCode>& packets, bool present, bool) {
    if (!i_cdgPixP) return;
    ExecuteRecords(packets);
    Update(false, present);
}

void CGraphics::ExecuteRecords(std::vector<CDG_SubCode>& packets) {
    if (!i_cdgPixP) return;
    for (CDG_SubCode& packet : packets) {
        // Only the low six bits count. The instruction is masked in place, so the switch and later
        // readers see 0-63.
        if ((packet.command & 63) != kCDG_Command) continue;
        packet.instruction &= 63;
        switch (packet.instruction) {
        case kCDG_MemoryPreset:
            CDG_DoMemoryPreset(&packet);
            break;
        case kCDG_BorderPreset:
            CDG_DoBorderPreset(&packet);
            break;
        case kCDG_TileBlock:
            CDG_DoFont(&packet, false);
            break;
        case kCDG_TileBlockXOR:
            CDG_DoFont(&packet, true);
            break;
        case kCDG_ScrollPreset:
            CDG_DoScrollPreset(&packet);
            break;
        case kCDG_ScrollCopy:
            CDG_DoScrollCopy(&packet);
            break;
        case kCDG_LoadClutLow:
            CDG_DoLoadClut(&packet, 0);
            break;
        case kCDG_LoadClutHigh:
            CDG_DoLoadClut(&packet, 8);
            break;
        default:
            break; // 28, the transparent colour, among them: no colour is ever transparent
        }
    }
}

void CGraphics::CDG_DoMemoryPreset(const CDG_SubCode* packet) {
    // Packets with a repeat count restate the first for damaged discs.
    if ((packet->data[1] & kLow4) != 0) return;
    i_cdgPixP->Fill(static_cast<unsigned char>(packet->data[0] & kLow4));
    // The offsets return to 0, so the shown area starts at the memory's origin again.
    i_hOffset = i_vOffset = 0;
    MarkAllChanged();
}

void CGraphics::CDG_DoBorderPreset(const CDG_SubCode* packet) {
    const SInt16 color = packet->data[0] & kLow4;
    // An unchanged border colour costs nothing.
    if (color == i_borderIndex) return;
    i_borderIndex = color;
    // The band is filled in the indexed picture and, through PaintBorderBand32, in the 32-bit one.
    for (const Rect& band : kBorderBand) i_cdgPixP->Fill(static_cast<unsigned char>(color), &band);
    PaintBorderBand32();
    MarkAllChanged();
}

void CGraphics::CDG_DoFont(const CDG_SubCode* packet, bool xorB) {
    // Bits 5-4 of the first two data bytes. Example: 0x10 and 0x20 give 1 × 4 + 2 = 6, which is
    // tested against mask bit 6.
    const unsigned channel = ((packet->data[0] >> 4) & 3) * 4 + ((packet->data[1] >> 4) & 3);
    if (!(i_channelMask & (1u << channel))) return;
    // The row has five bits and the column six, so values up to 31 and 63 can arrive; tiles beyond
    // 18 rows or 50 columns are dropped.
    const short row = packet->data[2] & 31, col = packet->data[3] & 63;
    if (row >= kCDG_Rows || col >= kCDG_Columns) return;
    const Rect tile = CDG_RowColToRect(row, col);
    const uint8_t c0 = packet->data[0] & kLow4, c1 = packet->data[1] & kLow4;
    UInt8* base = i_cdgPixP->GetBaseAddr();
    const SInt64 rowBytes = i_cdgPixP->GetRowBytes();
    for (int y = 0; y < kCDG_TileHeight; ++y) {
        const uint8_t bits = packet->data[4 + y];
        // A tile's left edge is even: its six pixels fill three whole bytes.
        UInt8* out = base + (tile.top + y) * rowBytes + tile.left / 2;
        for (int pair = 0; pair < 3; ++pair) {
            // Bit 5 is the leftmost pixel, and the high nibble holds the left pixel of each pair.
            // Example: bits 101100 give c1 c0 c1 c1 c0 c0.
            uint8_t left = (bits >> (5 - 2 * pair)) & 1 ? c1 : c0;
            uint8_t right = (bits >> (4 - 2 * pair)) & 1 ? c1 : c0;
            // XOR combines the new indices with the ones already in memory.
            if (xorB) {
                left ^= out[pair] >> 4;
                right ^= out[pair] & kLow4;
            }
            out[pair] = UInt8(left << 4 | right);
        }
    }
    // Only the tile is marked, not the whole picture.
    MarkChanged(tile);
}

void CGraphics::CDG_DoScrollPreset(const CDG_SubCode* packet) {
    DoScroll(packet, false);
}

void CGraphics::CDG_DoScrollCopy(const CDG_SubCode* packet) {
    DoScroll(packet, true);
}

void CGraphics::DoScroll(const CDG_SubCode* packet, bool copyB) {
    // Only stored here; Update uses them to choose what shows.
    i_hOffset = packet->data[1] & 7;
    i_vOffset = packet->data[2] & kLow4;
    const short fill = packet->data[0] & kLow4;
    // Each direction is 1 or 2 to move by one tile, and any other value leaves it still. For
    // example, hc 1 sends the right-hand column out and brings it in at the left.
    const int hc = (packet->data[1] >> 4) & 3, vc = (packet->data[2] >> 4) & 3;
    // One step of one direction: what leaves at one edge (the strip that
    // goes) comes back at the other (the strip that comes) for a copy, and
    // the fill colour comes in for a preset.
    const auto step = [&](short dh, short dv, const Rect& goes, const Rect& comes) {
        // The strip is saved in scratch at its own place before the scroll overwrites it. Scratch
        // has the same colour table, so the copy back keeps its colours.
        if (copyB) i_cdgPixP->Blit(i_scratchPixP, &goes, &goes);
        Scroll(i_cdgPixP, dh, dv);
        if (copyB)
            i_scratchPixP->Blit(i_cdgPixP, &goes, &comes);
        else
            i_cdgPixP->Fill(static_cast<unsigned char>(fill), &comes);
    };
    if (hc == 1)
        step(kCDG_TileWidth, 0, Columns(kCDG_Width - kCDG_TileWidth, kCDG_Width), Columns(0, kCDG_TileWidth));
    if (hc == 2)
        step(-kCDG_TileWidth, 0, Columns(0, kCDG_TileWidth),
             Columns(kCDG_Width - kCDG_TileWidth, kCDG_Width));
    if (vc == 1)
        step(0, kCDG_TileHeight, Rows(kCDG_Height - kCDG_TileHeight, kCDG_Height), Rows(0, kCDG_TileHeight));
    if (vc == 2)
        step(0, -kCDG_TileHeight, Rows(0, kCDG_TileHeight), Rows(kCDG_Height - kCDG_TileHeight, kCDG_Height));
    // A scroll marks the whole picture changed, even when neither direction moved.
    MarkAllChanged();
}

void CGraphics::CDG_DoLoadClut(const CDG_SubCode* packet, short first) {
    CPalette& table = i_cdgPixP->GetPalette();
    // Loads eight entries, from 0 or from 8.
    CDG_LoadPalette(&table, first, packet, true);
    // Scratch must keep the same table for scroll copies.
    i_scratchPixP->GetPalette() = table;
    // The border is repainted only when its entry was loaded. Example: border 10 falls in 8-15.
    if (i_borderIndex >= first && i_borderIndex < first + 8) PaintBorderBand32();
    MarkAllChanged();
}

void CDG_LoadPalette(CPalette* palette, short first, const CDG_SubCode* packet, bool changedB) {
    for (short i = 0; i < 8; ++i) {
        const short entry = short(first + i);
        // Entries beyond the table's size are skipped.
        if (entry < 0 || entry >= palette->size()) continue;
        const CDG_ColorTriplet triplet{packet->data[2 * i], packet->data[2 * i + 1]};
        (*palette)[size_t(entry)] = RGBConvert12to48(RGBConvertCDGTo12(triplet));
    }
    if (changedB) palette->changed();
}

// ---- Bringing the picture to the screen

void CGraphics::MarkChanged(const Rect& r) {
    // The union is a bounding box, so two distant tiles mark everything between them.
    if (QD_EmptyRect(i_dirtyR))
        i_dirtyR = r;
    else
        QD_UnionRect(i_dirtyR, r, i_dirtyR);
}

void CGraphics::PaintBorderBand32() {
    // The border lies outside what Update converts, so the whole enlargement must be made again.
    i_enlargeAllB = true;
    const RGBColor color = GetBorderColor();
    for (const Rect& band : kBorderBand) i_rgbPixP->Fill(color, &band);
}

void CGraphics::Update(bool skipConvert, bool present, bool) {
    if (!i_cdgPixP) return;
    if (!QD_EmptyRect(i_dirtyR)) {
        // What shows at a point of the shown area is memory moved by the
        // scroll offsets; a part redrawn goes to where a whole redraw puts it.
        Rect src = i_safeR;
        // Example: hOffset 3 and a changed tile {24,18,36,24} give src {24,18,36,24} and dst
        // {24,15,36,21}.
        QD_OffsetRect(src, i_hOffset, i_vOffset);
        QD_SectRect(src, i_dirtyR, src);
        Rect dst = src;
        QD_OffsetRect(dst, SInt16(-i_hOffset), SInt16(-i_vOffset));
        // A change wholly outside the shown area returns here. i_dirtyR is kept, and nothing is
        // presented until a later update.
        if (QD_EmptyRect(dst)) return;
        // With skipConvert the 32-bit and enlarged pictures stay as they are, and only the present
        // happens.
        if (!skipConvert) {
            i_cdgPixP->Blit(i_rgbPixP, &src, &dst);
            Enlarge(dst);
        }
    }
    if (present) {
        // A change of the whole picture also redraws every port.
        if (i_dirtyR == i_cdgR) i_overlay.i_ports.Invalidate();
        i_overlay.present();
    }
    QD_ClearRect(i_dirtyR);
}

// The enlarged picture is always the enlargement of the whole 32-bit one;
// only what can differ from the last one is made again. A pixel's hq4x block
// depends on its eight neighbours, so a changed pixel remakes theirs too.
void CGraphics::Enlarge(const Rect& changed) {
    // A redraw of the whole picture, or a forced one, enlarges everything and clears the force.
    if (i_enlargeAllB || i_dirtyR == i_cdgR) {
        if (i_useHQX)
            Upscale(i_rgbPixP, i_hqxPixP);
        else
            i_rgbPixP->Blit(i_hqxPixP);
        i_enlargeAllB = false;
        return;
    }
    const UInt8* in = i_rgbPixP->GetBaseAddr();
    UInt8* out = i_hqxPixP->GetBaseAddr();
    const SInt64 inRowBytes = i_rgbPixP->GetRowBytes(), outRowBytes = i_hqxPixP->GetRowBytes();
    if (i_useHQX) {
        // The part grows by one pixel each way. Example: {24,15,36,21} gives columns 14-22 and
        // rows 23-37.
        hq4x_32_rb_part(reinterpret_cast<const uint32_t*>(in), uint32_t(inRowBytes),
                        reinterpret_cast<uint32_t*>(out), uint32_t(outRowBytes), kCDG_Width, kCDG_Height,
                        changed.left - 1, changed.top - 1, changed.right + 1, changed.bottom + 1, true);
        return;
    }
    // Each pixel becomes a 4 × 4 block. Example: 6 changed pixels make 24 pixels, or 96 bytes, per
    // output row.
    const size_t blockRowBytes = size_t(4 * (changed.right - changed.left)) * sizeof(PlatColor32);
    for (int v = changed.top; v < changed.bottom; ++v) {
        const PlatColor32* pixel = reinterpret_cast<const PlatColor32*>(in + v * inRowBytes) + changed.left;
        // Pixel (h, v) lands at output row 4v and column 4h, which is 16 bytes per source pixel.
        UInt8* first = out + 4 * v * outRowBytes + 16 * changed.left;
        PlatColor32* block = reinterpret_cast<PlatColor32*>(first);
        for (int h = changed.left; h < changed.right; ++h, block += 4) std::fill_n(block, 4, *pixel++);
        // The first output row of the band is copied to the next three.
        for (int k = 1; k < 4; ++k) std::memcpy(first + k * outRowBytes, first, blockRowBytes);
    }
}

void CGraphics::Upscale(CPixels* srcP, CPixels* destP) {
    if (!srcP || !destP) return;
    const Rect& s = srcP->GetBounds();
    const Rect& d = destP->GetBounds();
    // The destination must be 32-bit and at least four times the source each way; otherwise the
    // call alerts and does nothing.
    const int w = s.right - s.left, h = s.bottom - s.top;
    if (srcP->color_depth() != k32BitPixelFormat || destP->color_depth() != k32BitPixelFormat ||
        d.right - d.left < 4 * w || d.bottom - d.top < 4 * h) {
        AssertAlert("QD_EqualRectSize(srcR, destR)", __FILE__, __LINE__, true);
        return;
    }
    // Enlarging a transparent picture and making both opaque after gives the
    // colours of the opaque one with alpha 255: written so at once.
    hq4x_32_rb_part(reinterpret_cast<const uint32_t*>(srcP->GetBaseAddr()), uint32_t(srcP->GetRowBytes()),
                    reinterpret_cast<uint32_t*>(destP->GetBaseAddr()), uint32_t(destP->GetRowBytes()), w, h,
                    0, 0, w, h, true);
    srcP->Swizzle(false);
    if (d.right - d.left > 4 * w || d.bottom - d.top > 4 * h) destP->Swizzle(false);
}

void CGraphics::Clear(bool present, bool skipConvert) {
    if (!i_cdgPixP) return;
    // An all-zero packet loads opaque black into every entry it covers.
    const CDG_SubCode black;
    CDG_DoLoadClut(&black, 0);
    CDG_DoLoadClut(&black, 8);
    ClearToColor(i_cdgPixP, 0);
    ClearToColor(i_rgbPixP, 0);
    MarkAllChanged();
    Update(skipConvert, present);
    // Without presenting, the next update still redraws everything.
    if (!present) MarkAllChanged();
}

void CGraphics::DrawNow(CGraphicsPort* portP) {
    // The previous port is put back afterwards, so nested calls keep the outer one.
    CGraphicsPort* const savedP = i_drawPortP;
    i_drawPortP = portP;
    MarkAllChanged();
    // skipConvert: the existing enlargement is presented again without being remade.
    Update(true, true);
    i_drawPortP = savedP;
}

void CGraphics::CauseUpdate(bool, bool) {
    MarkAllChanged();
    Update(true, true);
}

void CGraphics::SetUseHQX(bool use, bool redraw) {
    // Changing the method makes the next enlargement cover the whole picture.
    if (use != i_useHQX) i_enlargeAllB = true;
    i_useHQX = use;
    if (!redraw || !i_rgbPixP) return;
    MarkAllChanged();
    Update(false, true);
}

void CGraphics::Invalidate(bool now) {
    // now presents the current pictures at once; otherwise the ports redraw themselves.
    if (now)
        Update(true, true);
    else
        i_overlay.i_ports.Invalidate();
}

void CGraphics::AddPort(CGraphicsPort* portP) {
    if (portP) portP->AddOverlay(&i_overlay);
}

void CGraphics::RemovePort(CGraphicsPort* portP) {
    if (portP) portP->RemoveOverlay(&i_overlay);
}

RGBColor CGraphics::GetClutColor(short index) const {
    if (!i_cdgPixP) return RGBColor{0, 0, 0};
    return i_cdgPixP->GetPalette()[static_cast<unsigned long>(index)];
}

RGBColor CGraphics::GetBorderColor() const {
    return GetClutColor(i_borderIndex);
}

// ---- Pictures

void CGraphics::ClearToColor(CPixels* pixP, short index) {
    if (!pixP) return;
    // Clearing the 32-bit picture forces a full enlargement.
    if (pixP == i_rgbPixP) i_enlargeAllB = true;
    if (pixP->color_depth() == k4IndexedPixelFormat)
        pixP->Fill(static_cast<unsigned char>(index));
    else
        pixP->Fill(GetClutColor(index));
}

void CGraphics::ClearSectionToColor(CPixels* pixP, Point topLeft, short width, short height, short index) {
    if (!pixP) return;
    if (pixP == i_rgbPixP) i_enlargeAllB = true;
    // top-left plus a width and height, with v as the row and h as the column.
    const Rect r{topLeft.v, topLeft.h, SInt16(topLeft.v + height), SInt16(topLeft.h + width)};
    if (pixP->color_depth() == k4IndexedPixelFormat)
        pixP->Fill(static_cast<unsigned char>(index), &r);
    else
        pixP->Fill(GetClutColor(index), &r);
}

void CGraphics::Scroll(CPixels* pixP, short h, short v) {
    // Point is filled as v then h.
    if (pixP) pixP->Scroll(pixP->GetBounds(), Point{v, h});
}

// ---- Following the song

int CGraphics::ReadSubCodes(CSpooler* streamP, CDG_SubCode* packets, long* count) {
    // count is in packets and records are a sixth of a packet. The buffer is zeroed, so the unread
    // rest holds command 0, which ExecuteRecords skips.
    const long wanted = *count;
    int records = int(wanted * kRecordsPerPacket);
    std::memset(static_cast<void*>(packets), 0, size_t(wanted) * sizeof(CDG_SubCode));
    if (!streamP) {
        AssertAlert("\"Video is NULL during ReadSubCodes??\" == NULL", __FILE__, __LINE__, true);
        return 0;
    }
    if (records > 0) {
        const int err = streamP->read(reinterpret_cast<CAS_StereoRecI*>(packets), &records);
        // Other errors are returned with count left unchanged; -39 counts as a read.
        if (err && err != -39) return err;
    }
    if (records <= 0) {
        *count = 0;
        return -39;
    }
    *count = std::min(wanted, (records + kRecordsPerPacket - 1) / kRecordsPerPacket);
    for (long i = 0; i < *count; ++i) i_subChannels.DetectAndCorrectErrors(&packets[i]);
    return 0;
}

int CGraphics::DrawNow(bool flag) {
    if (!i_songP) {
        AssertAlert("i_songP", __FILE__, __LINE__, true);
        return 0;
    }
    CSongGraphicsFile* graphicsP = Display_GraphicsFile(i_songP);
    if (!graphicsP || !graphicsP->i_videoP) {
        AssertAlert("graphicsP->i_videoP", __FILE__, __LINE__, true);
        return 0;
    }
    // The stream's progress in records, turned into packets.
    const long read = long(graphicsP->i_videoP->GetProgress() / unsigned(kRecordsPerPacket));
    // Only what the clock had added when due was taken moves to drawn: its
    // thread may add more meanwhile.
    const SInt32 pending = graphicsP->i_pendingPackets.load();
    // Example: no slips, 600 drawn, 5 pending and 600 read give 5 due.
    long due = long(Display_GlobalSlip(false)) + graphicsP->i_slipPackets + graphicsP->i_drawnPackets.load() +
               pending - read;
    if (due <= 0) return 0;
    std::vector<CDG_SubCode> packets(static_cast<size_t>(due));
    // Cleared whenever packets are due, so a later end runs HandleEnd again.
    i_endHandled = false;
    graphicsP->i_pendingPackets -= pending;
    graphicsP->i_drawnPackets += pending;
    if (const int err = ReadSubCodes(graphicsP->i_videoP, packets.data(), &due)) {
        // The stream running out marks the graphics finished; -39 then reports success.
        graphicsP->SetFinished(true);
        return err == -39 ? 0 : err;
    }
    // Only the packets actually read are drawn.
    packets.resize(size_t(due));
    DrawRecords(packets, true, flag);
    Display_GraphicsDrawn();
    return 0;
}

void CGraphics::Idle(bool flag) {
    if (!i_songP) {
        AssertAlert("i_songP", __FILE__, __LINE__, true);
        return;
    }
    CSongGraphicsFile* graphicsP = Display_GraphicsFile(i_songP);
    // The audio player pauses the song when its sound ends, which may come a
    // few packets before the graphics are read out (the output takes its
    // sound ahead of the clock). Paused there, the song is at its end: it
    // would otherwise wait for packets its stopped clock never brings, and
    // the next song would never start.
    const bool pausedAtAudioEnd = !Display_SongIsPlaying(i_songP) && Display_SongAudioFinished(i_songP);
    const bool atEnd =
        Display_SongIsAtEnd(i_songP) || (graphicsP && graphicsP->IsFinished()) || pausedAtAudioEnd;
    const bool playing = !IsScrubbing() && Display_SongIsPlaying(i_songP);
    if (playing && !atEnd && !i_storeNotified &&
        Display_SongPlayedSeconds(i_songP) > kPlayedForStoreSeconds) {
        // The flag is never cleared here, so the store hears of each player's song once.
        i_storeNotified = true;
        Display_NotifyPlayed(i_songP);
    }
    const bool video = Display_SongIsVideo(i_songP);
    // A song that is neither at its end nor a video draws only while it plays; a drawing error
    // stops the song.
    if (!atEnd && !video) {
        if (!playing) return;
        if (const int err = DrawNow(flag)) {
            LogErr("CDG Draw Result", err, true, false);
            Display_StopSong(i_songP);
        }
        return;
    }
    // The audio player pauses the song when its sound ends: a finished song
    // still comes to its end step.
    if ((playing || (!IsScrubbing() && Display_SongAudioFinished(i_songP))) && !i_endHandled)
        HandleEnd();
    else if (!video)
        i_overlay.i_ports.Invalidate();
}

void CGraphics::HandleEnd() {
    CQtVideoFile* videoP = Display_VideoFile(i_songP);
    // The graphics running out alone does not end the song: its audio does.
    const bool ended = Display_SongIsAtEnd(i_songP) || Display_SongAudioFinished(i_songP) ||
                       (videoP && videoP->IsFinished());
    if (!ended) return;
    // The post-increment returns the count before this call. Only a call that found 0 may post the
    // next song, so a HandleEnd reached from inside that post does nothing. The count is always
    // decremented again.
    const SInt64 was = s_block++;
    if (was == -1) AssertAlert("s_block", __FILE__, __LINE__, true);
    if (was == 0 && !i_endHandled) {
        i_endHandled = true;
        if (gApp && gApp->IsSwitchingVenues())
            Display_PlayNextAfterSwitch();
        else if (!Display_SongIsFading(i_songP))
            Display_PostPlayNext();
    }
    --s_block;
}

void CGraphics::AVSync() {
    if (!i_songP || IsScrubbing() || !Display_SongIsPlaying(i_songP)) return;
    SInt64 records = 0;
    if (!Display_AudioRecordsPlayed(i_songP, &records)) return;
    // The audio's played records in the units of the song position.
    const SInt32 audio = SInt32(float(records) * 0.0034013605f);
    const SInt32 rawSlip = Display_GlobalSlip(true);
    const SInt32 off = Display_SongPosition(i_songP) - audio - 2 * rawSlip;
    // Example: a difference of 75 is left alone, while 76 moves the graphics.
    if (std::abs(off) <= kAVSyncTolerance) return;
    Logf("AV Sync off by: %d\n", int(off));
    Logf("AV Slip off by: %d\n", int(2 * rawSlip));
    // The song position is set to the audio's value.
    Display_SetSongPosition(i_songP, audio, false, true, true);
}
