#pragma once
// The stream that interleaves an audio input (588 records a sector, read
// through a pitch chain whose read_pitch count is its output position) and
// a subcode input (24 records a sector) into 612-record BIN sectors, for
// burning and BIN export. It holds one reference on each input and is only
// a reader of them: it is never opened through the stream base.
//
// Burn verification realigns the audio with SyncAudio; the audio frames it
// skips are made up with silence at the end of the image.

#include <cstdint>

#include "audio/CSpooler.h"

class CSong;

class CAS_BIN_Muxer : public CSpooler {
public:
    explicit CAS_BIN_Muxer(CAS_Type type = CAS_Spooler_BIN_MUXER, CAS_MutexType mutexType = CAS_Mutex_NONE);

    // The song the inputs belong to; not owned, may be null.
    void SetSong(CSong* song) { i_songP = song; }
    CSong* GetSong() const { return i_songP; }
    // Opening the muxer makes both inputs take their sizes from their files.
    void SetResetSizes(bool reset) { i_resetSizesB = reset; }
    bool IsResetSizes() const { return i_resetSizesB; }

    // Each input is retained; one set before is released.
    void SetAudio(CSpooler* audio);
    void SetSubCode(CSpooler* subCode);
    CSpooler* GetAudio() const { return i_audioP; }
    CSpooler* GetSubCode() const { return i_subCodeP; }
    // Audio frames still to be made up with silence at the end.
    void SetSyncOffset(uint64_t frames) { i_syncOffset = frames; }
    uint64_t GetSyncOffset() const { return i_syncOffset; }

    // Reading only: opens both inputs for reading and adds their sizes at
    // *ioSize. The audio input's error, else the subcode input's.
    int open(bool write, int* ioSize) override;
    // On a worker thread: closes the audio input, then the subcode input.
    int close(bool write) override;
    // Also latched on both inputs.
    int SetErr(bool writeSide, int err) override;
    // One sector a call: 612 records, or -39 with none past the last one. A
    // count below 612 is refused (-50, nothing read).
    int read(CAS_StereoRecI* sector, int* ioCount) override;
    // The two inputs' sizes added; -1 after telling the user when they do
    // not make the same number of sectors.
    int GetFileSize(unsigned int* records) override;

    // The song's name, or "insert disc name here".
    SuperString GetName();
    // The song's key adjust, 0 without a song.
    short GetPitch();
    // The sector assembled here differs from the disc's reference at frame
    // index, where the disc is silent: skips audio frames until frame index
    // is not silent; true when the sector then equals the reference.
    bool SyncAudio(const CAS_StereoRecI* reference, CAS_StereoRecI* sector, unsigned long index);

protected:
    ~CAS_BIN_Muxer() override;

private:
    int ReadAudio(CAS_StereoRecI* sector, int* count);

    bool i_resetSizesB = false;
    uint64_t i_syncOffset = 0;
    CSong* i_songP = nullptr;
    CSpooler* i_audioP = nullptr;
    CSpooler* i_subCodeP = nullptr;
};
