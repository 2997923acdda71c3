#pragma once
// The decoding behind a decoded-audio stream: the file at a URL is fetched
// into a temporary copy of its own and decoded by Qt (QAD::Controller) into a
// memory stream, or, when Qt cannot decode it, by the external demultiplexer
// into a temporary WAV file read through a file stream. Either way the
// frames are read from one source stream: Qt's to its end (the length it
// reports can fall short), the WAV's to the end of its data chunk.
//
// Made, read and deleted on one thread (the spool copy's worker); the
// temporary files are its own and go with it.

#include <cstdint>

#include "audio/AudioStreamRecords.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CSong;
class CSpooler;

namespace QAD {
class Controller;
}

class CAudioExtraction {
public:
    // Prepares the source; the duration in seconds goes to durationOut.
    // Throws a status on failure.
    CAudioExtraction(CSong* song, const SuperString& url, bool escape, unsigned formatFlags,
                     double* durationOut);
    ~CAudioExtraction();
    CAudioExtraction(const CAudioExtraction&) = delete;
    CAudioExtraction& operator=(const CAudioExtraction&) = delete;

    // Up to *frames frames into the first buffer (the frames delivered go to
    // *frames); *endOfData becomes 1 at the end of the data (for the WAV, of
    // its frame count). A status; -39 is not one.
    int FillBuffer(unsigned* frames, AudioBufferList* buffers, unsigned* endOfData);

    // Whether the Qt decoder delivers the frames (false: the WAV fall-back).
    bool UsesQtDecoder() const { return i_controllerP != nullptr; }
    int32_t GetFrameCount() const { return i_frameCount; }

private:
    void OpenWavSource();
    void Dispose();

    double i_duration = 0;
    QAD::Controller* i_controllerP = nullptr;
    double i_framesDelivered = 0;
    int32_t i_frameCount = 0;
    CSpooler* i_sourceP = nullptr;
    bool i_sourceOpenB = false;
    // The temporary copy of the URL's content and the demultiplexed WAV.
    FSRef i_tempCopy;
    FSRef i_tempWav;
};

// Deletes a temporary file made for one use and the folder made for it.
void DeleteTempItem(const FSRef& item);
