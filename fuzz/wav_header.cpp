// WAV files from outside (ffmpeg's output, or anything put in its place):
// the header is read chunk by chunk, whatever sizes the chunks claim, and
// the samples after it are read through the file stream. Every failure is a
// thrown status; nothing is read outside a buffer.

#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "audio/CAS_File.h"
#include "audio/WAV_ReadHeader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256 * 1024) return 0;
    const std::string path = FuzzHome() + "/temp.wav";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto* file = new CAS_File(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE, nullptr, CAS_Spooler_FILE_OTHER);
    FSRef ref;
    ref.path = path;
    file->SetParams(ref);
    int records = 0;
    if (file->open(false, &records) == 0) {
        try {
            uint32_t frames = WAV_ReadHeader(file);
            std::vector<CAS_StereoRecI> block(kSamplesAtATime);
            while (frames > 0) {
                int n = static_cast<int>(std::min<uint32_t>(frames, kSamplesAtATime));
                if (file->read(block.data(), &n) != 0 || n <= 0) break;
                if (n > static_cast<int>(block.size())) std::abort();
                frames -= static_cast<uint32_t>(std::min<int>(n, static_cast<int>(frames)));
            }
        } catch (int) {
        }
        file->close(false);
    }
    file->Release();
    return 0;
}
