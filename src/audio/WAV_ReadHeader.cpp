/*
 * Reads a WAV stream's RIFF header, its "WAVE" form type and its "fmt " chunk, checks the format
 * against fixed PCM stereo 16-bit 44,100 Hz values, and skips chunks until the "data" chunk. Every
 * read goes through WAV_ReadExactly, which switches the stream to byte counting for the call and
 * throws on any error or short read. Multi-byte fields are assembled little-endian from raw bytes,
 * while chunk IDs are packed with the first character highest so they compare with FourCC codes.
 * The stream is left just past the "data" chunk's header.
 */
#include "audio/WAV_ReadHeader.h"

#include <algorithm>

#include "audio/CSpooler.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"

namespace {

constexpr uint32_t kSamplesPerSecond = 44100;
constexpr uint16_t kSampleNumChannels = 2;
constexpr uint16_t kBitsPerSample = 16;
// Chunks are skipped in reads of this size, whatever size they claim.
constexpr uint32_t kSkipBlock = 4096;

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Example: the bytes 'R','I','F','F' put 'R' in the top byte, the order the FourCC comparisons
// below rely on.
OSType CodeOf(const uint8_t* p) {
    return (OSType(p[0]) << 24) | (OSType(p[1]) << 16) | (OSType(p[2]) << 8) | OSType(p[3]);
}

// The stream counts bytes for as long as this lives.
class ScByteMode {
public:
    // Saves the stream's previous mode so the destructor restores it, also when the read throws.
    explicit ScByteMode(CSpooler* stream) : i_streamP(stream), i_savedB(stream->IsByteMode()) {
        stream->SetByteMode(true);
    }
    ~ScByteMode() { i_streamP->SetByteMode(i_savedB); }
    ScByteMode(const ScByteMode&) = delete;
    ScByteMode& operator=(const ScByteMode&) = delete;

private:
    CSpooler* i_streamP;
    bool i_savedB;
};

// Passes over count bytes; nothing for none.
void SkipBytes(CSpooler* stream, uint64_t count) {
    uint8_t block[kSkipBlock];
    while (count > 0) {
        // Example: 10000 bytes are read as 4096, 4096 and 1808.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, kSkipBlock));
        WAV_ReadExactly(stream, n, block);
        count -= n;
    }
}

// The body of a chunk and its pad byte. A body of no bytes is a read of
// none: the end of the data (-39).
void SkipChunkBody(CSpooler* stream, uint32_t size) {
    if (size == 0) {
        uint8_t none[1];
        WAV_ReadExactly(stream, 0, none);
    }
    SkipBytes(stream, uint64_t(size) + (size & 1));
}

} // namespace

void WAV_ReadExactly(CSpooler* stream, uint32_t count, void* buffer) {
    int got = static_cast<int>(count);
    int err = 0;
    {
        // Byte mode is restored at the end of this block, before the error is logged or thrown.
        ScByteMode bytes(stream);
        // got goes in as the count asked for and comes back as the count delivered.
        err = stream->read(static_cast<CAS_StereoRecI*>(buffer), &got);
    }
    if (err) {
        LogErr("opening: demuxed mpeg audio (wav)", err);
        throw err;
    }
    if (got != static_cast<int>(count)) {
        AssertAlert("in_sizeL == out_sizeL", __FILE__, __LINE__);
        throw kWAV_ShortRead;
    }
}

void WAV_ReadChunkHeader(CSpooler* stream, WAV_ChunkHeader* header) {
    *header = WAV_ChunkHeader();
    uint8_t raw[8];
    WAV_ReadExactly(stream, sizeof raw, raw);
    header->chunkID = CodeOf(raw);
    header->chunkSize = U32(raw + 4);
}

uint32_t WAV_ReadHeader(CSpooler* stream) {
    WAV_ChunkHeader header;
    WAV_ReadChunkHeader(stream, &header);
    if (header.chunkID != FourCC("RIFF")) AssertAlert("wavHeader.chunkID == 'RIFF'", __FILE__, __LINE__);
    if (header.chunkSize == 0) AssertAlert("wavHeader.chunkSize > 0", __FILE__, __LINE__);
    uint8_t wave[4];
    WAV_ReadExactly(stream, sizeof wave, wave);
    if (CodeOf(wave) != FourCC("WAVE")) AssertAlert("waveChunk == 'WAVE'", __FILE__, __LINE__);

    WAV_ReadChunkHeader(stream, &header);
    if (header.chunkID != FourCC("fmt ")) AssertAlert("wavHeader.chunkID == 'fmt '", __FILE__, __LINE__);
    if (header.chunkSize < kWAV_ChunkFormatSize) {
        AssertAlert("wavHeader.chunkSize >= sizeof(WAV_ChunkFormat)", __FILE__, __LINE__);
        // Its fields would be read from whatever follows it.
        if (header.chunkSize == 0) SkipChunkBody(stream, 0);
        throw kWAV_BadFormatChunk;
    }
    uint8_t raw[kWAV_ChunkFormatSize];
    WAV_ReadExactly(stream, sizeof raw, raw);
    WAV_ChunkFormat format;
    format.audioFormat = U16(raw);
    format.numChannels = U16(raw + 2);
    format.sampleRate = U32(raw + 4);
    format.byteRate = U32(raw + 8);
    format.blockAlign = U16(raw + 12);
    format.bitsPerSample = U16(raw + 14);
    if (format.audioFormat != 1) AssertAlert("chunkFormat.audioFormat == 1", __FILE__, __LINE__);
    if (format.numChannels != kSampleNumChannels)
        AssertAlert("chunkFormat.numChannels == kSampleNumChannels", __FILE__, __LINE__);
    if (format.sampleRate != kSamplesPerSecond)
        AssertAlert("chunkFormat.sampleRate == kSamplesPerSecond", __FILE__, __LINE__);
    // 176,400 is 44,100 frames a second times 4 bytes a frame, and 4 is 2 channels of 2 bytes.
    if (format.byteRate != 176400) AssertAlert("chunkFormat.byteRate == 176400", __FILE__, __LINE__);
    if (format.blockAlign != 4) AssertAlert("chunkFormat.blockAlign == 4", __FILE__, __LINE__);
    if (format.bitsPerSample != kBitsPerSample)
        AssertAlert("chunkFormat.bitsPerSample == kBitsPerSample", __FILE__, __LINE__);
    // chunkSize is at least 16 here, so the subtraction cannot wrap; an 18-byte chunk skips 2
    // bytes, a 17-byte one skips 1 plus its pad byte.
    SkipBytes(stream, uint64_t(header.chunkSize - kWAV_ChunkFormatSize) + (header.chunkSize & 1));

    // Ends only at "data" or when a header or skip read fails or comes up short, which throws.
    for (;;) {
        WAV_ReadChunkHeader(stream, &header);
        if (header.chunkID == FourCC("data")) break;
        SkipChunkBody(stream, header.chunkSize);
    }
    // Four bytes a frame, the checked block alignment: a 176,400-byte data chunk gives 44,100
    // frames. The divisor stays 4 even when the format checks above failed.
    return header.chunkSize / 4;
}
