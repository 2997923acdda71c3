#include "audio/CAudioExtraction.h"

#include <QUrl>

#include <algorithm>

#include "audio/AudioHooks.h"
#include "audio/CAS_Deque.h"
#include "audio/CAS_File.h"
#include "audio/QtAudioDecoder.h"
#include "audio/WAV_ReadHeader.h"
#include "files/FileOperations.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"

namespace {

// The type text of a song's file, or the URL's extension without a song.
SuperString TypeText(CSong* song, const SuperString& url) {
    const auto fileType = AudioHooks().songFileType;
    if (song && fileType) return OSTypeToString(fileType(song));
    const QString path = QUrl(url.q_str()).path();
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (dot < 0 || dot < slash) return SuperString();
    return SuperString(path.mid(dot).toLower());
}

} // namespace

CAudioExtraction::CAudioExtraction(CSong* song, const SuperString& url, bool escape, unsigned formatFlags,
                                   double* durationOut) {
    try {
        const auto urlFile = AudioHooks().urlFile;
        if (!urlFile) throw int(kFS_FileNotFound);
        if (const int err = urlFile(song, url, escape, TypeText(song, url), &i_tempCopy)) throw err;

        if ((formatFlags & kAudioFormatFlagIsSignedInteger) == 0)
            AssertAlert("(formatFlags & kAudioFormatFlagIsSignedInteger) != 0", __FILE__, __LINE__);
        if ((formatFlags & kAudioFormatFlagIsBigEndian) != 0)
            AssertAlert("(formatFlags & kAudioFormatFlagIsBigEndian) == 0", __FILE__, __LINE__);

        try {
            i_controllerP = new QAD::Controller(QUrl::fromLocalFile(QString::fromStdString(i_tempCopy.path)));
        } catch (...) {
            i_controllerP = nullptr;
        }
        if (i_controllerP) {
            i_controllerP->waitForMeta();
            CAS_Deque* stream = i_controllerP->GetStream();
            if (i_controllerP->GetErrorStr().empty() && stream) {
                i_sourceP = stream;
                i_sourceP->Retain();
                int size = 0;
                // The stream base takes the open's reference even when it fails.
                i_sourceOpenB = true;
                if (const int err = i_sourceP->open(false, &size)) {
                    LogErr("opening: read QtAudioDecoder", err);
                    throw err;
                }
                i_frameCount = i_controllerP->GetFrameCount();
            } else {
                delete i_controllerP;
                i_controllerP = nullptr;
            }
        }
        if (!i_controllerP) OpenWavSource();
    } catch (...) {
        Dispose();
        throw;
    }
    i_duration = static_cast<double>(static_cast<float>(i_frameCount) / 44100.0f);
    if (durationOut) *durationOut = i_duration;
}

void CAudioExtraction::OpenWavSource() {
    auto* file =
        new CAS_File(nullptr, nullptr, false, false, CAS_Mutex_READ_WRITE, nullptr, CAS_Spooler_FILE_OTHER);
    i_sourceP = file;
    const auto demux = AudioHooks().mpegDemux;
    const int demuxed = demux ? demux(i_tempCopy, &i_tempWav) : kCAS_Failed;
    if (demuxed) throw demuxed;
    file->SetParams(i_tempWav);
    int size = 0;
    if (const int err = file->open(false, &size)) {
        LogErr("opening: demuxed mpeg audio (wav)", err);
        // A failed open has closed its side already.
        i_sourceP = nullptr;
        file->Release();
        throw err;
    }
    i_sourceOpenB = true;
    i_frameCount = static_cast<int32_t>(WAV_ReadHeader(file));
}

CAudioExtraction::~CAudioExtraction() {
    Dispose();
}

void CAudioExtraction::Dispose() {
    if (i_sourceP) {
        try {
            if (i_sourceOpenB) i_sourceP->close(false);
            if (!i_controllerP && !dynamic_cast<CAS_File*>(i_sourceP))
                AssertAlert("cas_fileP", __FILE__, __LINE__);
            i_sourceP->Release();
        } catch (...) {
        }
        i_sourceP = nullptr;
        i_sourceOpenB = false;
    }
    delete i_controllerP;
    i_controllerP = nullptr;
    // Both temporary files are this extraction's alone.
    FSrDeleteTemp(i_tempWav);
    FSrDeleteTemp(i_tempCopy);
    i_tempWav = FSRef();
    i_tempCopy = FSRef();
}

int CAudioExtraction::FillBuffer(unsigned* frames, AudioBufferList* buffers, unsigned* endOfData) {
    int n = static_cast<int>(*frames);
    auto* records = static_cast<CAS_StereoRecI*>(buffers->mBuffers[0].mData);
    // A writer that has finished still leaves what it wrote to be read.
    int status = i_sourceP->WaitForData(nullptr, static_cast<unsigned long>(std::max(n, 0)));
    if (status == 0 || status == kCAS_EndOfData) status = i_sourceP->read(records, &n);
    if (status == kCAS_EndOfData) {
        *endOfData = 1;
        status = 0;
    }
    if (status) return status;
    n = std::max(n, 0);
    i_framesDelivered += n;
    // The length Qt reports can be an estimate (a variable-rate MP3 without
    // its length frame falls short by up to a tenth): the decoder's stream
    // ends where the audio does. Past a WAV's data chunk may come other
    // chunks, which are no audio.
    if (!i_controllerP && i_framesDelivered > i_frameCount) {
        *endOfData = 1;
        n = std::max(0, static_cast<int>(i_frameCount - i_framesDelivered + n));
    }
    *frames = static_cast<unsigned>(n);
    return 0;
}
