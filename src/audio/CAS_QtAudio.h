#pragma once
// The read-only stream of a compressed audio file (MP3, AAC, Ogg, FLAC, the
// audio of an MPEG file ...) as 44,100 Hz stereo 16-bit records: the source
// of the copy that fills a song's PCM cache. Opening starts the decoding
// (CAudioExtraction); reads run until the end of the audio; it cannot seek.
//
// Opened, read and closed on the spool copy's worker thread; a close handed
// on to the closing thread runs twice, the second finding nothing to end.

#include <cstdint>

#include "audio/CSpooler.h"
#include "foundation/SuperString.h"
#include "platform/files/FSRef.h"

class CAudioExtraction;
class CSong;

class CAS_QtAudio : public CSpooler {
public:
    // The type given is not used: the stream is always CAS_Spooler_QT_AUDIO.
    explicit CAS_QtAudio(CFStringRef taskName = nullptr, CFStringRef taskVerb = nullptr,
                         bool dataSemaphore = false, bool throttle = false,
                         CAS_MutexType mutexType = CAS_Mutex_NONE, CMutex* writeMutex = nullptr,
                         CAS_Type type = CAS_Spooler_QT_AUDIO);

    // The format of the records delivered: Core Audio format flags; only
    // signed integers (bit 2) are produced.
    void SetParams(unsigned formatFlags);
    // The song and its display name, the URL (kept when empty), whether it
    // streams a store's preview and whether the URL is to be escaped.
    void SetParams(CSong* song, const SuperString& name, const SuperString& url, bool preview, bool escape);
    // A local file, by its URL.
    void SetParams(const FSRef& file);
    const SuperString& GetURL() const { return i_urlStr; }
    int GetQTType() const { return 0; }

    // Reading only. The size is the decoded duration's frames.
    int open(bool write, int* ioSize) override;
    int close(bool write) override;
    // -39 with a count of 0 once the end was delivered.
    int cas_read(CAS_StereoRecI* records, int* ioCount) override;
    unsigned long cas_size() override;
    // No seeking: -43.
    int cas_set_progress(float position) override;

    // Whether the Qt decoder is decoding (false: the WAV fall-back). Reader
    // thread, between open and close.
    bool UsesQtDecoder() const;

protected:
    ~CAS_QtAudio() override;

private:
    SuperString i_urlStr;
    SuperString i_name;
    CSong* i_songP = nullptr;
    bool i_previewB = false;
    bool i_escapeB = false;
    CAudioExtraction* i_extractionP = nullptr;
    bool i_doneB = false;
    bool i_integerB = false;
    uint32_t i_formatFlags = 1;
    bool i_endLoggedB = false;
};
