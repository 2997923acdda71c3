// A song's graphics stream read as the CD+G player reads it while the song
// plays: the input (after its first byte) is the stream, a partial last
// record zero-padded, read in counts of packets the first byte chooses;
// every packet read is corrected, and all of them executed at the end.
// Whatever the stream holds, a read yields at most the packets asked for,
// each a CD+G packet without parity or all zeros, and the end of the data
// comes as -39 with none. One player serves every input, put back as it was
// made before each; the packets are executed without bringing the picture to
// the screen, whose enlargement is the cdg_packets target's and would take
// most of each run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/CAS_Deque.h"
#include "FuzzPlayer.h"
#include "display/CGraphics.h"
#include "display/DisplayHooks.h"
#include "foundation/Log.h"
#include "threads/CThreads.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CFSetLogDuringStartup(false);
    CFSetLogging(false);
    CThreads::Preallocate();
    CGraphics::PreAllocate();
    DisplayHooks().graphicChannels = [](CSong*) -> uint16_t { return 0xFFFF; };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const long chunk = 1 + data[0] % 80;
    ++data, --size;
    std::vector<CAS_StereoRecI> records((size + 3) / 4);
    if (size) std::memcpy(records.data(), data, size);

    // Written whole before the reads, without opening the write side (whose
    // close would go to a thread of its own).
    auto* stream = new CAS_Deque;
    if (!records.empty()) stream->write(records.data(), records.size());

    CGraphics& player = FuzzPlayer();
    std::vector<CDG_SubCode> packets;
    std::vector<CDG_SubCode> all;
    size_t packetsRead = 0;
    for (;;) {
        packets.assign(size_t(chunk), CDG_SubCode());
        long count = chunk;
        const int err = player.ReadSubCodes(stream, packets.data(), &count);
        if (err) {
            if (err != -39 || count != 0) std::abort();
            break;
        }
        if (count <= 0 || count > chunk) std::abort();
        for (long i = 0; i < count; ++i) {
            const CDG_SubCode& p = packets[size_t(i)];
            const bool cdg = (p.command & 63) == kCDG_Command;
            static const CDG_SubCode zero;
            if (!cdg && std::memcmp(&p, &zero, sizeof p) != 0) std::abort();
        }
        packetsRead += size_t(count);
        all.insert(all.end(), packets.begin(), packets.begin() + count);
    }
    player.ExecuteRecords(all);
    if (packetsRead != (records.size() + 5) / 6) std::abort();
    stream->Release();
    return 0;
}
