#pragma once
// The stream that interleaves an audio input (588 records a sector) and a
// subcode input (24 records a sector) into 612-record BIN sectors, for
// burning and BIN export. It holds one reference on each input.

#include "audio/CSpooler.h"

class CSong;

class CAS_BIN_Muxer : public CSpooler {
public:
    explicit CAS_BIN_Muxer(CAS_Type type = CAS_Spooler_BIN_MUXER, CAS_MutexType mutexType = CAS_Mutex_NONE)
        : CSpooler(type, nullptr, nullptr, false, false, mutexType) {}

    // The song the inputs belong to; not owned.
    void SetSong(CSong* song) { i_songP = song; }
    CSong* GetSong() const { return i_songP; }
    // Opening the muxer rewinds both inputs.
    void SetRewindOnOpen(bool rewind) { i_rewindOnOpenB = rewind; }
    bool IsRewindOnOpen() const { return i_rewindOnOpenB; }

    // Each input is retained; one set before is released.
    void SetAudio(CSpooler* audio);
    void SetSubCode(CSpooler* subCode);
    CSpooler* GetAudio() const { return i_audioP; }
    CSpooler* GetSubCode() const { return i_subCodeP; }

protected:
    ~CAS_BIN_Muxer() override;

private:
    CSpooler* i_audioP = nullptr;
    CSpooler* i_subCodeP = nullptr;
    CSong* i_songP = nullptr;
    bool i_rewindOnOpenB = false;
};
