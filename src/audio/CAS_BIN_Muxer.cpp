#include "audio/CAS_BIN_Muxer.h"

namespace {

void Replace(CSpooler*& held, CSpooler* input) {
    if (input) input->Retain();
    if (held) held->Release();
    held = input;
}

} // namespace

CAS_BIN_Muxer::~CAS_BIN_Muxer() {
    Replace(i_audioP, nullptr);
    Replace(i_subCodeP, nullptr);
}

void CAS_BIN_Muxer::SetAudio(CSpooler* audio) {
    Replace(i_audioP, audio);
}

void CAS_BIN_Muxer::SetSubCode(CSpooler* subCode) {
    Replace(i_subCodeP, subCode);
}
