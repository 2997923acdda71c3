// cdg_render <file.cdg> <seconds> <out.png>
//
// Plays a CD+G file (standard packets, or a CAVS record stream, which is
// converted first) up to a time and writes the 300 x 216 picture the player
// shows then as PNG: every packet due by then (packet p is due at p / 300 s)
// is executed, with every channel shown. Exits 0 on success, 1 on a usage
// error, 2 when the file cannot be read and 3 when the picture cannot be
// written.

#include <QImage>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "display/CGraphics.h"
#include "display/CPixels.h"
#include "display/DisplayHooks.h"
#include "formats/CAVS_Convert.h"
#include "foundation/Log.h"
#include "platform/files/FSRef.h"
#include "threads/CThreads.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: cdg_render <file.cdg> <seconds> <out.png>\n");
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Usage();
    char* end = nullptr;
    const double seconds = std::strtod(argv[2], &end);
    if (end == argv[2] || *end || !std::isfinite(seconds) || seconds < 0) return Usage();

    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cdg_render: cannot read %s\n", argv[1]);
        return 2;
    }
    CAVS_Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    FSRef ref;
    if (FSPathMakeRef(argv[1], &ref) == 0 && CAVS_IsCDG(ref)) {
        CAVS_Bytes packets;
        CDG_Convert(bytes, packets);
        bytes.swap(packets);
    }

    CFSetLogging(false);
    CThreads::Preallocate();
    DisplayHooks().graphicChannels = [](CSong*) -> uint16_t { return 0xFFFF; };
    CGraphics player(nullptr);
    const size_t available = bytes.size() / sizeof(CDG_SubCode);
    const double due = std::floor(seconds * kCDG_PacketsPerSecond) + 1;
    std::vector<CDG_SubCode> packets(due < double(available) ? size_t(due) : available);
    std::memcpy(packets.data(), bytes.data(), packets.size() * sizeof(CDG_SubCode));
    player.DrawRecords(packets, false);

    const QImage picture = player.GetRGBPix()->convertToFormat(QImage::Format_RGB32);
    if (!picture.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "cdg_render: cannot write %s\n", argv[3]);
        return 3;
    }
    return 0;
}
