/*
 * Reads an audio disc's table of contents and its sectors from one of three sources: an optical
 * drive, a BIN image with a CUE sheet or a track list, or a playlist measured through an installed
 * duration hook. Each Open closes and clears the previous source. GetTOC then fills i_tocBuffer,
 * either with the drive's own descriptors or with drive-style ones built by CreateTOC, and records
 * track 1's start as i_discStart, which later starts are reported relative to. Track positions
 * come from the descriptors, with the drive's own track information preferred when they disagree.
 * cd_read fetches sectors from the image file, the raw reader or the drive, and tolerates CD+G
 * read errors near the edges of a read as the preferences allow.
 */
#include "discs/CDiscReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "discs/CCueFile.h"
#include "discs/CRawDiscReader.h"
#include "files/CFileRef.h"
#include "files/DesktopServices.h"
#include "files/Volumes.h"
#include "foundation/AssertAlert.h"
#include "foundation/ErrStr.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "prefs/CPreferences.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"
#include "threads/Quick3Button.h"

namespace {

// Descriptor addresses include this 2-second lead-in (150 frames at 75 a second), so a track start
// is its address minus 150. An address of 150 gives start 0.
constexpr unsigned kPreGap = 150;
// A track the drive measures beyond 80 minutes is not believed.
constexpr uint32_t kLongestTrack = 80 * 60 * 75;
// Opened when the FAQ button of the incompatible-drive alert is pressed.
constexpr const char* kCompatibleDrivesURL = "https://sonvi.app/faq/compatible-drives";

// Read by TocFromPlaylist. It is atomic so it can be set from any thread. While it is null, a
// playlist yields status 1 and no table of contents.
std::atomic<PlaylistDiscDurations> s_playlistDurations{nullptr};

// Counts frames at 75 a second. For example, 1 minute, 2 seconds, 3 frames gives 62 × 75 + 3 =
// 4653. The result is cut to 32 bits.
uint32_t SectorsOf(const CDHMSF& t) {
    const uint64_t seconds = t.days * 86400ull + t.hours * 3600ull + t.minutes * 60ull + t.seconds;
    return static_cast<uint32_t>(seconds * 75ull + t.frames);
}

CDHMSF TimeOf(uint64_t sectors) {
    CDHMSF t;
    t.Set(sectors);
    return t;
}

// Splits a frame count into minutes (4500 frames each), seconds and frames. 4653 gives 1:02:03,
// and FramesOf turns that back into 4653.
FDB_Toc TocOf(uint64_t frames) {
    FDB_Toc t;
    t.minutes = static_cast<uint32_t>(frames / 4500);
    t.seconds = static_cast<uint32_t>(frames % 4500 / 75);
    t.frames = static_cast<uint32_t>(frames % 75);
    return t;
}

uint64_t FramesOf(const FDB_Toc& t) {
    return (uint64_t(t.minutes) * 60 + t.seconds) * 75 + t.frames;
}

// Minutes are printed with at least two digits and are not capped, so 450000 frames prints as
// 100:00:00.
std::string MSFText(uint64_t frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", int(frames / 4500), int(frames % 4500 / 75), int(frames % 75));
    return text;
}

// Uses the fallback when there are no preferences or the key is absent. Otherwise GetAs_Bool
// decides, with the same fallback.
bool PrefBool(const char* key, bool fallback) {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetValue(key) ? prefs->GetAs_Bool(key, fallback) : fallback;
}

// Same rule as PrefBool: an absent key gives the fallback rather than the preference's own
// default.
int32_t PrefInt(const char* key, int32_t fallback) {
    const CPreferences* prefs = CPreferences::Get();
    return prefs && prefs->GetValue(key) ? prefs->GetAs_SInt32(key) : fallback;
}

// The low nibble must be a decimal digit, and the whole byte may be at most highest. With highest
// 0x59, the byte 0x59 passes, 0x5A fails on its low nibble and 0x60 fails on the limit.
bool IsBCDByte(uint8_t v, uint8_t highest) {
    return v <= highest && (v & 0x0F) <= 9;
}

// 0x59 becomes 59. The byte is assumed to pass IsBCDByte first.
uint8_t FromBCD(uint8_t v) {
    return uint8_t((v >> 4) * 10 + (v & 0x0F));
}

// The drives being read: one reader a drive. Made at first use, kept for
// the process.
std::mutex& DrivesMutex() {
    // Guards DrivesReading. It is held only for the insert or erase, never while sleeping.
    static std::mutex m;
    return m;
}
std::set<std::string>& DrivesReading() {
    // Allocated once and never deleted.
    static auto* drives = new std::set<std::string>;
    return *drives;
}

// Strips a leading "/dev/", so "/dev/disk2" and "disk2" give the same drive key and the same
// device name.
SuperString BareName(const SuperString& name) {
    std::string text = name.utf8_cstr();
    if (text.rfind("/dev/", 0) == 0) text = text.substr(5);
    return FromUTF8(text);
}

} // namespace

// The descriptors follow the CDTOC header directly. Nothing here bounds the index, so callers keep
// it below toc_size.
const CDTOC_Descriptor* GetDescriptors(const CDTOC* toc) {
    return reinterpret_cast<const CDTOC_Descriptor*>(reinterpret_cast<const uint8_t*>(toc) + sizeof(CDTOC));
}

SuperString GetMultisessionErrorString() {
    return SSLocalizeWithDefaultValue("multisession_err", nullptr, nullptr, "Multisession discs are not supported.",
                                      nullptr);
}

// Storing null turns playlist tables of contents off again.
void SetPlaylistDiscDurations(PlaylistDiscDurations hook) {
    s_playlistDurations.store(hook);
}

// Shifts every start so that the first becomes 0. The lead-out is pushed on temporarily so it
// shifts by the same offset, then it is written back and popped. Starts 150 and 4653 with lead-out
// 9150 become 0, 4503 and 9000. Any value below the offset clamps to 0.
void UnPad(std::vector<FDB_Toc>* list, FDB_Toc* leadOut) {
    if (leadOut) list->push_back(*leadOut);
    if (!list->empty()) {
        const uint64_t offset = FramesOf(list->front());
        if (offset)
            for (FDB_Toc& t : *list) {
                const uint64_t f = FramesOf(t);
                t = TocOf(f > offset ? f - offset : 0);
            }
    }
    if (leadOut && !list->empty()) {
        *leadOut = list->back();
        list->pop_back();
    }
}

// True when any byte of the n raw sectors is non-zero. An n of zero or less gives false.
bool BufHasData(const unsigned char* buffer, short n) {
    const size_t bytes = n > 0 ? size_t(n) * kCDR_BytesPerRawSector : 0;
    return std::any_of(buffer, buffer + bytes, [](unsigned char b) { return b != 0; });
}

// Pressing the first button (FAQ, index 0) opens the compatible-drives page. OK does nothing more.
void CMainThreadProc_NO_CDG::Show() {
    const std::vector<Quick3ButtonRec> buttons{{SuperString("FAQ"), 'F', kQuick3_Plain},
                                               {SSLocalize("OK"), 'O', kQuick3_Default}};
    const int pressed = Quick3Button(
        SSLocalize("Incompatible Drive"),
        SSLocalizeWithDefaultValue("bad_drive_blurb", nullptr, nullptr,
                                   "Terribly sorry, but your CD-ROM drive simply does not support reading CD+G "
                                   "discs.  You'll need to get another drive.  For a list of supported drives, "
                                   "check the FAQ.",
                                   nullptr),
        buttons);
    if (pressed == 0) LaunchURL(kCompatibleDrivesURL);
}

// ---------------------------------------------------------------------------
// Opening

CDiscReader::CDiscReader() : i_buffer(4096, 0) {
    // The tolerance settings are read once per reader. A reader made before the preferences change
    // keeps the old ones.
    i_ignoreAllB = PrefBool("Ignore all CDG errors", false);
    i_ignoreBefore = PrefInt("ignore CDG errors before block", 40);
    i_ignoreAfter = PrefInt("ignore CDG errors after block", 400);
}

// Close(kCDR_Close_All) also deletes the raw reader and gives back this reader's claim on its
// drive.
CDiscReader::~CDiscReader() {
    Close(kCDR_Close_All);
}

// Forgets the previous source's flags and table of contents. Every Open calls Close before this,
// so the file descriptor and drive are released first.
void CDiscReader::ClearSource() {
    i_plP = nullptr;
    i_binImageB = false;
    i_trackListB = false;
    i_driveB = false;
    i_imageFileB = false;
    i_trackCount = 0;
    i_multisessionB = false;
    i_discStart = 0;
    i_tocBuffer.clear();
    i_discLength = CDHMSF();
    i_bsdName = SuperString();
    i_vRefNum = 0;
    i_vcdOffset = 0;
}

// When bsdName is empty, the device is found from the volume. A volume that is not a CD only
// raises an assertion alert, and opening goes on. A device that fails to open posts an alert
// unless the reader is quiet, and returns -1. deviceOnly stops after the open, with no table of
// contents read.
int CDiscReader::Open(short vRefNum, const SuperString& bsdName, bool deviceOnly) {
    Close(kCDR_Close_All);
    ClearSource();
    i_vRefNum = vRefNum;
    SuperString name = bsdName;
    if (name.empty()) {
        bool isCD = false;
        if (const int err = FSVolRefNumToBSD(vRefNum, &name, &isCD, false)) return err;
        if (!isCD) AssertAlert("is_cdB", __FILE__, __LINE__);
    }
    i_bsdName = BareName(name);
    // An optical drive's node is the whole disc: it has no slices to try.
    const std::string path = "/dev/" + std::string(i_bsdName.utf8_cstr());
    const int err = OpenCdDevice(i_bsdName, false, &i_drive);
    Logf("%s %s", path.c_str(), err ? "did not work" : "worked like a charm");
    if (!i_drive) {
        if (!i_quietB) {
            SuperString text;
            text.ssprintf(SSLocalizeWithDefaultValue(
                              "weird_unix_err", nullptr, nullptr,
                              "The OS is reporting to me that your CD drive has a \u201c%s\u201d error.  Now, I\u2019m "
                              "not entirely sure what that means, but practically it means you can't rip with this "
                              "drive",
                              nullptr)
                              .utf8_cstr(),
                          UnixErrToStr(err));
            PostAlert(text.utf8_cstr());
        }
        return -1;
    }
    i_driveB = true;
    if (deviceOnly) return 0;
    const int status = CallMapped([this] { return GetTOC(); });
    // A failed table of contents leaves no drive open behind it.
    if (status) Close(kCDR_Close_All);
    return status;
}

// A .bin or .rbin with a .cue beside it is read as an image through a file descriptor. A .txt is
// read as a track list. A .bin without a sheet, or any other extension, sets neither flag, so
// GetTOC goes to the drive path.
int CDiscReader::Open(const FSRef& file) {
    Close(kCDR_Close_All);
    ClearSource();
    return CallMapped([&] {
        i_imageFile = file;
        i_imageFileB = true;
        CFileRef ref(file);
        const SuperString extension = ref.GetExtension();
        if (extension == SuperString(".bin") || extension == SuperString(".rbin")) {
            CFileRef sheet(file);
            if (sheet.GetNeighborFile(SuperString(".cue"), false)) {
                i_binImageB = true;
                i_sheet = *sheet.refP();
                // O_CLOEXEC keeps the descriptor from leaking into child processes.
                const int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) return FSLastErr();
                i_fd = fd;
            }
        } else if (extension == SuperString(".txt")) {
            i_sheet = file;
            i_trackListB = true;
        }
        return GetTOC();
    });
}

// The playlist supplies only durations. While i_plP is set, Close leaves any file descriptor and
// drive untouched, and cd_read refuses to read.
int CDiscReader::Open(CPlayList* list) {
    Close(kCDR_Close_All);
    ClearSource();
    i_plP = list;
    return CallMapped([this] { return GetTOC(); });
}

// Any close type other than kCDR_Close_All stops after releasing the file and drive.
// Close(kCDR_Close_All) also deletes the raw reader and drops this reader's claim on its drive.
void CDiscReader::Close(CDR_CloseType type) {
    if (!i_plP) {
        if (i_fd >= 0) close(i_fd);
        i_fd = -1;
        if (i_drive) {
            Log("Closing Disc Reader");
            i_drive.reset();
        }
    }
    if (type != kCDR_Close_All) return;
    delete i_rawReaderP;
    i_rawReaderP = nullptr;
    StopRead();
}

// ---------------------------------------------------------------------------
// The table of contents

int CDiscReader::GetTOC() {
    i_trackCount = 0;
    i_multisessionB = false;
    i_discStart = 0;
    i_tocBuffer.clear();
    int status;
    if (i_plP)
        status = TocFromPlaylist();
    else if (i_binImageB || i_trackListB)
        status = TocFromSheet();
    else
        status = TocFromDrive();
    if (status) return status;
    unsigned start = 0;
    if (const int err = GetTrackStartAndLength(1, &start, nullptr)) {
        Log("### Error GetTrackStartAndLength");
        return err;
    }
    i_discStart = start;
    return 0;
}

// Starts are running sums of the song durations, beginning at 0. Durations 100 and 200 give the
// list 0, 100, 300. CreateTOC then expects the hook's total to be 300 as well.
int CDiscReader::TocFromPlaylist() {
    const PlaylistDiscDurations durations = s_playlistDurations.load();
    if (!durations) return 1;
    std::vector<unsigned> list{0};
    std::vector<unsigned> songs;
    size_t items = 0;
    unsigned total = 0;
    if (const int err = durations(i_plP, &songs, &items, &total)) return err;
    bool zero = false;
    for (unsigned d : songs) {
        zero = zero || d == 0;
        list.push_back(list.back() + d);
    }
    // A zero duration would give two tracks the same start.
    if (zero) {
        PostAlert(SSLocalize("Some tracks have a duration of zero, unable to calculate Table of Contents").utf8_cstr());
        return -1;
    }
    // The count is stored before the check below, so a mismatch still leaves i_trackCount set to
    // items.
    i_trackCount = items;
    if (list.size() != items + 1) {
        Log("### Error Getting TOC from Playlist");
        return 1;
    }
    CreateTOC(list, TimeOf(total));
    return 0;
}

// The CCueFile constructor throws the status of a sheet it cannot read or refuses; nothing here
// catches it. The starts must rise strictly from 0 and stay below the disc length, which is then
// appended as the final end.
int CDiscReader::TocFromSheet() {
    CCueFile cue(i_sheet);
    const std::vector<int32_t> starts = cue.GetAs_DurationVec();
    const uint32_t length = SectorsOf(cue.GetDiscLength());
    std::vector<unsigned> list;
    for (int32_t s : starts) {
        // Starts out of order or past the disc would make lengths wrap and
        // reads run past the image.
        if (s < 0 || uint32_t(s) >= length || (!list.empty() && unsigned(s) <= list.back())) {
            Logf("### A track of %s starts at %d, out of order or past the disc's end", i_sheet.path.c_str(), s);
            return kCue_BadSheet;
        }
        list.push_back(unsigned(s));
    }
    list.push_back(length);
    i_trackCount = cue.size();
    CreateTOC(list, cue.GetDiscLength());
    return 0;
}

// Reads the raw table of contents into i_buffer. It converts BCD values if the drive used them,
// then takes the disc length as the A2 lead-out address minus the 150-frame lead-in.
int CDiscReader::TocFromDrive() {
    unsigned long size = 0;
    IdleGraphics_IfMain("GetTOC1");
    int status = CRawDiscReader::ReadTOC(i_drive.get(), i_buffer, &size);
    IdleGraphics_IfMain("GetTOC2");
    if (status == 0) {
        // Only the bytes the drive reported are kept, capped at the 4096-byte buffer.
        i_tocBuffer.assign(i_buffer.begin(), i_buffer.begin() + long(std::min<size_t>(size, i_buffer.size())));
        // A reply too short for A0, A1, A2 and one track, or without a
        // lead-out, describes no disc.
        if (toc_size() < 4 || !FindPoint(0xA2)) {
            Logf("### The drive's table of contents holds %d descriptors and %s lead-out", toc_size(),
                 FindPoint(0xA2) ? "a" : "no");
            i_tocBuffer.clear();
            status = EIO;
        }
    }
    if (status) {
        // A quiet reader returns the drive's status as it came. Otherwise the status is reported
        // and -1 is returned.
        if (i_quietB) return status;
        ReportErr(SSLocalize("Reading CD Table of Contents"), status, true);
        return -1;
    }
    AdjustForBCD();
    const uint32_t leadOut = FindPoint(0xA2)->address();
    i_discLength = TimeOf(leadOut > kPreGap ? leadOut - kPreGap : 0);
    return 0;
}

// Builds a buffer laid out like a drive's reply. The length field counts the bytes after itself,
// so 2 tracks give 4 + 11 × 5 = 59 bytes and toc_size 5. The descriptors come in the order A0, A1,
// A2, then tracks 1 to n, each at its start plus 150 frames. A start of 0 is written as 0:02:00.
void CDiscReader::CreateTOC(const std::vector<unsigned>& starts, const CDHMSF& length) {
    const size_t tracks = starts.empty() ? 0 : starts.size() - 1;
    const size_t bytes = 4 + 11 * (tracks + 3);
    i_tocBuffer.assign(bytes, 0);
    i_tocBuffer[0] = char(bytes >> 8);
    i_tocBuffer[1] = char(bytes);
    i_discLength = length;
    // Both checks only raise an assertion alert; the table is still built.
    if (starts.empty() || SectorsOf(length) != starts.back()) AssertAlert("cd_durT == durVec_endT", __FILE__, __LINE__);
    if (toc_size() != int(tracks + 3)) AssertAlert("calc_sizeL == sizeL", __FILE__, __LINE__);
    auto* d = reinterpret_cast<CDTOC_Descriptor*>(i_tocBuffer.data() + sizeof(CDTOC));
    auto put = [](CDTOC_Descriptor& desc, uint8_t point, uint32_t frames) {
        desc.session = 1;
        // The upper nibble is set to 1, as FindPoint and IsAudioTrack require of adr(). The
        // control nibble is kept, and it is zero in the freshly zeroed buffer, so every track
        // counts as audio.
        desc.adrControl = uint8_t(0x10 | (desc.adrControl & 0x0F));
        desc.point = point;
        desc.pmin = uint8_t(frames / 4500);
        desc.psec = uint8_t(frames % 4500 / 75);
        desc.pframe = uint8_t(frames % 75);
    };
    put(d[0], 0xA0, 75);
    put(d[1], 0xA1, 25 * 75);
    put(d[2], 0xA2, SectorsOf(length) + kPreGap);
    for (size_t k = 1; k <= tracks; ++k) put(d[2 + k], uint8_t(k), starts[k - 1] + kPreGap);
}

// The header's length counts the bytes after its own two. The count is also capped by the bytes
// actually held, so a header claiming more descriptors than were stored cannot index past the
// buffer. A 59-byte buffer with a length of 59 gives 5.
int CDiscReader::toc_size() const {
    if (i_tocBuffer.size() < sizeof(CDTOC)) return 0;
    const unsigned length = unsigned(uint8_t(i_tocBuffer[0])) << 8 | uint8_t(i_tocBuffer[1]);
    if (length < 2) return 0;
    return int(std::min<size_t>((length - 2) / 11, (i_tocBuffer.size() - sizeof(CDTOC)) / 11));
}

// Null for any index outside 0 to toc_size() − 1.
const CDTOC_Descriptor* CDiscReader::Descriptor(int i) const {
    if (i < 0 || i >= toc_size()) return nullptr;
    return GetDescriptors(reinterpret_cast<const CDTOC*>(i_tocBuffer.data())) + i;
}

// Returns the first ADR-1 descriptor with that point, or null. Points 1 to 99 are tracks, and 0xA2
// is the lead-out.
const CDTOC_Descriptor* CDiscReader::FindPoint(uint8_t point) const {
    for (int i = 0, n = toc_size(); i < n; ++i) {
        const CDTOC_Descriptor* d = Descriptor(i);
        if (d->adr() == 1 && d->point == point) return d;
    }
    return nullptr;
}

// An audio track needs a point from 1 to 99, ADR 1, control bits 0x0C clear, a zero byte of 0, and
// session 1.
bool CDiscReader::IsAudioTrack(const CDTOC_Descriptor& d) const {
    return d.point >= 1 && d.point <= 99 && d.adr() == 1 && (d.control() & 0x0C) == 0 && d.zero == 0 &&
           d.session == 1;
}

// A non-zero i_trackCount, including one set by a playlist or sheet, is returned without counting.
// The multisession flag is set only when counting happens.
unsigned long CDiscReader::size() {
    if (i_trackCount) return i_trackCount;
    unsigned long count = 0;
    for (int i = 0, n = toc_size(); i < n; ++i) {
        const CDTOC_Descriptor* d = Descriptor(i);
        if (d->session >= 2) i_multisessionB = true;
        if (IsAudioTrack(*d)) ++count;
    }
    i_trackCount = count;
    return count;
}

// Decides whether the drive wrote its times and points in BCD. With 10 or more tracks, descriptor
// 12, which is track 10 after A0, A1, A2 and tracks 1 to 9, settles it: point 0x0A means binary.
// Otherwise any byte that cannot be BCD means binary, and a valid BCD byte too large for binary
// (psec 0x45, which is 69) means BCD. If neither decides, the kernel's table is compared:
// agreement means binary.
void CDiscReader::AdjustForBCD() {
    if (i_tocBuffer.empty()) {
        AssertAlert("!i_tocBuffer.empty()", __FILE__, __LINE__);
        return;
    }
    // Fills i_trackCount, which the 10-track test reads.
    size();
    int bcd = -1;
    if (i_trackCount >= 10 && toc_size() > 12) {
        bcd = Descriptor(12)->point == 0x0A ? 0 : 1;
    } else {
        for (int i = 0, n = toc_size(); i < n && bcd < 0; ++i) {
            const CDTOC_Descriptor* d = Descriptor(i);
            if (!IsBCDByte(d->pmin, 0x99) || !IsBCDByte(d->psec, 0x59) || !IsBCDByte(d->pframe, 0x74))
                bcd = 0;
            else if (d->pmin > 99 || d->psec > 59 || d->pframe > 74)
                bcd = 1;
        }
    }
    if (bcd < 0) bcd = Are_Toc_And_PList_Equal() ? 0 : 1;
    if (bcd == 0) return;
    Log("The drive's table of contents is in BCD");
    auto* d = reinterpret_cast<CDTOC_Descriptor*>(i_tocBuffer.data() + sizeof(CDTOC));
    for (int i = 0, n = toc_size(); i < n; ++i) {
        // A0, A1 and A2 are no numbers.
        if (d[i].point < 0xA0) d[i].point = FromBCD(d[i].point);
        for (uint8_t* field : {&d[i].min, &d[i].sec, &d[i].frame, &d[i].pmin, &d[i].psec, &d[i].pframe})
            *field = FromBCD(*field);
    }
    // Recounts because converted points change which tracks are audio: 0x99 is 153, outside 1 to
    // 99, until it is converted to 99.
    i_trackCount = 0;
    size();
}

// Gives a track's start and length in frames, without the 150-frame lead-in and relative to
// i_discStart. The end is the next track's start, or the disc length for the last track. With
// tracks at addresses 150 and 4653, a disc length of 9000 and i_discStart 0, track 1 is 0 for 4503
// and track 2 is 4503 for 4497. It returns -2009 for a track out of range and -1 for no table or a
// missing point.
int CDiscReader::GetTrackStartAndLength(unsigned long track, unsigned* start, unsigned* length) {
    const unsigned long count = size();
    if (toc_size() == 0) return -1;
    if (track < 1 || track > count) {
        if (count == 0) return -1;
        Logf("Error: getting track %d, but there are only %d available\n", int(track), int(count));
        ReportErr(SSLocalize("Getting track start / length"), -2009);
        return -2009;
    }
    if (i_tocBuffer.empty()) {
        ReportErr(SSLocalize("Getting track start / length"), -207);
        return -207;
    }
    const CDTOC_Descriptor* here = FindPoint(uint8_t(track));
    if (!here) return -1;
    const uint32_t discLength = SectorsOf(i_discLength);
    const uint32_t tocStart = here->address() >= kPreGap ? here->address() - kPreGap : 0;
    uint32_t tocEnd = discLength;
    if (track < count)
        if (const CDTOC_Descriptor* next = FindPoint(uint8_t(track + 1)))
            tocEnd = next->address() >= kPreGap ? next->address() - kPreGap : 0;
    uint32_t s = tocStart;
    uint32_t l = tocEnd > tocStart ? tocEnd - tocStart : 0;
    // A drive's own track information wins over the descriptors: wholly when the starts differ, or
    // for the length alone when the starts agree and the length is at most 80 minutes.
    if (i_driveB) {
        CdTrackInfo info;
        IdleGraphics_IfMain("ioctl");
        const int err = CRawDiscReader::GetTrackInfo(i_drive.get(), int(track), &info);
        IdleGraphics_IfMain("ioctl");
        if (err) {
            Logf("Error (%s) getting true length of track: %d, reverting to TOC value\n", UnixErrToStr(err), int(track));
        } else if (info.trackStart == tocStart) {
            s = info.trackStart;
            l = info.trackSize;
            if (uint64_t(info.trackStart) + info.trackSize != tocEnd) {
                Logf("TOC   says track end: %s\n", MSFText(uint64_t(tocEnd) + kPreGap).c_str());
                Logf("Track says track end: %s\n", MSFText(uint64_t(info.trackStart) + info.trackSize + kPreGap).c_str());
                if (info.trackSize > kLongestTrack) {
                    Log("Using TOC value");
                    l = tocEnd > tocStart ? tocEnd - tocStart : 0;
                } else {
                    Log("Using Track value");
                }
            }
        } else {
            Logf("TOC   says track start: %s\n", MSFText(uint64_t(tocStart) + kPreGap).c_str());
            Logf("Track says track start: %s\n", MSFText(uint64_t(info.trackStart) + kPreGap).c_str());
            Log("Using Track value");
            s = info.trackStart;
            l = info.trackSize;
        }
    }
    // Starts are made relative to track 1. One that falls before track 1 is clamped to 0 after an
    // assertion alert.
    if (s < i_discStart) {
        AssertAlert("\"The track starts before the track starts?!\" == NULL", __FILE__, __LINE__);
        s = 0;
    } else {
        s -= i_discStart;
    }
    if (start) *start = s;
    if (length) *length = l;
    return 0;
}

// A single failing track empties the whole list, so callers get every length or none.
void CDiscReader::GetLengthVec(std::vector<unsigned>* lengths) {
    lengths->clear();
    const unsigned long count = size();
    for (unsigned long t = 1; t <= count; ++t) {
        unsigned start = 0, length = 0;
        if (GetTrackStartAndLength(t, &start, &length) != 0) {
            lengths->clear();
            return;
        }
        lengths->push_back(length);
    }
}

// offset is track 1's address minus i_discStart; adding it back turns relative starts into
// absolute addresses. An address of 182 with i_discStart 32 gives 150. fromDescriptors reads
// descriptors 3 onward as they stand, without the drive's track information. leadOut must be
// non-null. On the measured path, a failing track ends the list early and leaves leadOut unset.
// Negative values clamp to 0. The result is true when offset is exactly 150.
bool CDiscReader::Get_FDB_TOC(std::vector<FDB_Toc>* starts, FDB_Toc* leadOut, bool unPad, bool fromDescriptors) {
    starts->clear();
    if (i_tocBuffer.empty()) {
        AssertAlert("!i_tocBuffer.empty()", __FILE__, __LINE__);
        return false;
    }
    const unsigned long count = size();
    const CDTOC_Descriptor* first = FindPoint(1);
    if (!first) return false;
    const int64_t offset = int64_t(first->address()) - int64_t(i_discStart);
    auto at = [](int64_t frames) { return TocOf(uint64_t(std::max<int64_t>(frames, 0))); };
    if (fromDescriptors) {
        for (unsigned long i = 0; i < count; ++i) {
            const CDTOC_Descriptor* d = Descriptor(int(3 + i));
            if (!d) break;
            starts->push_back(at(int64_t(d->address()) - i_discStart));
        }
        if (const CDTOC_Descriptor* out = FindPoint(0xA2)) *leadOut = at(int64_t(out->address()) - i_discStart);
    } else {
        for (unsigned long t = 1; t <= count; ++t) {
            unsigned start = 0, length = 0;
            if (GetTrackStartAndLength(t, &start, &length) != 0) break;
            starts->push_back(at(int64_t(start) + offset));
            if (t == count) *leadOut = at(int64_t(start) + length + offset);
        }
    }
    if (unPad) UnPad(starts, leadOut);
    return offset == kPreGap;
}

// Returns absolute starts with the lead-out as their last entry, or an empty list when there is no
// table or no track. The reference points at i_positions and changes on the next call.
const std::vector<FDB_Toc>& CDiscReader::GetToc() {
    i_positions.clear();
    if (i_tocBuffer.empty()) return i_positions;
    FDB_Toc leadOut;
    Get_FDB_TOC(&i_positions, &leadOut, false, false);
    if (!i_positions.empty()) i_positions.push_back(leadOut);
    return i_positions;
}

// Kernel block addresses get the 150-frame lead-in added, and negative ones clamp to 0. Without a
// drive, or when the kernel read fails, starts stays empty and leadOut is left as it was.
void CDiscReader::Get_PList_TOC(std::vector<FDB_Toc>* starts, FDB_Toc* leadOut) {
    starts->clear();
    std::vector<CdKernelTocEntry> entries;
    if (!i_drive || i_drive->ReadKernelToc(&entries) != 0) return;
    for (const CdKernelTocEntry& e : entries) {
        const uint64_t block = uint64_t(std::max(e.lba, 0)) + kPreGap;
        if (e.track == kCdKernelLeadOut)
            *leadOut = TocOf(block);
        else
            starts->push_back(TocOf(block));
    }
}

bool CDiscReader::Are_Toc_And_PList_Equal() {
    // The table of contents being judged is the descriptors' own: the
    // drive's track information would agree with the kernel either way.
    std::vector<FDB_Toc> disc, plist;
    FDB_Toc discOut, plistOut;
    Get_FDB_TOC(&disc, &discOut, false, true);
    disc.push_back(discOut);
    Get_PList_TOC(&plist, &plistOut);
    plist.push_back(plistOut);
    Log("Disc");
    LogToc(disc, false);
    Log("");
    Log("PList");
    LogToc(plist, false);
    // Any difference in count or in a single frame value means the two tables disagree.
    if (disc.size() != plist.size()) return false;
    for (size_t i = 0; i < disc.size(); ++i)
        if (FramesOf(disc[i]) != FramesOf(plist[i])) return false;
    return true;
}

// "Track No." prints the descriptor index minus 2, so with A0, A1 and A2 first, descriptor 3
// prints as track 1.
void CDiscReader::LogDescriptors() {
    if (i_tocBuffer.empty()) {
        AssertAlert("!i_tocBuffer.empty()", __FILE__, __LINE__);
        return;
    }
    for (int i = 0, n = toc_size(); i < n; ++i) {
        const CDTOC_Descriptor* d = Descriptor(i);
        Logf("------ descriptor:\nTrack No.: %d\n\tsession: %d\n\tcontrol: %d\n\tadr: %d\n\ttno: %d\n\tpoint: "
             "%d\n\tzero: %d\n\tp: %s (%d)\n",
             i - 2, d->session, d->control(), d->adr(), d->tno, d->point, d->zero, MSFText(d->address()).c_str(),
             int(d->address()));
    }
    Log("-------");
}

// ---------------------------------------------------------------------------
// Reading

void CDiscReader::StartRead() {
    // Only drives are claimed, and a reader already holding its claim returns at once. The claim
    // is polled every 500 ms until no other reader in this process holds the drive's name.
    if (!i_driveB || !i_readMark.empty()) return;
    const std::string key = i_bsdName.utf8_cstr();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(DrivesMutex());
            if (DrivesReading().insert(key).second) break;
        }
        // Never asleep while holding the set.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    i_readMark = i_bsdName;
}

// Lets a reader waiting in StartRead take the drive. Close(kCDR_Close_All) calls this.
void CDiscReader::StopRead() {
    if (i_readMark.empty()) return;
    std::lock_guard<std::mutex> lock(DrivesMutex());
    DrivesReading().erase(i_readMark.utf8_cstr());
    i_readMark = SuperString();
}

// Only for drives, and only once. The reader owns it until Close(kCDR_Close_All) deletes it.
void CDiscReader::UseRawReader() {
    if (i_driveB && !i_rawReaderP) i_rawReaderP = new CRawDiscReader(this);
}

// Uses the raw reader if there is one; otherwise a temporary one is made and deleted on return.
// Both output flags are optional.
int CDiscReader::GetCapabilities(bool* readsCDG, bool* writesCDG, SuperString* description) {
    std::unique_ptr<CRawDiscReader> temporary;
    CRawDiscReader* raw = i_rawReaderP;
    if (!raw) {
        temporary = std::make_unique<CRawDiscReader>(this);
        raw = temporary.get();
    }
    bool reads = false, writes = false;
    const int status = raw->GetCapabilities(&reads, &writes, description);
    if (readsCDG) *readsCDG = reads;
    if (writesCDG) *writesCDG = writes;
    return status;
}

// Reads n sectors, each placed kCDR_BytesPerRawSector apart in buffer. On the first drive read,
// capabilities are probed once, unless subchannel errors are to be ignored. A failed probe's
// status is then returned by every later drive read, without reading. Ignoring the subchannel
// reads user data only and zeroes the buffer first, so the subchannel bytes come out as zeros.
// Images read raw sectors with subchannel.
int CDiscReader::ReadSector_Buf(unsigned long long sector, unsigned char* buffer, short n) {
    if (n <= 0) return 0;
    const bool noSubchannel = PrefBool("Ignore CD+G Ripping errors (You'll just get black video)", false);
    if (i_driveB && !noSubchannel && !i_probedB) {
        i_probedB = true;
        SuperString description;
        i_probeStatus = GetCapabilities(&i_cdgSeenB, nullptr, &description);
    }
    if (i_driveB && noSubchannel) {
        i_sectorArea = kCDR_AreaUser;
        i_bytesPerSector = kCDR_BytesPerAudioSector;
        std::memset(buffer, 0, size_t(n) * kCDR_BytesPerRawSector);
    }
    dk_cd_read_t request;
    request.sectorArea = i_driveB ? i_sectorArea : kCDR_AreaUserAndSubchannel;
    request.bufferLength = i_driveB ? i_bytesPerSector : kCDR_BytesPerRawSector;
    // A byte offset: sector 10 at a raw sector size lies 10 × kCDR_BytesPerRawSector in.
    request.offset = sector * request.bufferLength;
    request.buffer = buffer;
    int status;
    if (i_driveB && !noSubchannel && i_probeStatus)
        status = i_probeStatus;
    else
        status = cd_read(request, n);
    // EIO with no CD+G data seen yet posts the incompatible-drive alert on the main thread; after
    // CD+G data has been seen, the scratched-disc alert. Either way the result is -1. A status of
    // -1 is passed on without a report.
    if (status == EIO) {
        if (!i_cdgSeenB)
            (new CMainThreadProc_NO_CDG)->call("CMainThreadProc_NO_CDG");
        else
            PostAlert(SSLocalize("There was an I/O error reading the disc, perhaps it is scratched?").utf8_cstr());
        return -1;
    }
    if (status != 0 && status != -1) {
        SuperString label;
        label.ssprintf(SSLocalize("reading CD in sector: %d").utf8_cstr(), static_cast<int>(sector));
        ReportErr(label, status, true);
        return -1;
    }
    return status;
}

int CDiscReader::ReadSector(unsigned long long sector, unsigned char** out) {
    *out = reinterpret_cast<unsigned char*>(i_buffer.data());
    return ReadSector_Buf(sector, *out, 1);
}

// The block address comes from offset ÷ bufferLength, and bit 0 of sectorArea asks for the
// subchannel too. A transfer that is incomplete or short becomes EIO.
int CDiscReader::ReadOne(dk_cd_read_t& request) {
    if (!i_drive) return EBADF;
    CdTaskResult result;
    const uint32_t lba = uint32_t(request.offset / request.bufferLength);
    const int err = CdDrive::ReadCD(*i_drive, lba, 0x04, (request.sectorArea & 0x01) != 0, request.buffer,
                                    request.bufferLength, &result);
    if (err) return err;
    if (!result.complete || result.status != 0 || result.transferred < request.bufferLength) return EIO;
    return 0;
}

// Reads n sectors one by one. The buffer advances by a raw sector each time, and the offset by
// bufferLength. A track list reads nothing but counts as CD+G seen. An EIO inside [start +
// i_ignoreBefore, end − i_ignoreAfter) of the current read is fatal; outside it, the sector is
// zeroed and reading goes on. With start 1000, size 5000, 40 and 400, errors in sectors 1040 to
// 5599 are fatal, while errors in 1000 to 1039 or 5600 to 5999 are zeroed.
int CDiscReader::cd_read(dk_cd_read_t& request, short n) {
    for (short k = 0; k < n; ++k) {
        if (i_plP) {
            AssertAlert("!i_plP", __FILE__, __LINE__);
            return -1;
        }
        int status = 0;
        if (i_binImageB) {
            ssize_t got = 0;
            // Short reads and EINTR are retried until the whole sector has come or the file ends.
            while (got < ssize_t(request.bufferLength)) {
                const ssize_t r = pread(i_fd, request.buffer + got, request.bufferLength - size_t(got),
                                        off_t(request.offset) + got);
                if (r > 0) {
                    got += r;
                } else if (r < 0 && errno == EINTR) {
                    continue;
                } else {
                    break;
                }
            }
            if (got < ssize_t(request.bufferLength)) {
                // A sector the image does not hold whole is a read error,
                // never the bytes left from an earlier read.
                Logf("The image ends in sector %llu", static_cast<unsigned long long>(request.offset / request.bufferLength));
                std::memset(request.buffer, 0, request.bufferLength);
                status = EIO;
            }
        } else if (i_trackListB) {
            i_cdgSeenB = true;
        } else if (i_rawReaderP) {
            status = i_rawReaderP->raw_read(request);
        } else {
            status = ReadOne(request);
            if (status == 0) i_cdgSeenB = true;
        }
        if (status == EIO) {
            const uint64_t sector = request.offset / request.bufferLength;
            const uint64_t first = i_readProgress.start, end = i_readProgress.start + i_readProgress.size;
            Logf("Possible error reading sector %d (between %d and %d)\n", int(sector), int(first), int(end));
            const int64_t from = int64_t(first) + i_ignoreBefore;
            const int64_t to = int64_t(end) - i_ignoreAfter;
            if (!i_ignoreAllB && int64_t(sector) >= from && int64_t(sector) < to) {
                Log("sorry, this is a hard error");
                Logf("%llu < %llu < %llu\n", static_cast<unsigned long long>(from * request.bufferLength),
                     static_cast<unsigned long long>(request.offset),
                     static_cast<unsigned long long>(to * request.bufferLength));
                return EIO;
            }
            std::memset(request.buffer, 0, request.bufferLength);
            Log("ignoring CDG read error");
        } else if (status != 0) {
            return status;
        } else if (i_binImageB || i_rawReaderP) {
            i_cdgSeenB = true;
        }
        request.buffer += kCDR_BytesPerRawSector;
        request.offset += request.bufferLength;
    }
    return 0;
}

// Only stores the byte offset; no I/O happens. A negative offset, or no drive, gives -1.
long long CDiscReader::VCD_seek(long long offset) {
    if (!i_drive || offset < 0) return -1;
    i_vcdOffset = offset;
    return offset;
}

// The offset must fall on a sector boundary. A whole sector is read, the offset moves one sector
// on, and the bytes transferred come back, at most one sector. Any failure gives -1 and leaves the
// offset where it was.
long CDiscReader::VCD_read_sector(void* buffer) {
    if (!i_drive || i_vcdOffset % kCDR_BytesPerAudioSector != 0) return -1;
    CdTaskResult result;
    const uint32_t lba = uint32_t(i_vcdOffset / kCDR_BytesPerAudioSector);
    // Any sector type, as the drive holds it: sync, headers, data, EDC/ECC.
    if (CdDrive::ReadCD(*i_drive, lba, 0x00, false, static_cast<uint8_t*>(buffer), kCDR_BytesPerAudioSector,
                        &result) != 0 ||
        !result.complete || result.status != 0)
        return -1;
    i_vcdOffset += kCDR_BytesPerAudioSector;
    return long(std::min<size_t>(result.transferred, kCDR_BytesPerAudioSector));
}

// ---------------------------------------------------------------------------
// The volume layer's reader

namespace {
// A quiet reader gives the volume's audio track count and its lead-out in frames, lead-in
// included. The reader closes the drive when it goes out of scope.
int ReadTocSummary(short vRefNum, const SuperString& bsdName, DiscTocSummary* out) {
    CDiscReader reader;
    reader.SetQuiet(true);
    if (int err = reader.Open(vRefNum, bsdName, false)) return err;
    out->audioTracks = int(reader.size());
    out->leadOutFrames = uint64_t(SectorsOf(reader.cd_duration())) + kPreGap;
    return 0;
}
} // namespace

// Lets the volume layer ask for a disc's summary through ReadTocSummary.
void InstallDiscTocReader() {
    SetDiscTocReader(&ReadTocSummary);
}
