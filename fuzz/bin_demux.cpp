// BIN sectors from outside (a disc image, a drive) taken apart while they
// are written: the audio kept, the subcode checked and stored as CD+G
// packets in the mode the first byte chooses, in writes whose sizes the
// next bytes choose. Each write's records are a buffer of exactly that
// size, so a read past them shows.

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "audio/CAS_Deque.h"
#include "discs/CAS_Adapt_CD_Demux.h"
#include "discs/CAS_Adapt_SubChannels.h"

namespace {

using SubCode = CAS_Adapt_SubChannels<CAS_Deque>;
using Demux = CAS_Adapt_CD_Demux<CAS_Deque>;

// Everything stored, read out in reads of odd sizes.
void Drain(CSpooler* stream) {
    std::vector<CAS_StereoRecI> block(1000);
    for (;;) {
        int n = 999;
        if (stream->read(block.data(), &n) != 0 || n <= 0) break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 256 * 1024) return 0;
    const auto mode = static_cast<CSC_Type>(data[0] % 3);
    // Straight into the subcode stream, or through the demultiplexer.
    const bool direct = (data[0] & 0x80) != 0;
    auto* sub = new SubCode;
    sub->i_subChannels.SetParams(mode);
    auto* demux = new Demux;
    demux->i_subChanP = sub;
    CSpooler* target = direct ? static_cast<CSpooler*>(sub) : demux;

    const uint8_t* records = data + 3;
    const size_t total = (size - 3) / sizeof(CAS_StereoRecI);
    int openSize = static_cast<int>(total);
    if (target->open(true, &openSize) == 0) {
        uint32_t seed = data[1] | (data[2] << 8);
        size_t at = 0;
        while (at < total) {
            seed = seed * 1103515245u + 12345u;
            const size_t wanted = direct ? (seed >> 8) % 40 : (seed >> 8) % (3 * kSamplesPerCDSector);
            const size_t n = std::min(wanted, total - at);
            auto chunk = std::make_unique<CAS_StereoRecI[]>(std::max<size_t>(n, 1));
            std::memcpy(chunk.get(), records + at * sizeof(CAS_StereoRecI), n * sizeof(CAS_StereoRecI));
            target->write(chunk.get(), static_cast<unsigned long>(n));
            at += std::max<size_t>(n, 1);
        }
        target->close(true);
    }
    Drain(demux);
    Drain(sub);
    demux->Release();
    sub->Release();
    return 0;
}
