#pragma once
// The write-only stream whose records become an MP3 file: the destination of
// the copy that encodes an imported or ripped song. Written and closed on the
// copy's worker thread.

#include <deque>

#include "audio/CLame.h"
#include "audio/CSpooler.h"

class CSong;

class CAS_MP3 : public CSpooler {
public:
    explicit CAS_MP3(CFStringRef taskName = nullptr, CFStringRef taskVerb = nullptr, bool dataSemaphore = false,
                     bool throttle = false, CAS_MutexType mutexType = CAS_Mutex_NONE, CMutex* writeMutex = nullptr);

    // Encodes the records and keeps the encoding speed (the mean of the last
    // 20 measurements) in the progress record.
    int cas_write(CAS_StereoRecI* records, unsigned long count) override;
    // Nothing is ever readable.
    unsigned long cas_size() override { return 0; }
    // For writing: the encoder and its file for *ioSize frames, tagged from
    // the song; a failure deletes the file and is answered without opening.
    int open(bool write, int* ioSize) override;
    // Finishes the file (flush and VBR header frame).
    int close(bool write) override;

    // Set by the creator before the stream is opened.
    FSRef i_dest;
    CSong* i_songP = nullptr;

    CLame& Encoder() { return *i_lameP; }

protected:
    ~CAS_MP3() override;

private:
    CLame* i_lameP;
    std::deque<float> i_speeds;
    double i_lastSpeedT = 0;
    unsigned long long i_recordsSince = 0;
};
