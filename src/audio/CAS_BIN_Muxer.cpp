/*
 * Assembles a CD image sector by sector from two retained input streams: each read fills the first
 * part of the caller's buffer with one sector of audio and the rest with one sector of subcode.
 * SetAudio and SetSubCode must both be called before open, which opens the two inputs for reading
 * and adds their sizes; close and SetErr pass on to both. The audio position follows the progress
 * record's read_pitch count, the subcode position its read count. SyncAudio can drop leading audio
 * frames to line up with a reference sector, and read pays the dropped frames back as silence at
 * the end.
 */
#include "audio/CAS_BIN_Muxer.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioHooks.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "platform/files/FSRef.h"
#include "threads/Alerts.h"
#include "threads/CThreads.h"

namespace {

// Retaining before releasing keeps the stream alive when the same one is set again; a null input
// only releases the old one.
void Replace(CSpooler*& held, CSpooler* input) {
    if (input) input->Retain();
    if (held) held->Release();
    held = input;
}

bool IsSilent(const CAS_StereoRecI& frame) {
    return frame.left == 0 && frame.right == 0;
}

// Records still to come by the progress record's size and a position in it.
long long Remaining(uint64_t size, uint64_t position) {
    // Signed, so a position past the size gives a negative count, which callers treat as nothing
    // left.
    return static_cast<long long>(size) - static_cast<long long>(position);
}

// -39 from the wait only says that the writer is done: the read tells what is left.
int WaitThenRead(CSpooler* input, CAS_StereoRecI* records, int* count) {
    int status = input->WaitForData(nullptr, static_cast<unsigned long>(*count));
    if (status == kCAS_EndOfData) status = 0;
    if (status) return status;
    return input->read(records, count);
}

} // namespace

CAS_BIN_Muxer::CAS_BIN_Muxer(CAS_Type type, CAS_MutexType mutexType)
    : CSpooler(type, nullptr, nullptr, false, false, mutexType) {
    TrackLabel(" -> Adapter: bin/cue Muxer");
}

CAS_BIN_Muxer::~CAS_BIN_Muxer() {
    // Releases the references SetAudio and SetSubCode took.
    Replace(i_audioP, nullptr);
    Replace(i_subCodeP, nullptr);
}

void CAS_BIN_Muxer::SetAudio(CSpooler* audio) {
    Replace(i_audioP, audio);
}

void CAS_BIN_Muxer::SetSubCode(CSpooler* subCode) {
    Replace(i_subCodeP, subCode);
}

int CAS_BIN_Muxer::open(bool write, int* ioSize) {
    if (write) AssertAlert("writeB == false", __FILE__, __LINE__);
    if (!i_audioP || !i_subCodeP) return kFS_FileNotFound;
    int total = 0;
    int errs[2] = {0, 0};
    CSpooler* inputs[2] = {i_audioP, i_subCodeP};
    for (int k = 0; k < 2; ++k) {
        if (i_resetSizesB) inputs[k]->ResetSizeOrigin();
        int size = 0;
        // A failing input does not stop the other from opening; only inputs that opened add their
        // size.
        errs[k] = inputs[k]->open(false, &size);
        if (!errs[k]) total += size;
    }
    // The total is added to what *ioSize already holds rather than stored over it.
    if (ioSize) *ioSize += total;
    // The audio input's error takes precedence over the subcode's.
    return errs[0] ? errs[0] : errs[1];
}

int CAS_BIN_Muxer::close(bool) {
    // The check only reports a call off a preemptive thread; both inputs are closed anyway.
    if (!IsPreemptiveThread()) AssertAlert("IsPreemptiveThread()", __FILE__, __LINE__);
    const int audio = i_audioP ? i_audioP->close(false) : 0;
    const int subCode = i_subCodeP ? i_subCodeP->close(false) : 0;
    return audio ? audio : subCode;
}

int CAS_BIN_Muxer::SetErr(bool writeSide, int err) {
    // The error is set on this stream and on both inputs; only this stream's status is returned.
    const int status = CSpooler::SetErr(writeSide, err);
    if (i_audioP) i_audioP->SetErr(writeSide, err);
    if (i_subCodeP) i_subCodeP->SetErr(writeSide, err);
    return status;
}

int CAS_BIN_Muxer::ReadAudio(CAS_StereoRecI* sector, int* count) {
    const CPW_ProgData audio = i_audioP->GetProgData();
    const long long remaining = Remaining(audio.size, audio.read_pitch);
    *count = static_cast<int>(std::min<long long>(kSamplesPerCDSector_Audio, remaining));
    return WaitThenRead(i_audioP, sector, count);
}

int CAS_BIN_Muxer::read(CAS_StereoRecI* sector, int* ioCount) {
    // The buffer must hold a whole sector: audio records first, then subcode records starting at
    // sector + kSamplesPerCDSector_Audio.
    if (*ioCount < static_cast<int>(kSamplesPerCDSector)) {
        AssertAlert("*sizeLP >= (SInt32)kSamplesPerCDSector", __FILE__, __LINE__);
        *ioCount = 0;
        return kFS_Param;
    }
    if (!i_audioP || !i_subCodeP) {
        *ioCount = 0;
        return kFS_FileNotFound;
    }
    constexpr int kAudio = kSamplesPerCDSector_Audio;
    int n = 0;
    const CPW_ProgData audio = i_audioP->GetProgData();
    if (Remaining(audio.size, audio.read_pitch) < 1) {
        // The end of the image.
        *ioCount = 0;
        return kCAS_EndOfData;
    }
    const int audioStatus = ReadAudio(sector, &n);
    int got = std::max(n, 0);
    bool madeUp = false;
    // A short sector is padded with silence only when i_syncOffset covers the whole gap. Example:
    // got is kAudio - 10 and i_syncOffset is 25, so ten silent frames are added and i_syncOffset
    // becomes 15.
    if ((audioStatus == kCAS_EndOfData || got < kAudio) && i_syncOffset != 0 &&
        i_syncOffset >= static_cast<uint64_t>(kAudio - got)) {
        // The frames SyncAudio skipped come back as silence at the end.
        std::memset(sector + got, 0, static_cast<size_t>(kAudio - got) * sizeof(CAS_StereoRecI));
        i_syncOffset -= static_cast<uint64_t>(kAudio - got);
        got = kAudio;
        madeUp = true;
    }
    if (!madeUp) {
        // An audio error leaves the count 0 and the subcode input untouched.
        if (audioStatus) {
            *ioCount = 0;
            return audioStatus;
        }
        // A read of zero frames raises no alert and becomes an all-silent audio part.
        if (got != 0 && got != kAudio) {
            SuperString text;
            text.ssprintf(
                "trying to assemble to bin file. Audio sector should read: <%d>, actually read: <%d>\n",
                kAudio, got);
            PostAlert(text.utf8_cstr());
        }
        // Never a burn of what the buffer held before.
        std::memset(sector + got, 0, static_cast<size_t>(kAudio - got) * sizeof(CAS_StereoRecI));
    }

    CAS_StereoRecI* subCode = sector + kAudio;
    const CPW_ProgData data = i_subCodeP->GetProgData();
    const long long remaining = Remaining(data.size, data.read);
    int m = 0;
    // Starting at end of data means a sector counts as delivered only when its subcode part reads
    // without error.
    int status = kCAS_EndOfData;
    if (remaining >= 1) {
        m = static_cast<int>(std::min<long long>(kSamplesPerCDSector_SubChan, remaining));
        status = WaitThenRead(i_subCodeP, subCode, &m);
        // A short subcode read only raises the check; its tail is zeroed below.
        if (!status && m != 0 && m != static_cast<int>(kSamplesPerCDSector_SubChan))
            AssertAlert("0", __FILE__, __LINE__);
        if (!status)
            std::memset(subCode + m, 0,
                        (kSamplesPerCDSector_SubChan - static_cast<size_t>(m)) * sizeof(CAS_StereoRecI));
    }
    *ioCount = status ? 0 : static_cast<int>(kSamplesPerCDSector);
    return status;
}

int CAS_BIN_Muxer::GetFileSize(unsigned int* records) {
    if (!i_audioP || !i_subCodeP) return kFS_FileNotFound;
    unsigned int audio = 0, subCode = 0;
    if (const int err = i_audioP->GetFileSize(&audio)) return err;
    if (const int err = i_subCodeP->GetFileSize(&subCode)) return err;
    // The combined size is stored even when the sector counts differ.
    if (records) *records = audio + subCode;
    // Each part is turned into whole sectors; the image needs as many audio sectors as subcode
    // sectors.
    const auto audioSectors = static_cast<int16_t>(audio / kSamplesPerCDSector_Audio);
    const auto videoSectors = static_cast<int16_t>(subCode / kSamplesPerCDSector_SubChan);
    if (audioSectors == videoSectors) return 0;
    // English texts are in the default 8-bit encoding, Mac Roman, whose
    // curly quotes are 0xD2 and 0xD3.
    const SuperString format = SSLocalizeWithDefaultValue(
        "burn_prep_mismatch_blurb", nullptr, nullptr,
        "There was a problem assembling the %s \xD2%s\xD3 for burning, the video size was %d, while the audio size "
        "was %d.",
        "warning");
    // The message calls the item a song when one is attached, else a bin/cue file.
    const SuperString kind = i_songP ? SSLocalize("Song") : SSLocalize("Bin/Cue file");
    SuperString text;
    text.ssprintf(format.utf8_cstr(), kind.utf8_cstr(), GetName().utf8_cstr(), int(videoSectors),
                  int(audioSectors));
    ReportErr(text, 0);
    return kCAS_Failed;
}

SuperString CAS_BIN_Muxer::GetName() {
    const auto name = AudioHooks().songName;
    // Without a song or the hook the name is a fixed placeholder text.
    if (i_songP && name) return name(i_songP);
    return SuperString("insert disc name here");
}

short CAS_BIN_Muxer::GetPitch() {
    const auto pitch = AudioHooks().songPitch;
    // 0 when no song is attached or no hook is installed.
    return i_songP && pitch ? pitch(i_songP) : 0;
}

bool CAS_BIN_Muxer::SyncAudio(const CAS_StereoRecI* reference, CAS_StereoRecI* sector, unsigned long index) {
    constexpr unsigned long kLast = kSamplesPerCDSector_Audio - 1;
    // index must lie in the audio part of the sector, and the audio input must be set; otherwise
    // nothing is read.
    if (!i_audioP || index > kLast) return false;
    // Each pass drops the frame at index by shifting the rest of the sector left one place and
    // reading one new frame into the last slot, repeating while the frame now at index is silent,
    // so at least one frame is always dropped. Example: index 0 with two silent frames after it
    // takes three passes and adds 3 to i_syncOffset.
    do {
        if (index != kLast) std::rotate(sector + index, sector + index + 1, sector + kLast + 1);
        int one = 1;
        i_audioP->read(sector + kLast, &one);
        // An end of data or error during the shift ends the attempt; frames already dropped stay
        // counted in i_syncOffset.
        if (one != 1) return false;
        ++i_syncOffset;
    } while (IsSilent(sector[index]));
    // Succeeds only when the whole audio part now equals the reference, frame for frame.
    for (unsigned long k = 0; k <= kLast; ++k)
        if (sector[k].left != reference[k].left || sector[k].right != reference[k].right) return false;
    // The offset is logged both in bytes and in frames.
    Logf("* Audio Sync offset: %d bytes = %d samples\n",
         static_cast<int>(i_syncOffset * sizeof(CAS_StereoRecI)), static_cast<int>(i_syncOffset));
    return true;
}
