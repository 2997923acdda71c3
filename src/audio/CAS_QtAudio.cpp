/*
 * Decodes a compressed audio file into the stream read by the copy. The SetParams overloads store
 * the URL, song, flags and preview choice. open builds a CAudioExtraction from them and sizes the
 * stream from its duration, and each cas_read asks that extraction for frames until it reports the
 * end. close deletes the extraction and nulls it, so a second close finds none. Preview songs are
 * read but silenced outside the window the hooks allow.
 */
#include "audio/CAS_QtAudio.h"

#include <algorithm>
#include <cstring>

#include "audio/AudioHooks.h"
#include "audio/CAudioExtraction.h"
#include "files/CFileRef.h"
#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "threads/CThreads.h"

namespace {

void LogStatus(const char* label, int status) {
    Logf("%s: %d\n", label, status);
}

} // namespace

CAS_QtAudio::CAS_QtAudio(CFStringRef taskName, CFStringRef taskVerb, bool dataSemaphore, bool throttle,
                         CAS_MutexType mutexType, CMutex* writeMutex, CAS_Type)
    : CSpooler(CAS_Spooler_QT_AUDIO, taskName, taskVerb, dataSemaphore, throttle, mutexType, writeMutex) {
    TrackLabel("QtAudio");
}

CAS_QtAudio::~CAS_QtAudio() {
    delete i_extractionP;
}

void CAS_QtAudio::SetParams(unsigned formatFlags) {
    i_formatFlags = formatFlags;
    // Signed-integer output counts one record a frame; otherwise reads count two records a frame.
    i_integerB = (formatFlags & kAudioFormatFlagIsSignedInteger) != 0;
}

void CAS_QtAudio::SetParams(CSong* song, const SuperString& name, const SuperString& url, bool preview,
                            bool escape) {
    i_songP = song;
    i_previewB = preview;
    i_escapeB = escape;
    i_name = name;
    // An empty URL keeps the one already stored, such as a file's from the FSRef overload.
    if (!url.empty()) i_urlStr = url;
}

void CAS_QtAudio::SetParams(const FSRef& file) {
    try {
        i_urlStr = CFileRef(file).GetAs_URLStr();
    } catch (...) {
        // A file that cannot be named leaves no URL: opening then fails.
        i_urlStr = SuperString();
    }
}

bool CAS_QtAudio::UsesQtDecoder() const {
    return i_extractionP && i_extractionP->UsesQtDecoder();
}

int CAS_QtAudio::open(bool write, int* ioSize) {
    if (write) {
        AssertAlert("false", __FILE__, __LINE__);
        return CSpooler::open(write, ioSize);
    }
    // These asserts report a missing URL or file but do not stop the open; the extraction is still
    // attempted.
    if (i_urlStr.empty()) AssertAlert("!i_urlStr.empty()", __FILE__, __LINE__);
    if (i_urlStr.IsURL(kURLProtocol_FILE)) {
        bool exists = false;
        try {
            CFileRef file;
            file.SetUrl(i_urlStr);
            exists = file.Exists();
        } catch (...) {
        }
        if (!exists) AssertAlert("cFile.Exists()", __FILE__, __LINE__);
    }
    const auto songName = AudioHooks().songName;
    Log(SuperString("Opening spool: ") + (i_songP && songName ? songName(i_songP) : SuperString()));

    double seconds = 0;
    int status = CallMapped([&] {
        i_extractionP = new CAudioExtraction(i_songP, i_urlStr, i_escapeB, i_formatFlags, &seconds);
        return 0;
    });
    int size = 0;
    if (!status) {
        // The duration is truncated to frames: 3.5 seconds gives 154,350, which is the size in
        // integer mode, or 308,700 records otherwise.
        const auto frames = static_cast<unsigned long>(seconds * 44100.0);
        EditProgress([frames](CPW_ProgData& data) { data.set_size(frames); });
        size = static_cast<int>(i_integerB ? frames : frames * kRecordsPerFrameF);
        SetSizeOrigin(0);
        status = CSpooler::open(false, &size);
    } else {
        // The close below drops the reference a base open would have taken.
        Retain();
    }
    if (ioSize) *ioSize = size;
    if (status) {
        LogErr("QtAudio spool open result", status);
        // Closing on failure also deletes any extraction already made.
        close(false);
        return status;
    }
    Log("success opening QtAudio spool");
    return 0;
}

int CAS_QtAudio::close(bool write) {
    delete i_extractionP;
    i_extractionP = nullptr;
    LogErr("i_err closing QT spool", GetErr());
    const int status = CSpooler::close(write);
    LogErr("err closing QT spool", status);
    return status;
}

unsigned long CAS_QtAudio::cas_size() {
    const CPW_ProgData data = GetProgData();
    // What is left to decode: size minus written, held at 0 rather than wrapping once written
    // reaches size.
    return data.size > data.written ? static_cast<unsigned long>(data.size - data.written) : 0;
}

int CAS_QtAudio::cas_set_progress(float) {
    AssertAlert("0", __FILE__, __LINE__);
    return kFS_FileNotFound;
}

int CAS_QtAudio::cas_read(CAS_StereoRecI* records, int* ioCount) {
    // After the end, or with no extraction, each read returns the end status with no records, and
    // logs it only once.
    if (i_doneB || !i_extractionP) {
        *ioCount = 0;
        if (!i_endLoggedB) LogStatus("QT spool read result", kCAS_EndOfData);
        i_endLoggedB = true;
        return kCAS_EndOfData;
    }
    const int asked = std::max(*ioCount, 0);
    unsigned frames = static_cast<unsigned>(i_integerB ? asked : asked / static_cast<int>(kRecordsPerFrameF));
    // The buffer list points at the caller's records, so the extraction writes straight into them;
    // its byte size is that of the records asked for.
    AudioBufferList buffers;
    buffers.mNumberBuffers = 1;
    buffers.mBuffers[0].mNumberChannels = 2;
    buffers.mBuffers[0].mDataByteSize = static_cast<uint32_t>(asked) * sizeof(CAS_StereoRecI);
    buffers.mBuffers[0].mData = records;
    unsigned endOfData = 0;
    int status = i_extractionP->FillBuffer(&frames, &buffers, &endOfData);
    // Any failure becomes kCAS_Failed with no frames, and only failures other than kCAS_Failed are
    // reported to the user.
    if (status) {
        if (status != kCAS_Failed)
            ReportErr(SSLocalize("Some crazy error trying to extract QtAudio! Bummer!"), status);
        LogStatus("QT spool read result", kCAS_Failed);
        status = kCAS_Failed;
        frames = 0;
    } else if (i_previewB) {
        const auto outOfRange = AudioHooks().previewOutOfRange;
        // The position in seconds is the read count divided by 44,100.
        const double seconds = static_cast<float>(GetProgData().read) / 44100.0f;
        // Outside the store's preview window, or without a store: silence.
        if (!i_songP || !outOfRange || outOfRange(i_songP, seconds))
            std::memset(records, 0, static_cast<size_t>(asked) * sizeof(CAS_StereoRecI));
    }
    *ioCount = static_cast<int>(i_integerB ? frames : frames * kRecordsPerFrameF);
    // The frames of the final fill are still delivered; the end status comes at the next read.
    if (endOfData) {
        Log("done reading QT file");
        i_doneB = true;
    }
    return status;
}
