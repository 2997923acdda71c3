#pragma once
// Reading the header of a WAV file from a stream opened for reading: the
// RIFF header, the "fmt " chunk, and any chunks up to "data". Read in the
// file's byte order (little-endian). Values other than the engine's own
// (PCM, 2 channels, 44,100 Hz, 16 bits) are reported as failed checks and
// read on; a format chunk too short to hold its fields is refused.
//
// Every failure is thrown as a status.

#include <cstdint>

#include "foundation/FourCharCodes.h"

class CSpooler;

struct WAV_ChunkHeader {
    // The four characters in file order, as a four-character code.
    OSType chunkID = 0;
    // Bytes of the chunk's body; an odd size is followed by a pad byte.
    uint32_t chunkSize = 0;
};

// The start of the "fmt " chunk's body.
struct WAV_ChunkFormat {
    uint16_t audioFormat = 0;
    uint16_t numChannels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
};
constexpr uint32_t kWAV_ChunkFormatSize = 16;

// A format chunk smaller than its fields.
constexpr int kWAV_BadFormatChunk = -50;
// Fewer bytes than asked came.
constexpr int kWAV_ShortRead = -1310;

// Exactly count bytes into buffer, read in byte mode; throws the read's
// status, -39 for a read of 0 bytes or at the end, -1310 for a short read.
void WAV_ReadExactly(CSpooler* stream, uint32_t count, void* buffer);
// Clears the header and reads the next one.
void WAV_ReadChunkHeader(CSpooler* stream, WAV_ChunkHeader* header);
// Leaves the stream at the first sample and answers the frames of the "data"
// chunk.
uint32_t WAV_ReadHeader(CSpooler* stream);
