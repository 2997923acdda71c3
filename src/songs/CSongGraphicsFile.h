#pragma once
// The graphics of a playing song: its CD+G player, its graphics stream and
// its packet clock, every count in CD+G packets (1/300 s). The position is
// drawn + pending: the song's graphics clock adds 4 pending packets on each
// of its 75 ticks a second of song time while the song plays, and the CD+G
// player moves the packets it has read from pending to drawn. The clock's
// thread writes pending; everything else is the main thread's.

#include <atomic>

#include "foundation/SuperString.h"
#include "threads/CMutex.h"

class CGraphics;
class CSpooler;

struct CSongGraphicsFile {
    CGraphics* i_graphicsP = nullptr;
    // Subcode records, 6 a packet.
    CSpooler* i_videoP = nullptr;
    // The song's 'Slip' x 300, rounded; set when playback starts.
    SInt32 i_slipPackets = 0;
    // The stream is open for reading (the song's wire-up opened it).
    bool i_openB = false;
    // The song's length. The playback worker sets it as it opens the
    // stream while the song's load may be finishing on the main thread,
    // which sets it from the finished caches.
    std::atomic<SInt64> i_totalPackets{0};
    // Taken into account by the player since the song was last moved back.
    std::atomic<SInt32> i_drawnPackets{0};
    std::atomic<SInt32> i_pendingPackets{0};
    // The graphics data has run out; set for a song not yet played.
    CMutex_bool i_finishedB{true};

    SInt32 GetPosition() const { return i_drawnPackets.load() + i_pendingPackets.load(); }
    bool IsFinished() { return i_finishedB.Get(); }
    void SetFinished(bool finished) { i_finishedB.Set(finished); }
};
