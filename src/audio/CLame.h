#pragma once
// The MP3 encoder over LAME: one encoder writing one MP3 file from
// interleaved 16-bit stereo, with ID3 version 2 tags and LAME's VBR header
// frame, configured from the audio encoder preset. The settings record and
// its dictionary form are the content of the preset files.

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/CCFDictionary.h"
#include "platform/files/FSRef.h"

struct FDB_Entry;
struct lame_global_struct;

// SoundTouch's processor-feature mask (bit 0 MMX, bit 1 3DNow!, bit 3 SSE);
// its header does not ship with the library.
unsigned int detectCPUextensions();

// LAME's bit-rate modes (5 unset) and channel modes (4 unset).
enum LAME_VBRMode : int32_t {
    kLAME_VBR_Off = 0,
    kLAME_VBR_MT = 1,
    kLAME_VBR_RH = 2,
    kLAME_VBR_ABR = 3,
    kLAME_VBR_MTRH = 4,
    kLAME_VBR_Unset = 5,
};
enum LAME_StereoMode : int32_t {
    kLAME_Stereo = 0,
    kLAME_JointStereo = 1,
    kLAME_DualChannel = 2,
    kLAME_Mono = 3,
    kLAME_StereoUnset = 4,
};

struct LAME_Settings {
    LAME_VBRMode vbrMode = kLAME_VBR_Off;
    int64_t vbrQuality = 0;
    LAME_StereoMode stereoMode = kLAME_Stereo;
    int64_t sampleRate = 0;
    int64_t bitRate = 0; // kbit/s
    int64_t quality = 0;
};

// VBR (rh) at quality 1, joint stereo, 44,100 Hz, 192 kbit/s, quality 1.
void LAME_GetDefaultSettings(LAME_Settings* settings);
// The dictionary form ("VBrM", "VBrQ", "MODE", "SRat", "RATE", "QalT"): a
// bit rate outside the table writes no "RATE".
CCFDictionary LAME_CopyAs_Dict(const LAME_Settings& settings);
// A missing key reads as 0; a missing or empty dictionary leaves the record
// as it is.
void LAME_SetFrom_Dict(const CCFDictionary* dict, LAME_Settings* settings);

// LAME's kinds of message.
enum LAME_MessageType : int {
    kLAME_Message_Error = 0,
    kLAME_Message_Debug = 1,
    kLAME_Message_Message = 2,
};

class CLame {
public:
    // With announce, the encoder's version goes to the log ("Loaded: LAME MP3
    // Encoder Version 3.100").
    explicit CLame(bool announce = false);
    CLame(const CLame&) = delete;
    CLame& operator=(const CLame&) = delete;
    // An encoder still open is closed first, so its file is finished.
    ~CLame();

    // The encoder is linked in: always true unless a test stands in.
    static bool IsAvailable();
    static void SetAvailableForTesting(bool available);
    static void ClearAvailableForTesting();

    // A new encoder for that many stereo frames and its file, created (or
    // emptied). 0 or the status; a failure leaves nothing open.
    int Open(const FSRef& dest, unsigned frames);
    // count interleaved samples (count / 2 frames); the first write sets
    // LAME's parameters. The status is kept for Close.
    int Write(const short* samples, long count);
    // Flushes (unless aborting), writes the VBR header frame once anything
    // was encoded, closes file and encoder.
    int Close(bool abort);
    // Close(true), then the file is deleted; the first failure.
    int Abort();
    // ID3 version 2 tags only; texts in Latin-1 when they fit, else UTF-16.
    int SetTags(const FDB_Entry* entry);
    // The settings of the audio encoder preset, repaired: 0 Hz and 0 kbit/s
    // become 44,100 and 192, unset modes joint stereo and constant rate.
    static int GetSettings(LAME_Settings* settings);
    // LAME's genre names in its order.
    static void GetGenreVec(std::vector<std::string>* genres);
    void SetMessageCallbacks(bool on);

    int OpenFile();
    int CloseFile(bool abort);
    int CleanUp(bool abort);
    // 0 for a length of 0 or less, -39 for a short write.
    int WriteBuffer(const unsigned char* bytes, long length);

    // The current settings in the log, one line each.
    static void ReportPrefs();
    static void CB_Message(LAME_MessageType type, const char* format, va_list args);
    // There is always an encoder here: asks nothing and answers 0.
    static int Install(bool outOfDate);

    // The MP3 buffer one encode of that many frames needs.
    static size_t BufferSizeFor(long frames);

    // Any thread.
    bool IsOpen() const { return i_openB.load(); }
    const FDB_Entry* GetTags() const { return i_tagsP.get(); }

private:
    int Encode(const short* samples, long count);

    int i_status = 0;
    lame_global_struct* i_gfP = nullptr;
    std::vector<unsigned char> i_mp3Buf;
    std::vector<short> i_left;
    std::vector<short> i_right;
    FSRef i_dest;
    FILE* i_fileP = nullptr;
    bool i_needsParamsB = true;
    [[maybe_unused]] bool i_announceB = false; // kept for the callers that ask; nothing announces yet
    std::unique_ptr<FDB_Entry> i_tagsP;
    std::atomic<bool> i_openB{false};
};
