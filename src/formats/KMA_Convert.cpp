/*
 * Splits a KMA karaoke file into CD+G graphics and audio. A 256-byte header holds
 * underscore-padded texts and decimal size fields at fixed offsets; PayloadKind classifies the
 * bytes behind it as MP3, ZIP or WMA. KMA_GetInfo fills an FDB_Entry, putting a length count into
 * its year field; KMA_Convert cuts the bytes into the two streams. The file overload writes them
 * to a temporary file and its ".cdg" neighbour, while a zip payload is handed to Get_ZIP_Info,
 * which extracts it through a local CZipper in a temporary folder deleted on return.
 */
#include "formats/KMA_Convert.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "discs/FDB_Records.h"
#include "files/CFileRef.h"
#include "files/FileOperations.h"
#include "files/FileUtils.h"
#include "files/PathResolution.h"
#include "formats/CZipContainer.h"
#include "formats/CZipper.h"
#include "foundation/CDHMSF.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/RecoverableName.h"
#include "library/CSongDatabase.h"
#include "songs/CSong.h"
#include "threads/Alerts.h"
#include "threads/CThreads.h"

namespace {

constexpr size_t kHeaderSize = 256;
// Underscores stand for spaces in the header's texts, which end before 236.
constexpr size_t kUnderscoreEnd = 236;
constexpr size_t kAlbumAt = 0;
constexpr size_t kArtistAt = 28;
constexpr size_t kTitleAt = 92;
constexpr size_t kLengthAt = 156;
constexpr size_t kAudioSizeAt = 240;
constexpr size_t kGraphicsSizeAt = 248;
constexpr size_t kSizeDigits = 7;
// Where the audio of an MP3 payload begins unless a frame begins at 256.
constexpr size_t kMP3_LateAudioAt = 673;
constexpr size_t kMarkerSize = 8;
// The marker ends at the file's end less a whole number of these.
constexpr size_t kMarkerStep = 48;
constexpr size_t kMarkerMinEnd = 49;
constexpr size_t kCDG_BytesPerSector = 96;
constexpr size_t kWMA_Chunk = 31824;

// at is tested before the subtraction, so a position past the end (at 256 in a 100-byte file)
// answers false instead of wrapping.
bool BytesAt(const KMA_Bytes& bytes, size_t at, const char* want, size_t count) {
    return at <= bytes.size() && bytes.size() - at >= count &&
           std::memcmp(bytes.data() + at, want, count) == 0;
}

bool FrameAt(const KMA_Bytes& bytes, size_t at) {
    return BytesAt(bytes, at, "\xFF\xFB", 2);
}

// The MP3 tests come first, then "PK"; everything else, a file too short to test included, counts
// as WMA.
OSType PayloadKind(const KMA_Bytes& bytes) {
    if (FrameAt(bytes, kHeaderSize) || FrameAt(bytes, kMP3_LateAudioAt) ||
        BytesAt(bytes, kHeaderSize, "ID3", 3))
        return kKMA_MP3;
    if (BytesAt(bytes, kHeaderSize, "PK", 2)) return kKMA_ZIP;
    return kKMA_WMA;
}

// A header text up to its first NUL: a field that fills its room runs on
// into the next one, but never past the header or the loaded bytes.
std::string HeaderBytes(const KMA_Bytes& bytes, size_t at) {
    // A field with no NUL runs into the next: an artist filling 28 to 92 also returns the title's
    // bytes.
    const size_t end = std::min(bytes.size(), kHeaderSize);
    if (at >= end) return std::string();
    const auto begin = bytes.begin() + ptrdiff_t(at);
    return std::string(begin, std::find(begin, bytes.begin() + ptrdiff_t(end), 0));
}

SuperString NameField(const KMA_Bytes& bytes, size_t at) {
    SuperString text = FromUTF8(HeaderBytes(bytes, at));
    text.trim();
    text.MakeRecoverable(kCFRecover_All);
    return text;
}

// Decimal digits, NUL bytes skipped, up to the first other byte.
long long SizeField(const KMA_Bytes& bytes, size_t at) {
    // Seven places at most, so the value stays below 10,000,000; e.g. "12\0\0345" gives 12345 and
    // "12a" gives 12.
    long long value = 0;
    for (size_t i = at; i < at + kSizeDigits && i < bytes.size(); ++i) {
        if (bytes[i] == 0) continue;
        if (bytes[i] < '0' || bytes[i] > '9') break;
        value = value * 10 + (bytes[i] - '0');
    }
    return value;
}

// The length text "m:ss" as bytes of CD+G packets: 300 packets of 24 bytes
// a second. A negative length counts as none.
long long LengthTextBytes(const KMA_Bytes& bytes) {
    // A 180-second length gives (180 * 75 * 4) * 24 = 1,296,000 bytes, which is 13,500 sectors of
    // 96.
    const std::string text = HeaderBytes(bytes, kLengthAt) + ":00";
    const CDHMSF t(text.c_str());
    if (t.i_negB) return 0;
    const long long seconds = t.days * 86400LL + t.hours * 3600LL + t.minutes * 60LL + t.seconds;
    return ((seconds * 75 + t.frames) * 4 + t.records) * 24;
}

// The ranges of an MP3 payload, empty where they would run backwards.
struct MP3Ranges {
    size_t markerEnd = 0; // 0: no marker
    size_t audioBegin = 0;
    size_t audioEnd = 0;
    size_t graphicsBegin = 0;
    unsigned long duration = 0;
};

MP3Ranges FindMP3Ranges(const KMA_Bytes& bytes) {
    MP3Ranges r;
    const size_t size = bytes.size();
    // Candidate ends are size, size - 48, size - 96 and so on; n stays at least 49, so n - 8 never
    // wraps and n - 48 never goes below 1.
    for (size_t n = size; n >= kMarkerMinEnd; n -= kMarkerStep) {
        if (BytesAt(bytes, n - kMarkerSize, "FEEDFACE", kMarkerSize)) {
            r.markerEnd = n;
            break;
        }
    }
    if (r.markerEnd == 0) return r;
    // With the two-byte frame at 256 the audio starts there and the graphics 96 bytes after the
    // marker; otherwise the audio starts at 673 and the graphics at the marker's end.
    const bool frameFirst = FrameAt(bytes, kHeaderSize);
    r.audioBegin = frameFirst ? kHeaderSize : kMP3_LateAudioAt;
    r.audioEnd = std::max(r.audioBegin, r.markerEnd);
    r.graphicsBegin = std::min(size, frameFirst ? r.markerEnd + kCDG_BytesPerSector : r.markerEnd);
    // Every 96 bytes after graphicsBegin count one unit, e.g. 9600 bytes give 100.
    r.duration = static_cast<unsigned long>((size - r.graphicsBegin) / kCDG_BytesPerSector);
    return r;
}

// An empty or backward range appends nothing.
void Append(KMA_Bytes& out, const KMA_Bytes& bytes, size_t begin, size_t end) {
    if (begin < end) out.insert(out.end(), bytes.begin() + ptrdiff_t(begin), bytes.begin() + ptrdiff_t(end));
}

// Graphics and audio alternate from the header on, a chunk of each stream
// in turn, until both are whole or the file ends.
void SplitWMA(const KMA_Bytes& bytes, long long graphicsSize, long long audioSize, KMA_Bytes& graphics,
              KMA_Bytes& audio) {
    size_t at = kHeaderSize;
    long long graphicsDone = 0;
    long long audioDone = 0;
    // Each take is bounded by the chunk, by what its stream still lacks and by the bytes left; a
    // stream already whole takes 0.
    const auto take = [&](long long size, long long& done, KMA_Bytes& out) {
        const size_t n =
            size_t(std::min<long long>({(long long)kWMA_Chunk, size - done, (long long)(bytes.size() - at)}));
        Append(out, bytes, at, at + n);
        at += n;
        done += (long long)n;
    };
    // With 40000 graphics and 10000 audio bytes: 31824 graphics, 10000 audio, 8176 graphics, 0
    // audio, then both are whole.
    while (at < bytes.size() && (graphicsDone < graphicsSize || audioDone < audioSize)) {
        take(graphicsSize, graphicsDone, graphics);
        take(audioSize, audioDone, audio);
    }
}

UInt32 YearField(long long sectors) {
    // A negative count gives 0; a count above UINT32_MAX gives UINT32_MAX.
    return UInt32(std::clamp<long long>(sectors, 0, UINT32_MAX));
}

// Removes a temporary folder on every path out.
class ScDeleteFolder {
public:
    explicit ScDeleteFolder(const FSRef& folder) : i_folder(folder) {}
    ~ScDeleteFolder() {
        // A null folder is left alone.
        if (!i_folder.IsNull()) FSrDeleteFolder(i_folder, false, false);
    }
    ScDeleteFolder(const ScDeleteFolder&) = delete;
    ScDeleteFolder& operator=(const ScDeleteFolder&) = delete;

private:
    FSRef i_folder;
};

} // namespace

// Any failure to load answers 0 with the entry untouched.
OSType KMA_GetInfo(const FSRef& file, FDB_Entry* entry) {
    KMA_Bytes bytes;
    try {
        CFileRef(file).Load(&bytes);
    } catch (...) {
        return 0;
    }
    return KMA_GetInfo(bytes, entry);
}

OSType KMA_GetInfo(KMA_Bytes& bytes, FDB_Entry* entry) {
    FDB_Entry local;
    if (!entry) entry = &local;
    // The bytes are changed in place, so the underscores are spaces before any field is read and
    // stay spaces for the caller.
    for (size_t i = 0; i < std::min(bytes.size(), kUnderscoreEnd); ++i)
        if (bytes[i] == '_') bytes[i] = ' ';
    entry->title = NameField(bytes, kTitleAt);
    entry->artist = NameField(bytes, kArtistAt);
    entry->album = NameField(bytes, kAlbumAt);
    entry->actualDuration = FromUTF8(HeaderBytes(bytes, kLengthAt));

    const OSType kind = PayloadKind(bytes);
    if (kind == kKMA_ZIP) {
        try {
            // A zip that cannot be read leaves year as it was.
            entry->year = YearField((long long)Get_ZIP_Info(bytes, nullptr, nullptr));
        } catch (...) {
        }
    } else if (kind == kKMA_WMA) {
        entry->year = YearField(Get_WMA_Sizes(bytes, nullptr, nullptr));
    } else {
        entry->year = YearField((long long)FindMP3Ranges(bytes).duration);
    }
    return kind;
}

// Missing sizes are derived: graphics from the length text, audio as the rest of the file. The
// answer is the graphics size in 96-byte sectors, e.g. 96000 bytes give 1000.
long Get_WMA_Sizes(const KMA_Bytes& bytes, long* graphics, long* audio) {
    long long graphicsSize = SizeField(bytes, kGraphicsSizeAt);
    if (graphicsSize == 0) graphicsSize = LengthTextBytes(bytes);
    long long audioSize = SizeField(bytes, kAudioSizeAt);
    if (audioSize == 0) audioSize = std::max<long long>(0, (long long)bytes.size() - graphicsSize);
    if (graphics) *graphics = long(graphicsSize);
    if (audio) *audio = long(audioSize);
    return long(graphicsSize / (long long)kCDG_BytesPerSector);
}

// A zip payload fills neither output; an MP3 payload fills both only when a marker is found with
// at least 96 bytes after it.
OSType KMA_Convert(KMA_Bytes& bytes, KMA_Bytes& graphics, KMA_Bytes& audio, FDB_Entry* entry) {
    FDB_Entry local;
    if (!entry) entry = &local;
    const OSType kind = KMA_GetInfo(bytes, entry);
    if (kind == kKMA_WMA) {
        long graphicsSize = 0;
        long audioSize = 0;
        entry->year = YearField(Get_WMA_Sizes(bytes, &graphicsSize, &audioSize));
        SplitWMA(bytes, graphicsSize, audioSize, graphics, audio);
    } else if (kind == kKMA_MP3) {
        const MP3Ranges r = FindMP3Ranges(bytes);
        if (r.markerEnd != 0 && bytes.size() - r.markerEnd >= kCDG_BytesPerSector) {
            Append(graphics, bytes, r.graphicsBegin, bytes.size());
            Append(audio, bytes, r.audioBegin, r.audioEnd);
        }
    }
    return kind;
}

int KMA_Convert(const FSRef& file, FSRef* audio, FSRef* graphics) {
    try {
        KMA_Bytes bytes;
        CFileRef(file).Load(&bytes);
        FDB_Entry entry;
        entry.year = UInt32(-1);
        KMA_Bytes graphicsBytes;
        KMA_Bytes audioBytes;
        const OSType kind = KMA_Convert(bytes, graphicsBytes, audioBytes, &entry);
        // A zip writes no split bytes; its members are extracted straight to the files handed
        // back.
        if (kind == kKMA_ZIP) {
            Get_ZIP_Info(bytes, audio, graphics);
            return 0;
        }
        // An alert is shown and -1 answered when either stream came out empty.
        if (graphicsBytes.empty() || audioBytes.empty()) {
            MessageAlert(SSLocalize("This KMA file has no data?").c_str());
            return -1;
        }
        FSRef made;
        // The temporary file is named "kma" plus the payload kind and receives the audio.
        if (int err =
                FSrCreateTemp(FSCreateTemp_FILE, &made, SuperString("kma") + OSTypeToString(kind).utf8_cstr(),
                              kFS_OnAppropriateDisk))
            throw err;
        CFileRef audioFile(made);
        audioFile.Write(audioBytes);
        CFileRef graphicsFile(made);
        // The graphics go into the ".cdg" file beside the audio file.
        if (!graphicsFile.GetNeighborFile(".cdg", true)) throw int(kFS_FileNotFound);
        graphicsFile.Write(graphicsBytes);
        if (audio) *audio = made;
        if (graphics) *graphics = *graphicsFile.refP();
        return 0;
    } catch (...) {
        // A thrown status or other exception becomes the answer.
        return MapCurrentException();
    }
}

unsigned long Get_ZIP_Info(const KMA_Bytes& bytes, FSRef* audio, FSRef* graphics) {
    FSRef zipFile;
    if (int err = FSrCreateTemp(FSCreateTemp_FILE, &zipFile, SuperString("kma.zip"), kFS_OnAppropriateDisk))
        throw err;
    FSRef folder;
    FSrGetParentFolder(zipFile, &folder);
    // The folder holding the temporary zip is removed on every way out, throws included.
    ScDeleteFolder deleteFolder(folder);
    // The payload is written from behind the header: the caller's bytes stay
    // whole for whoever reads them next.
    CFileRef zipRef(zipFile);
    const size_t header = std::min(bytes.size(), kHeaderSize);
    zipRef.Write(bytes.data() + header, bytes.size() - header);

    CSongDatabase* db = CSongDatabase::Get();
    // With no database the song is built without one; either way it is disposed through Dispose
    // when the function ends.
    CSong* song = db ? new CSong(db, static_cast<unsigned long>(-1), kBoolValue_False) : new CSong();
    const std::unique_ptr<CSong, void (*)(CSong*)> disposeSong(song, [](CSong* s) { s->Dispose(); });
    // A song that never joins the library marks it dirty for nothing.
    song->SetAddingToLib(true);
    song->SetCFile(SDB_SongFile_ZIP, zipRef, true, false);
    // The application's zipper does no more than a local one that leaves
    // the temporary folder alone.
    CZipper zipper(false);
    SuperString name("kma.zip");
    const std::unique_ptr<CZipContainer> container(zipper.OpenZip(song, &zipFile, &name));
    // Files are extracted only when both outputs are given; with either one missing, only the
    // duration is read and answered.
    if (audio && graphics) {
        if (short err = container->ExtractFiles()) throw int(err);
        if (int err = song->GetFileRef(SDB_SongFile_AUDIO, audio, false, true)) throw err;
        if (int err = song->GetFileRef(SDB_SongFile_VIDEO, graphics, false, true)) throw err;
        // The extracted files outlive the container.
        container->SetSong(nullptr);
        return 0;
    }
    container->ExtractSongDuration();
    return container->GetDuration();
}
