/*
 * Parses a CUE sheet, or a plain-text track list whose name ends in .txt, into per-track index
 * positions in frames, checks them, and writes CUE sheets for BIN images. The constructor does all
 * the reading: each line goes through GetCueIndex, which hands off to AddBinFile or
 * GetTrackListLine and fills i_tracks through i_curIndexVecP. The disc length is then taken from
 * the BIN sizes or from the list's total, and CheckAndComputeStarts validates the starts. Failures
 * leave as thrown int codes. Writing goes through Create, which wraps WriteSheet in CallMapped; a
 * second Create first measures the streams already written.
 */
#include "discs/CCueFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "audio/CAS_BIN_Muxer.h"
#include "audio/CAS_File.h"
#include "audio/MultiBinBurn.h"
#include "files/CFileRef_IO.h"
#include "files/FileUtils.h"
#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "threads/CMutex.h"
#include "threads/CThreads.h"

namespace {

// Bytes per image sector: 2448 when the sheet's first track is CDG, else 2352; GetBytesPerSector
// picks one.
constexpr uint32_t kBytesPerSector_CDG = 2448;
constexpr uint32_t kBytesPerSector_Audio = 2352;
constexpr uint64_t kFramesPerSecond = 75;
// The two-second lead-in, added to table-of-contents times and counted inside a list's total.
constexpr uint64_t kTwoSeconds = 2 * kFramesPerSecond;
// Far beyond any disc; keeps every position's count of 1/300 s in 32 bits.
constexpr uint64_t kMaxDiscFrames = (1u << 30) - 1;
// A sheet for 99 tracks takes a few kilobytes; a bigger file is no sheet.
constexpr long long kMaxSheetBytes = 1 << 20;

constexpr OSType kSheetFileType = 0x54455854; // 'TEXT'
constexpr OSType kSheetCreator = 0x4357494Eu; // 'CWIE'

// Refuses empty paths, missing entries and anything but a regular file; *size is set only on
// success.
bool IsRegularFile(const std::string& path, long long* size = nullptr) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (size) *size = st.st_size;
    return true;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0, end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Cuts text at its first blank: the part before, and the rest after it.
std::string CutAtBlank(std::string text, std::string* rest) {
    const auto at = std::find_if(text.begin(), text.end(), IsBlank);
    if (rest) *rest = at == text.end() ? std::string() : std::string(at + 1, text.end());
    return std::string(text.begin(), at);
}

bool EqualsNoCase(const std::string& a, const char* b) {
    const std::string other = b;
    return a.size() == other.size() && std::equal(a.begin(), a.end(), other.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Leading blanks skipped, then leading digits; 0 without any. Saturates.
unsigned long LeadingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    unsigned long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value > 100000000ul ? value : value * 10 + unsigned(text[i] - '0');
    return value;
}

uint64_t FramesOf(const CDHMSF& t) {
    return t.Get_Records() / 4;
}

CDHMSF TimeOfFrames(uint64_t frames) {
    CDHMSF t;
    t.Set(frames);
    return t;
}

// For a table-of-contents entry, hours fold into minutes: 1:02:03 with 4 frames gives 62 minutes,
// 3 s, 4 frames.
FDB_Toc TocOfFrames(uint64_t frames) {
    const CDHMSF t = TimeOfFrames(frames);
    FDB_Toc toc;
    toc.minutes = uint32_t(t.hours) * 60u + t.minutes;
    toc.seconds = t.seconds;
    toc.frames = t.frames;
    return toc;
}

// The distance from a to b as text, with a sign when b lies before a.
SuperString SpanText(uint64_t a, uint64_t b) {
    // For example, a=100 and b=40 give "-" followed by the text for 60 frames.
    if (b >= a) return FramesToMSFText(b - a);
    return SuperString("-") + FramesToMSFText(a - b);
}

// Every parsing refusal leaves through this throw; a CCueFile's constructor can therefore throw an
// int.
[[noreturn]] void Refuse(const char* reason) {
    Logf("### CUE sheet refused: %s\n", reason);
    throw static_cast<int>(kCue_BadSheet);
}

// Cuts at the last dot only: "Disc.v2.cue" gives "Disc.v2"; a name without a dot stays whole.
std::string StripExtension(const SuperString& name) {
    std::string text = name.utf8_cstr();
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos) text.resize(dot);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading

CCueFile::CCueFile(const FSRef& sheet) : i_file(sheet) {
    // A missing or non-regular sheet throws kFS_FileNotFound before anything is read.
    long long sheetBytes = 0;
    if (!IsRegularFile(sheet.path, &sheetBytes)) throw static_cast<int>(kFS_FileNotFound);
    if (sheetBytes > kMaxSheetBytes) Refuse("too large");

    std::string name = i_file.GetName().utf8_cstr();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    // A .txt name, in any case, marks a track list; its exact line count sets i_listSlots, which
    // bounds how many tracks the list makes.
    i_trackListB = name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
    if (i_trackListB) i_listSlots = size_t(test_cue_count_lines(sheet, true));

    {
        // The scope closes the file after reading. Every line is read only for what it adds to
        // i_tracks, i_binFiles and the list counters, until GetCueIndex reports the end.
        ScFOpen open(i_file, "r");
        i_file.ReadEncoding(kCFStringEncodingUTF8);
        Cue_Index index;
        while (GetCueIndex(&index) != kLine_End) {
        }
    }
    // Cleared once parsing ends; it pointed into i_tracks.
    i_curIndexVecP = nullptr;

    if (i_trackListB) {
        // One track per duration line: lines the count saw past a blank line
        // or a total line would otherwise leave tracks starting at the end.
        if (i_tracks.size() > i_listLines) i_tracks.resize(i_listLines);
        // Without a total line, the disc length is the sum of the listed durations.
        if (!i_listTotalSeenB) i_discLength = i_listTotal;
    } else {
        for (const FSRef& bin : i_binFiles) {
            unsigned long long bytes = 0;
            if (const int err = FSrGetEOF(bin, &bytes)) throw err;
            i_binSize += bytes;
        }
        // A partial last sector is not counted: 2352*1000+100 bytes of audio give 1000 frames.
        const uint64_t frames = i_binSize / GetBytesPerSector();
        if (frames > kMaxDiscFrames) Refuse("the image is too large");
        i_discLength = TimeOfFrames(frames);
    }
    CheckAndComputeStarts();
}

CCueFile::CCueFile(const SuperString& name, const std::vector<SuperString>& binNames)
    : i_binNames(binNames), i_name(name) {}

uint32_t CCueFile::GetBytesPerSector() const {
    return IsAudioPlusCDG() ? kBytesPerSector_CDG : kBytesPerSector_Audio;
}

CCueFile::LineKind CCueFile::GetCueIndex(Cue_Index* index) {
    std::vector<unsigned char> bytes;
    // The end of the file and an empty line both end the sheet.
    if (i_file.freadline(bytes) || bytes.empty()) return kLine_End;
    const unsigned int enc = i_file.GetEncoding();
    // UTF-16 lines are converted to UTF-8; any other encoding passes its bytes through unchanged.
    const std::string line = enc == kCFStringEncodingUTF16BE || enc == kCFStringEncodingUTF16LE
                                 ? ToUTF8(i_file.VecToString(bytes))
                                 : std::string(bytes.begin(), bytes.end());
    // A track list has its own line format and skips the CUE keywords.
    if (i_trackListB) return GetTrackListLine(FromUTF8(line));

    std::string argument;
    // The keyword is the first word of the trimmed line, matched without regard to case; the rest
    // of the line is its argument.
    const std::string keyword = CutAtBlank(Trim(line), &argument);
    if (EqualsNoCase(keyword, "FILE")) {
        AddBinFile(FromUTF8(argument));
        return kLine_File;
    }
    if (EqualsNoCase(keyword, "TRACK")) {
        i_tracks.emplace_back();
        i_curIndexVecP = &i_tracks.back();
        // Only the first TRACK decides i_cdgB, from its second word: "TRACK 01 CDG" sets it and
        // "TRACK 01 AUDIO" clears it.
        if (!i_trackSeenB) {
            std::string typeWord;
            CutAtBlank(Trim(argument), &typeWord);
            i_cdgB = EqualsNoCase(Trim(typeWord), "CDG");
            i_trackSeenB = true;
        }
        return kLine_Track;
    }
    if (EqualsNoCase(keyword, "INDEX")) {
        // An INDEX before any TRACK is reported and skipped.
        if (!i_curIndexVecP) {
            AssertAlert("i_curIndexVecP", __FILE__, __LINE__, true);
            return kLine_Other;
        }
        std::string time;
        const std::string number = CutAtBlank(Trim(argument), &time);
        std::string seconds, frames;
        // Splits mm:ss:ff at the colons, and missing parts read as 0. "INDEX 01 75:30:10" gives 1
        // h 15 min 30 s and 10 frames.
        const std::string minutesText = time.substr(0, time.find(':'));
        if (time.find(':') != std::string::npos) {
            seconds = time.substr(time.find(':') + 1);
            const size_t colon = seconds.find(':');
            if (colon != std::string::npos) frames = seconds.substr(colon + 1);
            seconds = seconds.substr(0, colon);
        }
        const auto minutes = static_cast<uint8_t>(LeadingNumber(minutesText));
        index->number = static_cast<int16_t>(LeadingNumber(number));
        index->position = CDHMSF();
        index->position.hours = uint8_t(minutes / 60);
        index->position.minutes = uint8_t(minutes % 60);
        index->position.seconds = static_cast<uint8_t>(LeadingNumber(seconds));
        index->position.frames = static_cast<uint8_t>(LeadingNumber(frames));
        // The index is both returned through *index and appended to the current track.
        i_curIndexVecP->push_back(*index);
        return kLine_Index;
    }
    return kLine_Other;
}

void CCueFile::AddBinFile(const SuperString& argument) {
    std::string text = argument.utf8_cstr();
    std::string name;
    const size_t open = text.find('"');
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    // The name is the text between the first two double quotes; an unquoted argument leaves it
    // empty and the sheet is refused.
    if (close != std::string::npos) name = text.substr(open + 1, close - open - 1);
    // A drive-letter path such as C:\discs\a.bin keeps only its last part, a.bin.
    if (name.size() > 2 && name[1] == ':' && name[2] == '\\') name = name.substr(name.rfind('\\') + 1);
    i_name = FromUTF8(name);
    if (name.empty()) Refuse("a FILE line names no file");

    // Beside the sheet first; a full path only when it names a regular file.
    // Device nodes and pipes are never opened: reading them blocks or never ends.
    CFileRef beside(i_file);
    bool found = false;
    // Ascend(1) moves to the sheet's folder; the named child there must exist and be a regular
    // file.
    if (beside.Ascend(1) == 0 && beside.GetChild(i_name, &found) == 0 && found &&
        IsRegularFile(beside.refP()->path)) {
        i_binFiles.push_back(*beside.refP());
        return;
    }
    FSRef full;
    // Only then an absolute path is tried, and only if it is a regular file; an alias is resolved.
    if (name[0] == '/' && IsRegularFile(name) && FSPathMakeRef(name, &full) == 0 &&
        FSResolveAliasFile(&full) == 0) {
        i_binFiles.push_back(full);
        return;
    }
    Logf("### CUE sheet: no regular file \"%s\"\n", name.c_str());
    throw static_cast<int>(kFS_FileNotFound);
}

CCueFile::LineKind CCueFile::GetTrackListLine(const SuperString& lineText) {
    const std::string line = lineText.utf8_cstr();
    std::string timeText;
    bool totalLine = false;
    // There are three line forms. A "Song " line takes its third word as the duration, and a line
    // with a tab takes the text after its last tab. Any other line is the total, read after its
    // last ": ", or whole when that is absent.
    if (const size_t song = line.find("Song "); song != std::string::npos) {
        // The third blank-separated word after "Song ": number, title, duration.
        std::string rest = line.substr(song + 5);
        // Each pass skips blanks and takes one word: for "Song 3 Intro 2:45" the words are "3",
        // "Intro" and "2:45".
        for (int word = 0; word < 3; ++word) {
            const size_t begin = std::min(
                rest.size(), size_t(std::find_if_not(rest.begin(), rest.end(), IsBlank) - rest.begin()));
            rest.erase(0, begin);
            timeText = CutAtBlank(rest, &rest);
        }
    } else if (const size_t tab = line.rfind('\t'); tab != std::string::npos) {
        timeText = line.substr(tab + 1);
    } else {
        totalLine = true;
        const size_t colon = line.rfind(": ");
        timeText = colon == std::string::npos ? line : line.substr(colon + 2);
    }
    const CDHMSF time(timeText.c_str());
    if (time.i_negB) Refuse("a negative duration");
    const uint64_t frames = FramesOf(time);

    if (totalLine) {
        // The total includes the lead-in: a total of 40:02 gives a disc length of 40:00.
        if (frames < kTwoSeconds) Refuse("a total shorter than the lead-in");
        i_discLength = TimeOfFrames(frames - kTwoSeconds);
        i_listTotalSeenB = true;
        // The total line took one of the counted slots, so there is one track fewer, and extra
        // tracks are dropped; this line also ends parsing.
        if (i_listSlots > 0) --i_listSlots;
        if (i_tracks.size() > i_listSlots) i_tracks.resize(i_listSlots);
        return kLine_End;
    }
    // A running sum of the durations so far; each next track starts where the earlier ones end.
    const uint64_t total = FramesOf(i_listTotal) + frames;
    if (total > kMaxDiscFrames) Refuse("the tracks are too long");
    i_listTotal = TimeOfFrames(total);
    ++i_listLines;
    Cue_Index index;
    index.number = 1;
    // The first duration line also adds track 1 at position 0.
    if (i_listLines == 1) {
        if (i_listSlots == 0) return kLine_End;
        i_tracks.emplace_back(1, index);
    }
    // Each line adds the next track's start until the counted lines run out. For example, 3
    // duration lines with no total give starts 0, d1 and d1+d2, and the third line ends parsing.
    if (i_listLines >= i_listSlots) return kLine_End;
    index.position = i_listTotal;
    i_tracks.emplace_back(1, index);
    return kLine_Index;
}

void CCueFile::CheckAndComputeStarts() {
    // Each track needs an INDEX, because its first index is its start.
    for (const std::vector<Cue_Index>& track : i_tracks)
        if (track.empty()) Refuse("a TRACK without an INDEX");
    // More than one FILE means one file per track, and then each track needs a file.
    const bool oneFilePerTrack = !i_trackListB && i_binFiles.size() > 1;
    if (oneFilePerTrack && i_binFiles.size() < i_tracks.size()) Refuse("fewer FILE lines than tracks");

    const uint64_t discFrames = FramesOf(i_discLength);
    uint64_t previous = 0;
    for (size_t i = 0; i < i_tracks.size(); ++i) {
        CDHMSF& first = i_tracks[i][0].position;
        uint64_t start = FramesOf(first);
        // In that layout, a later track's index at 0 means that its file starts at zero. With the
        // previous start at 0 and a previous file of 2352*300 audio bytes, the track starts at
        // 300.
        if (oneFilePerTrack && i > 0 && start == 0) {
            // Each file starts at zero: the track starts where the previous file ends.
            unsigned long long bytes = 0;
            if (FSrGetEOF(i_binFiles[i - 1], &bytes) != 0) bytes = 0;
            const uint64_t sectors = bytes / GetBytesPerSector();
            if (sectors * GetBytesPerSector() != bytes)
                AssertAlert("sectorsL * bytesPerSectorL == fileSizeL", __FILE__, __LINE__, true);
            start = previous + sectors;
            first = TimeOfFrames(start);
        }
        // Starts must rise strictly and lie before the disc's end.
        if (i > 0 && start <= previous) Refuse("track starts out of order");
        if (start >= discFrames) Refuse("a track starts at or past the end of the disc");
        previous = start;
    }
}

// The position one past the last track is the disc length, so each track's end can be read as the
// next start.
CDHMSF CCueFile::operator[](size_t i) const {
    if (i >= i_tracks.size()) {
        SS_ASSERT(i == i_tracks.size());
        return i_discLength;
    }
    return i_tracks[i][0].position;
}

CDHMSF CCueFile::GetIndDuration(size_t i) const {
    // The next start minus this one; the last track ends at the disc length.
    return (*this)[i + 1] - (*this)[i];
}

// One entry per track: its start position in frames.
std::vector<int32_t> CCueFile::GetAs_DurationVec() const {
    std::vector<int32_t> starts;
    starts.reserve(i_tracks.size());
    for (size_t i = 0; i < i_tracks.size(); ++i) starts.push_back(int32_t(FramesOf((*this)[i])));
    return starts;
}

CFileRef CCueFile::BinFile(long n) const {
    // -1 asks for the .bin beside the sheet; with a single FILE every other n gets that file;
    // otherwise n indexes i_binFiles, and a bad n throws kFS_FileNotFound.
    if (n == -1) {
        CFileRef bin(i_file);
        if (!bin.GetNeighborFile(SuperString(".bin"), false) || !IsRegularFile(bin.refP()->path))
            throw static_cast<int>(kFS_FileNotFound);
        return bin;
    }
    if (i_binFiles.size() == 1) return CFileRef(i_binFiles[0]);
    if (n < 0 || size_t(n) >= i_binFiles.size()) throw static_cast<int>(kFS_FileNotFound);
    return CFileRef(i_binFiles[size_t(n)]);
}

long CCueFile::test_cue_count_lines(const FSRef& file, bool exact) {
    if (!IsRegularFile(file.path)) return 0;
    CFileRef ref(file);
    SuperString lastLine;
    long count = ref.count_lines(nullptr, &lastLine);
    // Unless exact, a last line with neither "Song " nor a tab is taken as a total line and is not
    // counted.
    if (!exact && count > 0) {
        const std::string last = lastLine.utf8_cstr();
        if (last.find("Song ") == std::string::npos && last.find('\t') == std::string::npos) --count;
    }
    return count;
}

void CCueFile::LogCueFile(bool toc) const {
    ScMutex lock(GetSprintfMutex());
    if (toc) Logf("\n-----------------\nCUE file Table Of Contents\n");
    for (size_t i = 0; i < i_tracks.size(); ++i) {
        if (!toc) Logf("Song %d\n", int(i + 1));
        const std::vector<Cue_Index>& indexes = i_tracks[i];
        for (size_t j = 0; j < indexes.size(); ++j) {
            const uint64_t at = FramesOf(indexes[j].position);
            // Each index runs to the next index, and the last one runs to the next track's start
            // or to the disc's end.
            const uint64_t end = FramesOf(j + 1 < indexes.size() ? indexes[j + 1].position : (*this)[i + 1]);
            // The TOC form adds the lead-in to each position; the other form shows raw positions.
            if (toc)
                Logf("%s\t%s\n", FramesToMSFText(at + kTwoSeconds).utf8_cstr(),
                     SpanText(at, end).utf8_cstr());
            else
                Logf("\tIndex %d, %s, %s\n", indexes[j].number, FramesToMSFText(at).utf8_cstr(),
                     SpanText(at, end).utf8_cstr());
        }
    }
    if (toc) {
        Logf("%s\n", FramesToMSFText(FramesOf(i_discLength) + kTwoSeconds).utf8_cstr());
        Logf("\nDiscID: not calculated\n-----------------");
    }
}

SuperString CCueFile::CreateTrackFileNameString(const SuperString& base, long n) {
    // Base "Disc" with n 3 gives "Disc Track 3.bin".
    return base + (" Track " + std::to_string(n) + ".bin").c_str();
}

// ---------------------------------------------------------------------------
// Writing

int CCueFile::Create(const FSRef& folder, const std::vector<FDB_Toc>& toc, FSRef* outSheet,
                     Create_BIN_Type type) {
    return CallMapped([&] { return WriteSheet(folder, toc, outSheet, type); });
}

int CCueFile::WriteSheet(const FSRef& folder, const std::vector<FDB_Toc>& toc, FSRef* outSheet,
                         Create_BIN_Type type) {
    CFileRef sheet(folder);
    if (const int err = sheet.GetChild(i_name, nullptr, kSheetFileType, kSheetCreator)) return err;
    i_file = sheet;
    if (outSheet) *outSheet = *i_file.refP();
    if (const int err = i_file.fopen("w")) return err;

    int status = 0;
    // The first failed or short write sets kFS_IOErr and every later line is skipped, while the
    // file is still closed.
    const auto write = [&](const SuperString& line) {
        const ustring& bytes = line.utf8();
        if (status == 0 && i_file.fwrite(bytes.data(), bytes.size()) != bytes.size()) status = kFS_IOErr;
    };

    const std::string base = StripExtension(i_name);
    // An export always writes one FILE per track; a burn does so only when Is_1050_Burn().
    const bool oneFilePerTrack = type == Create_BIN_EXPORT || (type == Create_BIN_BURN && Is_1050_Burn());
    if (oneFilePerTrack) {
        std::vector<SuperString> names = i_binNames;
        // Without given names, the files are named after the sheet: "Disc Track 1.bin", "Disc
        // Track 2.bin" and so on.
        if (names.empty()) {
            if (type != Create_BIN_BURN) AssertAlert("bin_type == Create_BIN_BURN", __FILE__, __LINE__, true);
            for (size_t n = 1; n <= toc.size(); ++n)
                names.push_back(CreateTrackFileNameString(FromUTF8(base), long(n)));
        } else if (names.size() < toc.size()) {
            SS_ASSERT(names.size() >= toc.size());
            status = kFS_Param;
        }
        for (size_t n = 1; n <= toc.size() && status == 0; ++n) {
            write(SuperString().ssprintf("FILE \"%s\" BINARY\n", names[n - 1].utf8_cstr()));
            // Each file holds one track starting at 00:00:00.
            write(SuperString().ssprintf("  TRACK %.2d %s\n    INDEX %.2d %.2d:%.2d:%.2d\n", int(n), "CDG", 1,
                                         0, 0, 0));
        }
    } else {
        write(SuperString().ssprintf("FILE \"%s.bin\" BINARY\n", base.c_str()));
        // A single image: each track's INDEX 01 is its table-of-contents start, with no lead-in.
        for (size_t n = 1; n <= toc.size(); ++n)
            write(SuperString().ssprintf("  TRACK %.2d %s\n    INDEX %.2d %.2u:%.2u:%.2u\n", int(n), "CDG", 1,
                                         toc[n - 1].minutes, toc[n - 1].seconds, toc[n - 1].frames));
    }
    const int closed = i_file.fclose();
    // A write error takes precedence over the close result.
    return status ? status : closed;
}

int CCueFile::Create(const FSRef& folder, const std::vector<CSpooler*>& spoolers,
                     std::vector<FDB_Toc>& tocOut, FSRef* outSheet, Create_BIN_Type type) {
    return CallMapped([&] {
        tocOut.assign(spoolers.size(), FDB_Toc());
        std::vector<uint64_t> sectors;
        // A muxer is measured by its subcode stream once its audio stream has finished, and a
        // CAS_File by itself. Any other stream returns kFS_FileNotFound.
        for (CSpooler* stream : spoolers) {
            CSpooler* measured = nullptr;
            if (auto* muxer = dynamic_cast<CAS_BIN_Muxer*>(stream)) {
                if (CSpooler* audio = muxer->GetAudio()) audio->WaitForWritingComplete();
                measured = muxer->GetSubCode();
            } else if (auto* file = dynamic_cast<CAS_File*>(stream)) {
                measured = file;
            }
            if (!measured) return int(kFS_FileNotFound);
            measured->WaitForWritingComplete();
            unsigned int records = 0;
            if (const int err = measured->GetFileSize(&records)) return err;
            // Sectors come from 24 subcode records each: 2400 records give 100 sectors.
            sectors.push_back(records / kSamplesPerCDSector_SubChan);
        }

        uint64_t total = 0;
        for (size_t k = 0; k < sectors.size(); ++k) {
            // The first pass holds starts counted from 0, for the sheet: lengths 100 and 200 give
            // 0 and 100.
            tocOut[k] = TocOfFrames(total);
            total += sectors[k];
        }
        if (const int err = Create(folder, tocOut, outSheet, type)) return err;

        // As a CD's table of contents: two seconds on, and the lead-out last.
        total = kTwoSeconds;
        // The second pass returns one more entry: lengths 100 and 200 give 150, 250 and 450, the
        // last one being the lead-out.
        tocOut.assign(1, TocOfFrames(total));
        for (uint64_t n : sectors) tocOut.push_back(TocOfFrames(total += n));
        return 0;
    });
}
