#pragma once
// The stream that interleaves an audio input (588 records a sector) and a
// subcode input (24 records a sector) into 612-record BIN sectors, for
// burning and BIN export. It holds one reference on each input.

#include "audio/CSpooler.h"

class CAS_BIN_Muxer : public CSpooler {
public:
    explicit CAS_BIN_Muxer(CAS_Type type = CAS_Spooler_BIN_MUXER) : CSpooler(type) {}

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
};
