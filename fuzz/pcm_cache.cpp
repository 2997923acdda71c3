// Audio caches from disk, of any length and content, read through the
// export chain (16-bit to float, pitch/tempo/volume, float to 16-bit) in
// reads of any size: every read stays inside its buffer and the stream
// ends. The first three bytes choose the pitch, the tempo and the read
// sizes; the rest is the cache.

#include <fstream>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "audio/CAS_Adapters.h"
#include "audio/CAS_File.h"

namespace {

using ExportChain = CAS_Adapt_FtoI<CAS_Adapt_PitchTempoVolume<CAS_Adapt_ItoF<CAS_File>>>;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 256 * 1024) return 0;
    const std::string path = FuzzHome() + "/cache.pcm";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 3), static_cast<std::streamsize>(size - 3));

    auto* chain = new ExportChain(CAS_Spooler_FILE_AUDIO);
    chain->i_convertOnWriteB = false;
    static_cast<CAS_Adapt_ItoF<CAS_File>*>(chain)->i_convertOnWriteB = false;
    const bool processing = data[0] % 2 == 1;
    chain->i_pitch = static_cast<int16_t>(processing ? data[0] % 13 - 6 : 0);
    chain->i_tempo = processing ? 0.5f + static_cast<float>(data[1] % 11) / 10.0f : 1.0f;
    chain->i_suppressTrack = data[1] % 5;
    FSRef ref;
    ref.path = path;
    chain->SetParams(ref);
    chain->SetSizeOrigin(0);

    int records = 0;
    if (chain->open(false, &records) == 0) {
        // Reads of up to twice the largest block; processing never ends by
        // itself, so it stops past what the cache could make at half tempo.
        const size_t limit = static_cast<size_t>(records) * 2 + 2 * kSamplesAtATime;
        size_t delivered = 0;
        uint32_t seed = data[2] + 1u;
        while (delivered <= limit) {
            seed = seed * 1103515245u + 12345u;
            const int asked = static_cast<int>(seed % (2 * kSamplesAtATime)) + 1;
            auto buffer = std::make_unique<CAS_StereoRecI[]>(static_cast<size_t>(asked));
            int n = asked;
            const int status = chain->read(buffer.get(), &n);
            if (n > asked) std::abort();
            if (status != 0 || n <= 0) break;
            delivered += static_cast<size_t>(n);
        }
        chain->close(false);
    }
    chain->Release();
    return 0;
}
