// KMA containers: the header's texts, the three payloads and their ranges,
// the split into temporary files, and files that would make a careless
// reader run off its bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "discs/FDB_Records.h"
#include "files/FileTestHome.h"
#include "files/FileTestTools.h"
#include "formats/KMA_Convert.h"
#include "formats/ZipTestTools.h"
#include "songs/SongTestLibrary.h"
#include "support/FileEnvironment.h"
#include "threads/WorkerTestEnv.h"

namespace fs = std::filesystem;

namespace {

// The pointer is kept only for the macro call made at static initialization; nothing here reads
// it.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The two digit texts are seven characters long, the same as their rooms at 240 and 248.
struct HeaderFields {
    std::string album = "Album";
    std::string artist = "Artist";
    std::string title = "Title";
    std::string length = "3:45";
    std::string audioDigits = "0000000";
    std::string graphicsDigits = "0000000";
};

// The 256-byte header; a text that fills its room gets no NUL.
KMA_Bytes Header(const HeaderFields& f = {}) {
    // The fields lie at album 0–27, artist 28–91, title 92–155, length 156–239, audio digits
    // 240–246 and graphics digits 248–254. Bytes 247 and 255 are never written and stay 0.
    KMA_Bytes bytes(256, 0);
    const auto put = [&](size_t at, size_t room, const std::string& text) {
        // No terminator is copied: a shorter text ends at the vector's zero fill, and a longer one
        // is cut to its room.
        std::memcpy(bytes.data() + at, text.data(), std::min(room, text.size()));
    };
    put(0, 28, f.album);
    put(28, 64, f.artist);
    put(92, 64, f.title);
    put(156, 84, f.length);
    put(240, 7, f.audioDigits);
    put(248, 7, f.graphicsDigits);
    return bytes;
}

void Add(KMA_Bytes& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

// Half-open range [begin, end), used to build the payload each case expects.
KMA_Bytes Slice(const KMA_Bytes& bytes, size_t begin, size_t end) {
    return KMA_Bytes(bytes.begin() + ptrdiff_t(begin), bytes.begin() + ptrdiff_t(end));
}

std::string Str(const SuperString& s) {
    return s.utf8_cstr();
}

// The split in memory, of a copy of the bytes.
struct Split {
    OSType kind = 0;
    KMA_Bytes graphics;
    KMA_Bytes audio;
    FDB_Entry entry;
};
// Takes the bytes by value because the header texts are rewritten in the buffer itself (see
// bytes[94] below), and each case's original bytes must stay intact for Slice.
Split Convert(KMA_Bytes bytes) {
    Split s;
    s.kind = KMA_Convert(bytes, s.graphics, s.audio, &s.entry);
    return s;
}

// A zipped payload is unpacked into the temporary folder: a home of the test's own.
class KMA : public FileTestHome {};

TEST_F(KMA, HeaderTextsTurnUnderscoresIntoSpacesAndAFullFieldRunsOn) {
    HeaderFields f;
    f.title = "My_Song";
    f.artist = std::string(64, 'A');
    f.album = "An/Album ";
    KMA_Bytes bytes = Header(f);
    Add(bytes, "\xFF\xFB");
    FDB_Entry entry;
    // The two bytes right after the header are what gets this file treated as MP3.
    EXPECT_EQ(KMA_GetInfo(bytes, &entry), kKMA_MP3);
    EXPECT_EQ(Str(entry.title), "My Song");
    // The artist fills all 64 bytes with no NUL, so reading runs on into the title at 92, which
    // already reads "My Song".
    EXPECT_EQ(Str(entry.artist), std::string(64, 'A') + "My Song");
    // Trimmed, and made a safe file name.
    EXPECT_EQ(Str(entry.album), "An\u00A7Album");
    EXPECT_EQ(Str(entry.actualDuration), "3:45");
    // Byte 94 is the underscore of "My_Song" (written at 92), so the space there shows KMA_GetInfo
    // changed the caller's bytes.
    EXPECT_EQ(bytes[94], ' ');
}

TEST_F(KMA, MP3PayloadsSplitAtTheMarker) {
    const std::string marker = "FEEDFACE";
    // A frame at 256: the audio ends with the marker, 96 bytes follow it
    // before the graphics.
    KMA_Bytes early = Header();
    // 2 + 100 + 8 = 110 bytes, so earlyEnd is 366. The 96 'p' bytes are skipped, and the 288
    // graphics bytes start at 462.
    Add(early, "\xFF\xFB" + std::string(100, 'a') + marker);
    const size_t earlyEnd = early.size();
    Add(early, std::string(96, 'p') + std::string(288, 'g'));
    // An ID3 tag at 256: the audio begins at 673, the graphics at the marker.
    KMA_Bytes late = Header();
    // 256 + 3 + 414 = 673, where the audio starts; 50 + 8 more bytes put lateEnd at 731, and here
    // the graphics start right at the marker's end.
    Add(late, "ID3" + std::string(673 - 259, 't') + std::string(50, 'a') + marker);
    const size_t lateEnd = late.size();
    Add(late, std::string(192, 'g'));

    struct Case {
        const char* label;
        KMA_Bytes bytes;
        size_t audioBegin, audioEnd, graphicsBegin;
        UInt32 sectors;
    } const cases[] = {
        {"frame at 256", early, 256, earlyEnd, earlyEnd + 96, 3},
        {"ID3", late, 673, lateEnd, lateEnd, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Split split = Convert(c.bytes);
        EXPECT_EQ(split.kind, kKMA_MP3);
        // The sector count is reported in the entry's year field.
        EXPECT_EQ(split.entry.year, c.sectors);
        EXPECT_EQ(split.audio, Slice(c.bytes, c.audioBegin, c.audioEnd));
        EXPECT_EQ(split.graphics, Slice(c.bytes, c.graphicsBegin, c.bytes.size()));
    }
}

// All zero digits with a length of 3:45 means 225 seconds, giving 225 × 7200 = 1620000 graphics
// bytes and 1620000 / 96 = 16875 sectors. Given digits are used as they are, and 9600 / 96 = 100.
// Splitting "12\0" "3x56" stops \0 from swallowing the next digit as an octal escape, which leaves
// seven bytes reading 123 and 96.
TEST_F(KMA, WMASizesComeFromTheDigitsOrTheLength) {
    struct Case {
        const char* audioDigits;
        const char* graphicsDigits;
        const char* length;
        long graphics;
        long audio;
        long sectors;
    } const cases[] = {
        {"0000000", "0000000", "3:45", 1620000, 0, 16875},
        {"0000500", "0009600", "3:45", 9600, 500, 100},
        // NULs are skipped, and the first other byte ends the number.
        {"12\0"
         "3x56",
         "00\0"
         "96\0\0",
         "", 96, 123, 1},
        // A negative length is no length.
        {"0000001", "0000000", "-1:00", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        HeaderFields f;
        // Copying exactly seven bytes keeps the embedded NULs, where the plain const char*
        // constructor would stop at the first one.
        f.audioDigits = std::string(c.audioDigits, 7);
        f.graphicsDigits = std::string(c.graphicsDigits, 7);
        f.length = c.length;
        KMA_Bytes bytes = Header(f);
        // The -1 starting values make sure a skipped write fails the check.
        long graphics = -1;
        long audio = -1;
        const long sectors = Get_WMA_Sizes(bytes, &graphics, &audio);
        // With only the 256-byte header present, the first case expects max(0, 256 - 1620000) = 0
        // audio bytes.
        EXPECT_EQ(graphics, c.graphics);
        // Audio digits of 0: what the file holds beside the graphics, never less than nothing.
        EXPECT_EQ(audio, c.audio == 0 ? std::max(0L, long(bytes.size()) - c.graphics) : c.audio);
        EXPECT_EQ(sectors, c.sectors);
    }
}

TEST_F(KMA, WMAPayloadsAlternateInChunksUntilTheFileEnds) {
    // The payload alternates graphics and audio chunks of this size. After the first two chunks,
    // 40000 - 31824 = 8176 bytes of each remain, and they come in the same order.
    constexpr size_t kChunk = 31824;
    HeaderFields f;
    f.graphicsDigits = "0040000";
    f.audioDigits = "0040000";
    KMA_Bytes bytes = Header(f);
    Add(bytes, std::string(kChunk, 'g') + std::string(kChunk, 'a') + std::string(40000 - kChunk, 'g') +
                   std::string(40000 - kChunk, 'a'));
    Split split = Convert(bytes);
    EXPECT_EQ(split.kind, kKMA_WMA);
    EXPECT_EQ(split.graphics, KMA_Bytes(40000, 'g'));
    EXPECT_EQ(split.audio, KMA_Bytes(40000, 'a'));
    // 40000 / 96 is integer division, giving 416.
    EXPECT_EQ(split.entry.year, 40000u / 96);

    // Audio digits of 0 take the rest of the file, and the walk ends with it.
    f.audioDigits = "0000000";
    f.graphicsDigits = "0000096";
    bytes = Header(f);
    // Here there are 96 graphics bytes, and the 10 audio bytes are taken by size from what
    // remains.
    Add(bytes, std::string(96, 'g') + std::string(10, 'a'));
    split = Convert(bytes);
    EXPECT_EQ(split.graphics, KMA_Bytes(96, 'g'));
    EXPECT_EQ(split.audio, KMA_Bytes(10, 'a'));
}

// Each case must give outputs no larger than its input, and non-negative sizes from Get_WMA_Sizes;
// afterwards the late-marker case gets exact checks.
TEST_F(KMA, FilesThatWouldRunAReaderOffItsBytesGiveEmptyRangesAndNoNegativeDuration) {
    KMA_Bytes noNuls(700, 'A');
    KMA_Bytes lateMarker = Header();
    // 256 + 3 + 233 + 8 = 500, so the marker ends before 673, where ID3 audio would begin.
    Add(lateMarker, "ID3" + std::string(500 - 259 - 8, 't') + "FEEDFACE");
    Add(lateMarker, std::string(240, 'g')); // the marker ends at 500, before 673
    KMA_Bytes markerAtEnd = Header();
    // 2 + 38 + 8 = 48 bytes up to the marker's end, followed by only 48 bytes, fewer than the 96
    // the MP3 split skips after the marker.
    Add(markerAtEnd, "\xFF\xFB" + std::string(38, 'a') + "FEEDFACE" + std::string(48, 'g'));
    // Empty texts, and a length with far more digits than any integer holds.
    KMA_Bytes hugeLength = Header({"", "", "", "99999999999999999999:59", "0000000", "0000000"});
    struct Case {
        const char* label;
        KMA_Bytes bytes;
    } const cases[] = {
        {"empty", {}},
        {"one byte", {'_'}},
        {"short header", KMA_Bytes(100, '_')},
        {"header only", Header()},
        {"no NULs", noNuls},
        {"marker before 673", lateMarker},
        {"graphics past the end", markerAtEnd},
        {"huge length", hugeLength},
        {"zip signature only",
         [] {
             KMA_Bytes b = Header();
             Add(b, "PK");
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Split split = Convert(c.bytes);
        // Outputs that together exceed the input would mean bytes were read from outside it.
        EXPECT_LE(split.graphics.size() + split.audio.size(), c.bytes.size());
        long g = -1;
        long a = -1;
        EXPECT_GE(Get_WMA_Sizes(c.bytes, &g, &a), 0);
        EXPECT_GE(g, 0);
        EXPECT_GE(a, 0);
    }
    // The late marker: graphics from the marker, but no audio at all.
    const Split split = Convert(lateMarker);
    EXPECT_TRUE(split.audio.empty());
    EXPECT_EQ(split.graphics.size(), 240u);
    // 240 / 96 rounds down to 2 sectors.
    EXPECT_EQ(split.entry.year, 2u);
}

class KMAFiles : public SongTestHome {
protected:
    // Writes the bytes under the fixture's root folder and returns the path, ready for RefOf.
    std::string Write(const std::string& name, const KMA_Bytes& bytes) {
        const std::string path = i_root + "/" + name;
        MakeFile(path, std::string(bytes.begin(), bytes.end()));
        return path;
    }
};

// The same layout as the frame-at-256 case: audio runs through the marker, the 96 'p' bytes are
// dropped, and the 288 'g' bytes become the graphics.
TEST_F(KMAFiles, ConversionWritesTheTwoPartsBesideEachOther) {
    KMA_Bytes bytes = Header();
    Add(bytes,
        "\xFF\xFB" + std::string(100, 'a') + "FEEDFACE" + std::string(96, 'p') + std::string(288, 'g'));
    FSRef audio;
    FSRef graphics;
    ASSERT_EQ(KMA_Convert(RefOf(Write("Song.kma", bytes)), &audio, &graphics), 0);
    EXPECT_EQ(fs::path(audio.path).filename(), "kma.mp3");
    EXPECT_EQ(fs::path(graphics.path).filename(), "kma.cdg");
    EXPECT_EQ(fs::path(audio.path).parent_path(), fs::path(graphics.path).parent_path());
    EXPECT_EQ(ReadAll(audio.path), "\xFF\xFB" + std::string(100, 'a') + "FEEDFACE");
    EXPECT_EQ(ReadAll(graphics.path), std::string(288, 'g'));
}

TEST_F(KMAFiles, AMarkerOutOfStepHasNoDataAndIsReportedOnce) {
    // The recorder must exist before the conversion so that the alert it shows is captured.
    RecordingPresenter alerts;
    KMA_Bytes bytes = Header();
    // The marker ends 50 bytes before the end: no multiple of 48.
    Add(bytes, "\xFF\xFB" + std::string(100, 'a') + "FEEDFACE" + std::string(50, 'g'));
    const std::string path = Write("Odd.kma", bytes);
    FDB_Entry entry;
    EXPECT_EQ(KMA_GetInfo(RefOf(path), &entry), kKMA_MP3);
    // Kind detection still succeeds, but the sector count is 0.
    EXPECT_EQ(entry.year, 0u);
    FSRef audio;
    FSRef graphics;
    EXPECT_EQ(KMA_Convert(RefOf(path), &audio, &graphics), -1);
    EXPECT_EQ(alerts.Shown(), std::vector<std::string>{"This KMA file has no data?"});
    EXPECT_TRUE(audio.IsNull());
}

TEST_F(KMAFiles, AZipPayloadSplitsIntoItsMembers) {
    const std::string zip = i_root + "/payload.zip";
    // 960 graphics bytes give the 10 sectors expected below.
    MakeZip(zip, {{"Song/a.mp3", "music"}, {"Song/a.cdg", std::string(960, 'g')}});
    KMA_Bytes bytes = Header();
    const std::string zipBytes = ReadAll(zip);
    Add(bytes, zipBytes);
    const std::string path = Write("Zipped.kma", bytes);

    FDB_Entry entry;
    EXPECT_EQ(KMA_GetInfo(RefOf(path), &entry), kKMA_ZIP);
    EXPECT_EQ(entry.year, 10u);
    FSRef audio;
    FSRef graphics;
    ASSERT_EQ(KMA_Convert(RefOf(path), &audio, &graphics), 0);
    EXPECT_EQ(ReadAll(audio.path), "music");
    EXPECT_EQ(ReadAll(graphics.path), std::string(960, 'g'));
    // The payload's own folder is gone; the members' folder stays.
    EXPECT_EQ(fs::path(audio.path).filename(), "a.mp3");
    // The payload's temporary zip is removed by the deletion queue's worker, so the queue must be
    // drained before searching.
    ASSERT_TRUE(DeletionsDone());
    FSRef temp;
    ASSERT_EQ(FSProgramTempFolder(kFS_OnAppropriateDisk, &temp), 0);
    size_t zips = 0;
    // The search covers the whole temporary folder recursively, so a leftover kma.zip at any depth
    // is counted.
    for (const auto& e : fs::recursive_directory_iterator(temp.path))
        if (e.path().filename() == "kma.zip") ++zips;
    EXPECT_EQ(zips, 0u);
}

} // namespace
