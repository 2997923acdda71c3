/*
 * Wraps the LAME MP3 encoder for writing one file. It covers the settings stored as a preference
 * dictionary, the encoder's setup, the feed of interleaved 16-bit stereo samples, ID3v2 tags, and
 * closing or aborting the file. Open builds the encoder from the stored settings and opens the
 * destination, leaving lame_init_params to the first Write. Write splits the samples into left and
 * right buffers and appends the encoded bytes, keeping its status in i_status. Close flushes,
 * writes LAME's header frame and frees everything; Abort frees everything and deletes the file.
 */
#include "audio/CLame.h"

#include <lame/lame.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <string>

#include "audio/codec_utils.h"
#include "discs/FDB_Records.h"
#include "files/FileUtils.h"
#include "files/FinderServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Log.h"
#include "threads/CAppState.h"

// Open casts the settings' modes straight to LAME's enums, so these values must equal LAME's; the
// build stops otherwise.
static_assert(int(kLAME_VBR_MTRH) == int(vbr_mtrh) && int(kLAME_VBR_ABR) == int(vbr_abr) &&
              int(kLAME_VBR_RH) == int(vbr_rh));
static_assert(int(kLAME_JointStereo) == int(JOINT_STEREO) && int(kLAME_Mono) == int(MONO) &&
              int(kLAME_DualChannel) == int(DUAL_CHANNEL));

namespace {

// The MP3 buffer of lame_encode_flush.
constexpr int kFlushBufferSize = 7200;

// -1: not asked yet; 0 or 1: the stored answer. A test's stand-in overrides.
std::atomic<int> s_available{-1};
// -1 means no override; 0 or 1 forces IsAvailable's answer.
std::atomic<int> s_forTesting{-1};

// In the dictionary, "SRat" stores a rate's index plus 2 (2 to 10), and "RATE" stores a bit rate's
// index from 0.
constexpr int64_t kSampleRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int64_t kBitRates[] = {16, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 256, 320};

// Dictionary codes start at 2. MTRH and Unset both store 0, which reads back as Unset.
short VBRModeToIndex(LAME_VBRMode mode) {
    switch (mode) {
    case kLAME_VBR_Off:
        return 2;
    case kLAME_VBR_ABR:
        return 3;
    case kLAME_VBR_RH:
        return 4;
    default:
        return 0;
    }
}

LAME_VBRMode IndexToVBRMode(short index) {
    switch (index) {
    case 2:
        return kLAME_VBR_Off;
    case 3:
        return kLAME_VBR_ABR;
    case 4:
        return kLAME_VBR_RH;
    default:
        return kLAME_VBR_Unset;
    }
}

// Codes 2 to 4; any other mode stores 0, which reads back as unset.
short StereoModeToIndex(LAME_StereoMode mode) {
    switch (mode) {
    case kLAME_Mono:
        return 2;
    case kLAME_Stereo:
        return 3;
    case kLAME_JointStereo:
        return 4;
    default:
        return 0;
    }
}

LAME_StereoMode IndexToStereoMode(short index) {
    switch (index) {
    case 2:
        return kLAME_Mono;
    case 3:
        return kLAME_Stereo;
    case 4:
        return kLAME_JointStereo;
    default:
        return kLAME_StereoUnset;
    }
}

// The application's logging ("Enable Logging"); off without an application.
bool LoggingOn() {
    return gApp && gApp->Logging(kLogType_Enable);
}

// Text past 1,023 bytes is cut by vsnprintf.
void LogLameMessage(const char* kind, const char* format, va_list args) {
    if (!LoggingOn()) return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    // LAME ends most of its messages with a line feed of its own.
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) text[--length] = 0;
    Logf("LAME %s%s\n", kind, text);
}

void CB_Error(const char* format, va_list args) {
    LogLameMessage("Error: ", format, args);
}

void CB_Debug(const char* format, va_list args) {
    LogLameMessage("Debug: ", format, args);
}

void CB_Msg(const char* format, va_list args) {
    LogLameMessage("Message: ", format, args);
}

// LAME's ID3 texts are ISO Latin 1; a text that does not fit is handed over
// as UTF-16 with its byte-order mark, frame by frame.
std::string ToLatin1(const SuperString& text, bool* fits) {
    std::string out;
    *fits = true;
    for (UInt32 c : text.utf32()) {
        // A code point above 0xFF means the text does not fit: the result is empty and fits false,
        // so the caller takes the UTF-16 path.
        if (c > 0xFF) {
            *fits = false;
            return std::string();
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::vector<unsigned short> ToUTF16WithBOM(const SuperString& text) {
    std::vector<unsigned short> out;
    // The mark leads and a 0 unit ends the array after the text's code units.
    out.push_back(0xFEFF);
    const UInt16* units = text.utf16();
    for (size_t i = 0; i < text.utf16_size(); ++i) out.push_back(units[i]);
    out.push_back(0);
    return out;
}

// A Latin 1 text goes to the given setter; any other text goes as UTF-16 to the frame named
// frameID.
void SetTextTag(lame_t gf, const SuperString& text, void (*latin1)(lame_t, const char*), const char* frameID) {
    bool fits = false;
    const std::string bytes = ToLatin1(text, &fits);
    if (fits) {
        latin1(gf, bytes.c_str());
        return;
    }
    const std::vector<unsigned short> wide = ToUTF16WithBOM(text);
    id3tag_set_textinfo_utf16(gf, frameID, wide.data());
}

void SetCommentTag(lame_t gf, const SuperString& text) {
    bool fits = false;
    const std::string bytes = ToLatin1(text, &fits);
    if (fits) {
        id3tag_set_comment(gf, bytes.c_str());
        return;
    }
    // The comment goes with language "eng" and an empty UTF-16 description: the mark, then 0.
    const unsigned short noDescription[] = {0xFEFF, 0};
    const std::vector<unsigned short> wide = ToUTF16WithBOM(text);
    id3tag_set_comment_utf16(gf, "eng", noDescription, wide.data());
}

} // namespace

// ---- Settings

void LAME_GetDefaultSettings(LAME_Settings* settings) {
    if (!settings) return;
    settings->vbrMode = kLAME_VBR_RH;
    settings->vbrQuality = 1;
    settings->stereoMode = kLAME_JointStereo;
    settings->sampleRate = 44100;
    settings->bitRate = 192;
    settings->quality = 1;
}

// Example: 44,100 Hz is index 7 of kSampleRates and is stored as "SRat" 9; 192 kbps is index 11
// and is stored as "RATE" 11. A rate outside the table stores "SRat" 0, and a bit rate outside it
// stores no "RATE" key.
CCFDictionary LAME_CopyAs_Dict(const LAME_Settings& settings) {
    CCFDictionary dict;
    dict.SetValue("VBrM", VBRModeToIndex(settings.vbrMode));
    dict.SetValue("VBrQ", static_cast<int>(settings.vbrQuality));
    dict.SetValue("MODE", StereoModeToIndex(settings.stereoMode));
    short rateIndex = 0;
    for (size_t i = 0; i < std::size(kSampleRates); ++i)
        if (kSampleRates[i] == settings.sampleRate) rateIndex = static_cast<short>(i + 2);
    dict.SetValue("SRat", rateIndex);
    for (size_t i = 0; i < std::size(kBitRates); ++i)
        if (kBitRates[i] == settings.bitRate) dict.SetValue("RATE", static_cast<short>(i));
    dict.SetValue("QalT", static_cast<int>(settings.quality));
    return dict;
}

void LAME_SetFrom_Dict(const CCFDictionary* dict, LAME_Settings* settings) {
    // An empty dictionary leaves the settings untouched.
    if (!dict || !settings || dict->GetCount() == 0) return;
    settings->vbrMode = IndexToVBRMode(dict->GetAs_SInt16("VBrM"));
    settings->vbrQuality = dict->GetAs_SInt16("VBrQ");
    settings->stereoMode = IndexToStereoMode(dict->GetAs_SInt16("MODE"));
    const short rate = dict->GetAs_SInt16("SRat");
    // Example: "SRat" 9 picks kSampleRates[7], 44,100; 0 or any value outside 2 to 10 falls back
    // to 44,100.
    settings->sampleRate = rate >= 2 && rate <= 10 ? kSampleRates[rate - 2] : 44100;
    // The unsigned cast turns a negative value into a large one, so it falls back to 192 instead
    // of indexing before the table.
    const auto bitRate = static_cast<uint16_t>(dict->GetAs_SInt16("RATE"));
    settings->bitRate = bitRate < std::size(kBitRates) ? kBitRates[bitRate] : 192;
    settings->quality = dict->GetAs_SInt16("QalT");
}

// ---- The encoder

CLame::CLame(bool announce) : i_announceB(announce) {
    // Only an announcing instance settles availability and logs LAME's version.
    if (!announce) return;
    int expected = -1;
    // -1 becomes 1 once; a stored 0 is kept.
    s_available.compare_exchange_strong(expected, 1);
    if (IsAvailable()) Logf("Loaded: LAME MP3 Encoder Version %s\n", get_lame_version());
}

CLame::~CLame() {
    if (i_gfP || i_fileP) Close(false);
}

bool CLame::IsAvailable() {
    const int forced = s_forTesting.load();
    // A test override wins over the stored answer.
    if (forced >= 0) return forced != 0;
    int expected = -1;
    s_available.compare_exchange_strong(expected, 1);
    return s_available.load() != 0;
}

void CLame::SetAvailableForTesting(bool available) {
    s_forTesting = available ? 1 : 0;
}

void CLame::ClearAvailableForTesting() {
    s_forTesting = -1;
}

size_t CLame::BufferSizeFor(long frames) {
    // Bound on the encoded size: 1.25 × frames + 7,200 bytes. Example: 1,152 frames give 1,440 +
    // 7,200 = 8,640 bytes.
    return static_cast<size_t>(1.25f * static_cast<float>(frames) + 7200.0f);
}

int CLame::GetSettings(LAME_Settings* settings) {
    CComponentInstance* component = nullptr;
    // A preference error returns before the settings are touched. Afterwards, zero or unset fields
    // get 44,100 Hz, joint stereo, VBR off and 192 kbps.
    if (int err = codec_utils::GetPref_Component(false, 0, &component)) return err;
    if (component) LAME_SetFrom_Dict(&component->i_dict, settings);
    delete component;
    if (settings->sampleRate == 0) settings->sampleRate = 44100;
    if (settings->stereoMode == kLAME_StereoUnset) settings->stereoMode = kLAME_JointStereo;
    if (settings->vbrMode == kLAME_VBR_Unset) settings->vbrMode = kLAME_VBR_Off;
    if (settings->bitRate == 0) settings->bitRate = 192;
    return 0;
}

int CLame::Open(const FSRef& dest, unsigned frames) {
    i_status = 0;
    // lame_init_params waits for the first Write.
    i_needsParamsB = true;
    // Kept first, so that an open that fails can still be aborted.
    i_dest = dest;
    if (i_fileP) AssertAlert("i_fileP == NULL", __FILE__, __LINE__);
    if (i_gfP) AssertAlert("i_gfP == NULL", __FILE__, __LINE__);
    int err = 0;
    // An encoder or file left from an earlier open is released first.
    if (i_fileP || i_gfP) CleanUp(true);
    i_gfP = lame_init();
    if (!i_gfP) err = 1;
    LAME_Settings settings;
    if (!err) err = GetSettings(&settings);
    if (!err) {
        // Each feature bit tested turns the matching LAME assembly path on or off.
        const unsigned int features = detectCPUextensions();
        lame_set_asm_optimizations(i_gfP, MMX, (features & 0x01) ? 1 : 0);
        lame_set_asm_optimizations(i_gfP, AMD_3DNOW, (features & 0x02) ? 1 : 0);
        lame_set_asm_optimizations(i_gfP, SSE, (features & 0x08) ? 1 : 0);
    }
    if (!err) err = lame_set_num_samples(i_gfP, frames);
    // Input is fixed at 44,100 Hz stereo, while the output rate comes from the settings.
    if (!err) err = lame_set_in_samplerate(i_gfP, 44100);
    if (!err) err = lame_set_num_channels(i_gfP, 2);
    if (!err) err = lame_set_out_samplerate(i_gfP, static_cast<int>(settings.sampleRate));
    // Asks for the header frame that CloseFile writes at the end.
    if (!err) err = lame_set_bWriteVbrTag(i_gfP, 1);
    if (!err) err = lame_set_quality(i_gfP, static_cast<int>(settings.quality));
    if (!err) err = lame_set_mode(i_gfP, static_cast<MPEG_mode>(settings.stereoMode));
    if (!err) err = lame_set_brate(i_gfP, static_cast<int>(settings.bitRate));
    if (!err) err = lame_set_VBR(i_gfP, static_cast<vbr_mode>(settings.vbrMode));
    if (!err) err = lame_set_VBR_q(i_gfP, static_cast<int>(settings.vbrQuality));
    if (!err) {
        SetMessageCallbacks(true);
        err = OpenFile();
    }
    if (err) {
        LogErr("Error opening mp3 for writing", err);
        // On any error the encoder and any opened file are released; i_dest stays set, so Abort
        // can still delete the file.
        CleanUp(false);
    } else {
        i_openB = true;
    }
    return err;
}

int CLame::OpenFile() {
    SuperString path;
    if (int err = FSrGetPath(i_dest, &path)) {
        LogErr("### Error getting LAME mp3 path", err);
        return err;
    }
    // "wb+" creates the destination or truncates an existing one.
    i_fileP = std::fopen(path.utf8_cstr(), "wb+");
    if (!i_fileP) {
        // An errno of 0 is reported as EIO, so a failed open never returns 0.
        const int err = errno ? errno : EIO;
        Logf("Unix Error: %s\n", UnixErrStr("opening MP3 file for writing", err).utf8_cstr());
        return err;
    }
    return 0;
}

int CLame::Write(const short* samples, long count) {
    int err = 0;
    if (!i_gfP) {
        AssertAlert("i_gfP", __FILE__, __LINE__);
        err = -1;
    } else if (i_needsParamsB) {
        err = lame_init_params(i_gfP);
        if (err) LogErr("Error: MP3 LAME initialize", err);
        i_needsParamsB = false;
    }
    if (!err) err = Encode(samples, count);
    LogErr("Error writing MP3", err);
    // Each Write replaces i_status, so Close sees the status of the last one.
    i_status = err;
    return err;
}

int CLame::Encode(const short* samples, long count) {
    // count is in samples of both channels. Example: 2,048 shorts make 1,024 frames; an odd last
    // sample is ignored.
    const long frames = count / 2;
    // Less than one frame encodes nothing.
    if (frames <= 0) return 0;
    i_mp3Buf.resize(BufferSizeFor(frames));
    i_left.resize(static_cast<size_t>(frames));
    i_right.resize(static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        i_left[i] = samples[2 * i];
        i_right[i] = samples[2 * i + 1];
    }
    const int bytes = lame_encode_buffer(i_gfP, i_left.data(), i_right.data(), static_cast<int>(frames),
                                         i_mp3Buf.data(), static_cast<int>(i_mp3Buf.size()));
    // LAME may hold input back and return 0 bytes; a negative result is returned as the error.
    if (bytes > 0) return WriteBuffer(i_mp3Buf.data(), bytes);
    return bytes;
}

int CLame::WriteBuffer(const unsigned char* bytes, long length) {
    if (length <= 0) return 0;
    // No open file, or a short fwrite below, gives -39.
    if (!i_fileP) return -39;
    const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(length), i_fileP);
    return written == static_cast<size_t>(length) ? 0 : -39;
}

int CLame::Close(bool abort) {
    int err = i_status;
    if (!i_gfP) AssertAlert("i_gfP", __FILE__, __LINE__);
    if (!i_fileP) AssertAlert("i_fileP", __FILE__, __LINE__);
    // An abort skips the flush. A flush is written only while the status is still 0.
    if (!abort && i_gfP && i_fileP) {
        unsigned char buffer[kFlushBufferSize];
        // Drains what LAME still holds into the fixed buffer.
        const int bytes = lame_encode_flush(i_gfP, buffer, sizeof buffer);
        if (err == 0 && bytes > 0) err = WriteBuffer(buffer, bytes);
    }
    const int cleaned = CleanUp(abort);
    i_mp3Buf.clear();
    i_left.clear();
    i_right.clear();
    // The earlier failure wins: the last Write's status or the flush write, then the cleanup's
    // result.
    return err ? err : cleaned;
}

int CLame::CloseFile(bool abort) {
    if (!i_fileP) return 0;
    // The header frame describes what was encoded: none without a frame.
    if (!abort && !i_needsParamsB && i_gfP) lame_mp3_tags_fid(i_gfP, i_fileP);
    // An errno of 0 is reported as EIO.
    const int err = std::fclose(i_fileP) == 0 ? 0 : (errno ? errno : EIO);
    i_fileP = nullptr;
    return err;
}

int CLame::CleanUp(bool abort) {
    // The file is closed before lame_close, since the header frame is written through the encoder.
    int result = CloseFile(abort);
    if (i_gfP) {
        const int closed = lame_close(i_gfP);
        i_gfP = nullptr;
        // A file close error takes precedence over lame_close's result.
        if (!result) result = closed;
    }
    // On abort, -3 from lame_close is not counted as an error.
    if (abort && result == -3) result = 0;
    i_openB = false;
    return result;
}

int CLame::Abort() {
    // After a failed Open nothing is open any more; the file still goes.
    int err = i_gfP || i_fileP ? Close(true) : 0;
    // A copy is passed to FSrDeleteFile; with no destination path nothing is deleted.
    FSRef dest = i_dest;
    if (!dest.path.empty()) {
        const int deleted = FSrDeleteFile(&dest, false);
        // A close error is reported before a delete error.
        if (!err) err = deleted;
    }
    return err;
}

int CLame::SetTags(const FDB_Entry* entry) {
    // Tags need the encoder; a null entry returns 0 without the check alert.
    if (!i_gfP || !entry) {
        if (!i_gfP) AssertAlert("i_gfP", __FILE__, __LINE__);
        return 0;
    }
    // Only ID3v2 tags are written, with padding.
    id3tag_init(i_gfP);
    id3tag_v2_only(i_gfP);
    id3tag_pad_v2(i_gfP);
    SetTextTag(i_gfP, entry->title, &id3tag_set_title, "TIT2");
    SetTextTag(i_gfP, entry->artist, &id3tag_set_artist, "TPE1");
    SetTextTag(i_gfP, entry->album, &id3tag_set_album, "TALB");
    // Year and track number go as decimal text.
    id3tag_set_year(i_gfP, std::to_string(static_cast<long>(entry->year)).c_str());
    SetCommentTag(i_gfP, entry->comment);
    id3tag_set_track(i_gfP, std::to_string(static_cast<long>(entry->trackNumber)).c_str());
    bool fits = false;
    // The genre takes the UTF-16 TCON frame when it does not fit Latin 1, like the texts above.
    const std::string genre = ToLatin1(entry->genre, &fits);
    if (fits) {
        id3tag_set_genre(i_gfP, genre.c_str());
    } else {
        const std::vector<unsigned short> wide = ToUTF16WithBOM(entry->genre);
        id3tag_set_textinfo_utf16(i_gfP, "TCON", wide.data());
    }
    // A copy of the entry is kept by the encoder object.
    i_tagsP = std::make_unique<FDB_Entry>(*entry);
    return 0;
}

void CLame::GetGenreVec(std::vector<std::string>* genres) {
    if (!genres) return;
    // LAME calls back once per known genre; the names are appended to whatever the vector already
    // holds, and a null name becomes an empty string.
    id3tag_genre_list(
        [](int, const char* name, void* cookie) {
            static_cast<std::vector<std::string>*>(cookie)->emplace_back(name ? name : "");
        },
        genres);
}

void CLame::SetMessageCallbacks(bool on) {
    if (!i_gfP) {
        AssertAlert("i_gfP", __FILE__, __LINE__);
        return;
    }
    // Off passes null for all three callbacks.
    lame_set_errorf(i_gfP, on ? &CB_Error : nullptr);
    lame_set_debugf(i_gfP, on ? &CB_Debug : nullptr);
    lame_set_msgf(i_gfP, on ? &CB_Msg : nullptr);
}

void CLame::ReportPrefs() {
    if (!LoggingOn()) return;
    LAME_Settings settings;
    GetSettings(&settings);
    // Any mode outside the four cases logs the warning text.
    const char* vbr = "WARNING: Unsupported mode!";
    switch (settings.vbrMode) {
    case kLAME_VBR_Off:
        vbr = "Off";
        break;
    case kLAME_VBR_RH:
        vbr = "Variable (rh)";
        break;
    case kLAME_VBR_ABR:
        vbr = "Average";
        break;
    case kLAME_VBR_MTRH:
        vbr = "Variable (mtrh)";
        break;
    default:
        break;
    }
    const char* stereo = "WARNING: Unsupported channel mode!";
    switch (settings.stereoMode) {
    case kLAME_Stereo:
        stereo = "Stereo";
        break;
    case kLAME_JointStereo:
        stereo = "Joint Stereo";
        break;
    case kLAME_Mono:
        stereo = "Mono";
        break;
    default:
        break;
    }
    Logf("vbrMode    : %s\n", vbr);
    Logf("vbrQuality : %ld\n", static_cast<long>(settings.vbrQuality));
    Logf("stereoMode : %s\n", stereo);
    Logf("sampleRate : %ld\n", static_cast<long>(settings.sampleRate));
    Logf("bitRate    : %ld\n", static_cast<long>(settings.bitRate));
    Logf("quality    : %ld\n", static_cast<long>(settings.quality));
}

// Routes by type to the same logger as the per-encoder callbacks; an unknown type raises the
// check.
void CLame::CB_Message(LAME_MessageType type, const char* format, va_list args) {
    switch (type) {
    case kLAME_Message_Error:
        LogLameMessage("Error: ", format, args);
        break;
    case kLAME_Message_Debug:
        LogLameMessage("Debug: ", format, args);
        break;
    case kLAME_Message_Message:
        LogLameMessage("Message: ", format, args);
        break;
    default:
        AssertAlert("\"illegal LAME message result\" == NULL", __FILE__, __LINE__);
        break;
    }
}

// There is nothing to install: it returns 0.
int CLame::Install(bool) {
    return 0;
}
