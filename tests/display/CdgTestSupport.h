#pragma once
// CD+G packets built by hand, the pictures of our player as bytes, and
// Debian's ffmpeg as the judge: it decodes a .cdg file the test writes into
// one rgb24 picture per frame it shows, each frame stamped with the packet
// (1/300 s) it follows.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "display/CDG_SubCode.h"
#include "display/CGraphics.h"
#include "display/CPixels.h"
#include "display/DisplayHooks.h"

namespace cdgtest {

using Packets = std::vector<CDG_SubCode>;
using RGB = std::vector<uint8_t>; // 300 x 216 x 3, row by row

constexpr int kW = kCDG_Width;
constexpr int kH = kCDG_Height;

inline CDG_SubCode Packet(uint8_t instruction, std::initializer_list<uint8_t> data) {
    CDG_SubCode p;
    p.command = kCDG_Command;
    p.instruction = instruction;
    size_t i = 0;
    for (uint8_t d : data) p.data[i++] = d;
    return p;
}

// Eight colours of 4 bits a channel, red, green, blue, into a load packet.
inline CDG_SubCode LoadClut(bool high, const std::array<std::array<uint8_t, 3>, 8>& colors) {
    CDG_SubCode p = Packet(high ? kCDG_LoadClutHigh : kCDG_LoadClutLow, {});
    for (int i = 0; i < 8; ++i) {
        const auto [r, g, b] = colors[size_t(i)];
        const CDG_ColorTriplet t = RGBConvert12toCDG(RGBColor12(r << 8 | g << 4 | b));
        p.data[2 * i] = t.first;
        p.data[2 * i + 1] = t.second;
    }
    return p;
}

// Sixteen colours that differ in every channel from one another.
inline Packets LoadBothHalves() {
    return {LoadClut(false, {{{0, 0, 0},
                              {15, 0, 0},
                              {0, 15, 0},
                              {0, 0, 15},
                              {15, 15, 0},
                              {15, 0, 15},
                              {0, 15, 15},
                              {15, 15, 15}}}),
            LoadClut(
                true,
                {{{8, 0, 0}, {0, 8, 0}, {0, 0, 8}, {8, 8, 0}, {8, 0, 8}, {0, 8, 8}, {8, 8, 8}, {4, 9, 13}}})};
}

inline CDG_SubCode MemoryPreset(uint8_t color, uint8_t repeat) {
    return Packet(kCDG_MemoryPreset, {color, repeat});
}

inline CDG_SubCode BorderPreset(uint8_t color) {
    return Packet(kCDG_BorderPreset, {color});
}

// A tile of channel (0-15) with its twelve rows of six bits.
inline CDG_SubCode Tile(int row, int col, uint8_t c0, uint8_t c1, const std::array<uint8_t, 12>& rows,
                        bool xorB = false, int channel = 0) {
    CDG_SubCode p = Packet(
        xorB ? kCDG_TileBlockXOR : kCDG_TileBlock,
        {uint8_t(c0 | (channel >> 2) << 4), uint8_t(c1 | (channel & 3) << 4), uint8_t(row), uint8_t(col)});
    for (int y = 0; y < 12; ++y) p.data[4 + y] = rows[size_t(y)];
    return p;
}

// A tile whose rows differ from one another and from row to column.
inline std::array<uint8_t, 12> Pattern(int seed) {
    std::array<uint8_t, 12> rows{};
    for (int y = 0; y < 12; ++y) rows[size_t(y)] = uint8_t((seed * 7 + y * 13 + (y * y) % 5) & 63);
    return rows;
}

inline CDG_SubCode Scroll(bool copyB, uint8_t fill, int hc, int hOffset, int vc, int vOffset) {
    return Packet(copyB ? kCDG_ScrollCopy : kCDG_ScrollPreset,
                  {fill, uint8_t(hc << 4 | hOffset), uint8_t(vc << 4 | vOffset)});
}

inline void WriteFile(const std::string& path, const Packets& packets) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packets.data()),
              std::streamsize(packets.size() * sizeof(CDG_SubCode)));
}

// The player with every channel shown.
inline void ShowAllChannels() {
    DisplayHooks().graphicChannels = [](CSong*) -> uint16_t { return 0xFFFF; };
}

// The 32-bit picture as rgb24.
inline RGB Shown(const CGraphics& g) {
    const CPixels& pix = *g.GetRGBPix();
    RGB out(size_t(kW * kH * 3));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const QRgb p = pix.pixel(x, y);
            uint8_t* o = &out[size_t((y * kW + x) * 3)];
            o[0] = uint8_t(qRed(p)), o[1] = uint8_t(qGreen(p)), o[2] = uint8_t(qBlue(p));
        }
    return out;
}

// CD+G memory through the colour table, as rgb24.
inline RGB Memory(const CGraphics& g) {
    const CPixels& pix = *g.GetCDGPix();
    RGB out(size_t(kW * kH * 3));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t byte = pix.GetBaseAddr()[y * pix.GetRowBytes() + x / 2];
            const RGBColor c = pix.GetPalette()[(x & 1) ? byte & 15u : byte >> 4u];
            uint8_t* o = &out[size_t((y * kW + x) * 3)];
            o[0] = uint8_t(c.red >> 8), o[1] = uint8_t(c.green >> 8), o[2] = uint8_t(c.blue >> 8);
        }
    return out;
}

inline QImage ToImage(const RGB& rgb) {
    QImage image(kW, kH, QImage::Format_RGB888);
    for (int y = 0; y < kH; ++y) std::copy_n(&rgb[size_t(y * kW * 3)], kW * 3, image.scanLine(y));
    return image;
}

// The first differing pixel inside r, or an empty text.
inline std::string FirstDifference(const RGB& a, const RGB& b, const Rect& r) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const size_t i = size_t((y * kW + x) * 3);
            if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2])
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
    return {};
}

// Checks ours against theirs inside r; on a mismatch both are written as PNG
// into folder and named in the failure.
inline void ExpectSame(const RGB& ours, const RGB& theirs, const Rect& r, const std::string& folder,
                       const std::string& name) {
    const std::string at = FirstDifference(ours, theirs, r);
    if (at.empty()) return;
    const std::string oursPath = folder + "/" + name + "-ours.png";
    const std::string theirsPath = folder + "/" + name + "-ffmpeg.png";
    ToImage(ours).save(QString::fromStdString(oursPath));
    ToImage(theirs).save(QString::fromStdString(theirsPath));
    ADD_FAILURE() << name << ": first difference at " << at << "; see " << oursPath << " and " << theirsPath;
}

struct Frames {
    std::vector<long> packets; // the packet each frame follows
    std::vector<RGB> pictures;
};

inline bool RunFfmpeg(const QStringList& args, QByteArray* out, std::string* error) {
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit ||
        ffmpeg.exitCode() != 0) {
        *error =
            "ffmpeg " + args.join(' ').toStdString() + ": " + ffmpeg.readAllStandardError().toStdString();
        return false;
    }
    *out = ffmpeg.readAllStandardOutput();
    return true;
}

// ffmpeg's frames of a .cdg file, with their time stamps from -f framecrc.
inline Frames DecodeWithFfmpeg(const std::string& path, std::string* error) {
    const QStringList input = {
        "-hide_banner", "-loglevel",   "error",    "-nostdin", "-i", QString::fromStdString(path),
        "-fps_mode",    "passthrough", "-pix_fmt", "rgb24"};
    Frames frames;
    QByteArray crc, raw;
    if (!RunFfmpeg(input + QStringList{"-f", "framecrc", "-"}, &crc, error)) return frames;
    if (!RunFfmpeg(input + QStringList{"-f", "rawvideo", "-"}, &raw, error)) return frames;
    for (const QByteArray& line : crc.split('\n')) {
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> fields = line.split(',');
        if (fields.size() >= 2) frames.packets.push_back(fields[1].trimmed().toLong());
    }
    const size_t frameBytes = size_t(kW * kH * 3);
    if (size_t(raw.size()) != frames.packets.size() * frameBytes) {
        *error = "ffmpeg gave " + std::to_string(raw.size()) + " bytes for " +
                 std::to_string(frames.packets.size()) + " frames";
        return frames;
    }
    for (size_t f = 0; f < frames.packets.size(); ++f)
        frames.pictures.emplace_back(raw.begin() + qsizetype(f * frameBytes),
                                     raw.begin() + qsizetype((f + 1) * frameBytes));
    return frames;
}

// Plays the packets in our player (every channel shown) and checks each of
// ffmpeg's frames: memory over the whole picture, the shown picture over the
// shown area, or over the whole when bandAgrees. On a failure the pictures
// stay in a temporary folder named in the failure.
inline void ExpectFramesOfFfmpeg(const Packets& packets, const std::string& name, bool bandAgrees) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string path = folder + "/" + name + ".cdg";
    WriteFile(path, packets);
    std::string error;
    const Frames frames = DecodeWithFfmpeg(path, &error);
    ASSERT_TRUE(error.empty()) << error;
    const auto shown =
        std::count_if(packets.begin(), packets.end(), [](const CDG_SubCode& p) { return p.command; });
    ASSERT_GE(long(frames.packets.size()), shown / 2) << "ffmpeg showed too few frames";

    ShowAllChannels();
    CGraphics player(nullptr);
    size_t next = 0;
    for (size_t f = 0; f < frames.packets.size() && !testing::Test::HasFailure(); ++f) {
        const size_t upTo = std::min(size_t(frames.packets[f]) + 1, packets.size());
        Packets due(packets.begin() + long(next), packets.begin() + long(upTo));
        next = upTo;
        player.DrawRecords(due, false);
        const std::string frame = name + "-" + std::to_string(frames.packets[f]);
        ExpectSame(Memory(player), frames.pictures[f], CGraphics::i_cdgR, folder, frame + "-memory");
        ExpectSame(Shown(player), frames.pictures[f], bandAgrees ? CGraphics::i_cdgR : CGraphics::i_safeR,
                   folder, frame + "-shown");
    }
    if (testing::Test::HasFailure()) dir.setAutoRemove(false);
    DisplayHooks() = CDisplayHooks();
}

// A song's ten seconds of graphics (or count packets): a colour table, then
// tiles all through; packet 1,560 is empty, its neighbours draw, so a
// picture one packet off shows it.
inline Packets TiledSongPackets(size_t count = 3000) {
    Packets p = LoadBothHalves();
    p.push_back(BorderPreset(6));
    for (size_t at = p.size(); at < count; ++at) {
        const bool tile = at % 13 == 0 || at == 1559 || at == 1561;
        p.push_back(tile && at != 1560 ? Tile(int(at / 7 % 16) + 1, int(at / 3 % 48) + 1, uint8_t(at % 16),
                                              uint8_t((at + 5) % 16), Pattern(int(at)))
                                       : CDG_SubCode());
    }
    return p;
}

// The reference render tool's picture of a .cdg at a time, as rgb24 (by
// way of a PNG it writes); empty when the tool fails.
inline RGB Rendered(const char* tool, const std::string& cdg, const char* seconds, const std::string& png) {
    QProcess process;
    process.start(tool, {QString::fromStdString(cdg), seconds, QString::fromStdString(png)});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
    const QImage image = QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB888);
    if (image.width() != kW || image.height() != kH) return {};
    RGB out(size_t(kW * kH * 3));
    for (int y = 0; y < kH; ++y) std::copy_n(image.constScanLine(y), kW * 3, &out[size_t(y * kW * 3)]);
    return out;
}

// The picture a song's layer last gave the first output of its windows
// (1200 x 864, RGB32); null when it has none.
inline QImage LayerFrame(CG_Overlay& layer) {
    const QList<QVideoSink*> sinks = layer.i_ports.getOutputSurfaceVec(&layer);
    return sinks.isEmpty() ? QImage() : sinks[0]->videoFrame().toImage().convertToFormat(QImage::Format_RGB32);
}

// The first pixel where a window's frame (the picture enlarged four times)
// differs from the picture; empty when none.
inline std::string FirstDifferenceEnlarged(const QImage& frame, const RGB& picture) {
    if (frame.size() != QSize(4 * kW, 4 * kH) || picture.size() != size_t(kW * kH * 3)) return "size";
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const QRgb p = frame.pixel(4 * x + 1, 4 * y + 2);
            const uint8_t* o = &picture[size_t((y * kW + x) * 3)];
            if (qRed(p) != o[0] || qGreen(p) != o[1] || qBlue(p) != o[2])
                return std::to_string(x) + ", " + std::to_string(y);
        }
    return "";
}

} // namespace cdgtest
