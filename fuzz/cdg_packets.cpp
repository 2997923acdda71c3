// The CD+G player on any packet stream: the input is played 24 bytes a
// packet (a partial last packet is dropped), in frames of up to 1,024 packets,
// with every channel shown or only some. The first byte chooses: bit 0 every
// channel (else the one of bits 4-6), bit 3 whether each frame is brought to
// the picture on screen as the player does while a song plays (converted and
// enlarged, by hq4x when bit 1 is set, and presented when bit 2 is), or only
// executed. Whatever the packets hold, the player stays inside its pictures,
// its changed rectangle inside the whole picture and its offsets and border
// in range. Most inputs only execute: the enlargement of the whole picture
// takes a hundred times longer than the packets of a frame and depends on
// nothing but the picture. One player serves every input, put back as it was
// made before each: a player's pictures take a while to make.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzPlayer.h"
#include "display/CGraphics.h"
#include "display/CPixels.h"
#include "display/DisplayHooks.h"
#include "foundation/Log.h"
#include "threads/CThreads.h"

namespace {

uint16_t s_mask = 0xFFFF;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CFSetLogDuringStartup(false);
    CFSetLogging(false);
    CThreads::Preallocate();
    CGraphics::PreAllocate();
    DisplayHooks().graphicChannels = [](CSong*) { return s_mask; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CGraphics& player = FuzzPlayer();
    const uint8_t choice = data[0];
    ++data, --size;
    s_mask = choice & 1 ? 0xFFFF : uint16_t(0x0101u << (choice >> 4 & 7));
    player.SetChannelMask(s_mask);
    player.SetUseHQX(choice & 2, false);
    const bool toScreen = choice & 8;
    const auto play = [&](std::vector<CDG_SubCode>& frame, bool present) {
        if (toScreen) {
            player.DrawRecords(frame, present);
            return;
        }
        player.ExecuteRecords(frame);
        const Rect& dirty = player.GetDirtyRect();
        if (!QD_EmptyRect(dirty) && (dirty.left < 0 || dirty.top < 0 || dirty.right > 300 || dirty.bottom > 216))
            std::abort();
    };
    std::vector<CDG_SubCode> frame;
    for (size_t at = 0; at + sizeof(CDG_SubCode) <= size; at += sizeof(CDG_SubCode)) {
        CDG_SubCode packet;
        std::memcpy(&packet, data + at, sizeof packet);
        frame.push_back(packet);
        if (frame.size() == 1024) {
            play(frame, choice & 4);
            frame.clear();
        }
    }
    play(frame, false);
    if (player.GetHOffset() > 7 || player.GetVOffset() > 15 || player.GetBorderIndex() > 15) std::abort();
    return 0;
}
