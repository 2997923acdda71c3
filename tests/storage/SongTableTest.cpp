// The binary song table: tables written by Python's struct module (an
// outside writer of the layout) read into library songs, damaged tables
// ending cleanly, and the records a save writes read back.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "files/FileTestHome.h"
#include "library/LibraryTestSupport.h"
#include "platform/cf/CFDate.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CDataTraits.h"
#include "songs/CSongMeta.h"
#include "songs/CUpdateItems.h"
#include "storage/SDB_SongTable.h"
#include "support/FileEnvironment.h"
#include "support/TestHelpers.h"

namespace {

// Checks the binary song table against tables that Python's struct module writes, and the records
// a save writes against the layout those tables use. WriteTable joins kPrelude with a case's
// Python code, runs it with python3 and leaves the file at the fixture's table path. SongTable
// builds the preferences, database and library folder that Load reads the table into; Songs then
// turns every loaded song into one string for comparison. SongTableSave writes tables through the
// database's own header and record writers, then checks the bytes or loads them back. Each case
// that loads again first disposes the songs already in the database.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Packs four characters big-endian into one code, so "ABCD" becomes 0x41424344; the array
// reference accepts only a literal of four characters plus its NUL.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) | UInt32(UInt8(k[3]));
}

// Helpers every case's Python code may use: header() and rec() build a
// table of version 1.6 to 1.10 as saves lay it out (the two location starts
// little-endian), rec64() a record of version 1.5 and older.
const char* const kPrelude = R"PY(
import struct, sys
def header(major=1, minor=10, count=0, flags=0, big=True):
    return struct.pack(('>' if big else '<') + 'HHHBBI12x', 1, major, minor, 0, flags, count)
def rec(id, title=b'', artist=b'', album=b'', genre=b'', comment=b'', locs=(b'', b'', b'', b'', b''),
        big=True, duration=0, track=0, sung=0, date=0, size=0, rating=0, vocal=0, pitch=0, tempo=0,
        year=0, flags=0, gchn=0, ftype=0, start=0, added=0, offsets=None, block=None, length=None):
    e = '>' if big else '<'
    data = b''
    offs = []
    for t in (title, artist, album, genre, comment):
        data += t + b'\0'; offs.append(len(data))
    for l in locs:
        data += l + b'\0'; offs.append(len(data))
    data += b'\0'; offs.append(len(data))
    data += b'\0'; offs.append(len(data))
    if offsets is not None: offs = offsets
    if block is not None: data = block
    if length is not None: offs[11] = length
    h = struct.pack(e + 'IIIiqIBBbBHHHHII', id, duration, track, sung, date, size, rating, vocal,
                    pitch, tempo, year, flags, gchn, 0, ftype, start)
    h += struct.pack('<I', added)
    h += struct.pack(e + '7I', *offs[0:7])
    h += struct.pack('<2I', offs[7], offs[8])
    h += struct.pack(e + '3I', offs[9], offs[10], offs[11])
    return h + data
def rec64(id, title=b'', artist=b'', album=b'', paths=(b'', b'', b''), big=True, track=0, sung=0):
    e = '>' if big else '<'
    data = title + b'\0'
    offs = [len(data)]
    data += artist + b'\0'; offs.append(len(data))
    data += album + b'\0'; offs.append(len(data))
    for p in paths[:2]:
        data += p + b'\0'; offs.append(len(data))
    data += paths[2] + b'\0'
    offs.append(len(data))
    # The offsets are where each entry starts; the last is the length.
    starts = [offs[0], offs[1], offs[2], offs[3], offs[4], offs[5]]
    h = struct.pack(e + 'IIIiqI4x8x', id, 0, track, sung, 0, 0)
    h += struct.pack(e + '6I', *starts)
    return h + data
)PY";

// Runs the case's Python code, which sets data (the whole file) and may set
// keep (the length the file must have afterwards); keep is printed.
std::string WriteTable(const std::string& code, const std::string& path) {
    // keep is set to None before the case's code, so a case that never sets it prints -1. The
    // script writes data to sys.argv[1] and prints with end='' so the output has no newline and
    // can be compared directly with std::to_string.
    const std::string script = std::string(kPrelude) + "keep = None\n" + code +
                               "\nopen(sys.argv[1], 'wb').write(data)\nprint(keep if keep is not None else -1, end='')\n";
    // An empty result means python3 is not on the search path; the case then fails and "-1" skips
    // the caller's size check.
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3 is not installed (scripts/install-deps.sh installs it)";
        return "-1";
    }
    QProcess process;
    // With -c the script is the program text, so the table path that follows becomes sys.argv[1].
    process.start(python, {"-c", QString::fromStdString(script), QString::fromStdString(path)});
    // A timeout is a non-fatal failure; whatever the process printed is still read and returned.
    EXPECT_TRUE(process.waitForFinished(60000));
    // Python's error output is attached so a failing script shows its traceback.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

class SongTable : public FileTestHome {
protected:
    // The preferences point the library root at Music under the test home before the database is
    // made. GetLibraryFolder must return 0, and the table then lives in that folder as Songs.vtd.
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        CMetaManager::PreAllocate();
        i_prefs = std::make_unique<CPreferences>();
        i_prefs->i_libraryRootPath = FromUTF8(i_root + "/Music").utf8();
        i_db = std::make_unique<CSongDatabase>();
        FSRef folder;
        ASSERT_EQ(i_db->GetLibraryFolder(&folder), 0);
        i_db->i_libraryFolder = folder;
        i_table = folder.path + "/Songs.vtd";
    }
    // Teardown runs in the reverse order of SetUp: songs go before the database that holds them,
    // and the database before the preferences.
    void TearDown() override {
        DisposeSongs(*i_db);
        i_db.reset();
        i_prefs.reset();
        FileTestHome::TearDown();
    }

    // Returns LoadDataFile's status, which is 0 when the table loads.
    int Load() { return i_db->LoadDataFile(*CFileRef(FromUTF8(i_table)).refP()); }

    // Gives an empty string when the song has no file for the role, which Songs takes as "no
    // file"; the bytes of the path are copied unchanged.
    static std::string Path(CSong* song, SDB_SongFileType role) {
        ustring path;
        if (!song->GetFilePath_Full(role, &path)) return "";
        return std::string(path.begin(), path.end());
    }
    // Every song by ID: its texts, the numbers it holds and its files.
    std::string Songs() {
        // Each song becomes "id name|artist|album", then " key=value" for every listed key it
        // holds, then " role=path" for each file, closed by ";". An empty library gives "".
        std::vector<unsigned long> ids;
        i_db->GetAllSongsVec(ids);
        std::ostringstream out;
        for (unsigned long id : ids) {
            CSong* song = i_db->GetSong_NoIdle(id);
            CSongMeta* meta = song->GetMeta();
            out << id << " " << meta->GetAsString(Key("name")).utf8_cstr() << "|"
                << meta->GetAsString(Key("arts")).utf8_cstr() << "|" << meta->GetAsString(Key("albm")).utf8_cstr();
            for (const char* key : {"genr", "cmmt", "trak", "cryr", "drtn", "tsng", "rtng", "PICH", "TMPO", "vChn",
                                    "SIZE", "gChn", "Frmt", "strt", "Msng", "nCDG"}) {
                // Key packs the same bytes, but it needs a literal array; the loop variable here
                // is a plain pointer.
                const UInt32 k = (UInt32(UInt8(key[0])) << 24) | (UInt32(UInt8(key[1])) << 16) |
                                 (UInt32(UInt8(key[2])) << 8) | UInt32(UInt8(key[3]));
                // Only values the metadata holds are printed, so a value dropped by the loader
                // shows as missing, not as zero.
                if (!meta->ContainsKey(k)) continue;
                out << " " << key << "=" << meta->GetAsString(k).utf8_cstr();
            }
            // The order of this table fixes the order of the files in the output.
            const struct {
                SDB_SongFileType role;
                const char* name;
            } roles[] = {{SDB_SongFile_VIDEO, "cdg"},
                         {SDB_SongFile_AUDIO, "audio"},
                         {SDB_SongFile_ZIP, "zip"},
                         {SDB_SongFile_PROJECT, "project"},
                         {SDB_SongFile_LAUNCH, "launch"}};
            for (const auto& role : roles)
                if (std::string path = Path(song, role.role); !path.empty()) out << " " << role.name << "=" << path;
            out << ";";
        }
        return out.str();
    }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<CSongDatabase> i_db;
    std::string i_table;
};

TEST_F(SongTable, TablesWrittenByPythonLoad) {
    // code sets data and maybe keep; songs is Songs() expected after the load. In "odd numbers"
    // the loader is expected to turn sung -5 into tsng=1, drop rating 255, and cap track
    // 0xFFFFFFFF at 65535.
    const struct {
        const char* name;
        const char* code;
        const char* songs;
    } cases[] = {
        {"1.10 big-endian",
         "data = header(count=1) + rec(7, b'Title', b'Artist', b'Album', b'Pop', b'note', "
         "locs=(b'/x/a.cdg', b'/x/a.mp3', b'', b'', b''), duration=1234, track=3, sung=2, rating=4, "
         "pitch=-2, tempo=90, year=1999)",
         "7 Title|Artist|Album genr=Pop cmmt=note trak=3 cryr=1999 drtn=0:16 tsng=2 rtng=4 PICH=-2 TMPO=0.90 "
         "cdg=/x/a.cdg audio=/x/a.mp3;"},
        {"1.10 little-endian, the same songs",
         "data = header(count=1, big=False) + rec(7, b'Title', b'Artist', b'Album', b'Pop', b'note', "
         "locs=(b'/x/a.cdg', b'/x/a.mp3', b'', b'', b''), duration=1234, track=3, sung=2, rating=4, "
         "pitch=-2, tempo=90, year=1999, big=False)",
         "7 Title|Artist|Album genr=Pop cmmt=note trak=3 cryr=1999 drtn=0:16 tsng=2 rtng=4 PICH=-2 TMPO=0.90 "
         "cdg=/x/a.cdg audio=/x/a.mp3;"},
        {"1.5 reads three paths",
         "data = header(minor=5) + rec64(3, b'Song', b'Band', b'Disc', (b'/m/s.cdg', b'/m/s.mp3', b'/m/s.zip'), "
         "track=2)",
         "3 Song|Band|Disc trak=2 cdg=/m/s.cdg audio=/m/s.mp3 zip=/m/s.zip;"},
        {"1.6 texts are Mac Roman",
         "data = header(minor=6) + rec(4, b'Caf\\x8e', b'S\\x9fr', b'\\xa5', b'G\\xc3\\xa9nre')",
         "4 Café|Sür|• genr=Génre;"},
        {"1.7 texts are UTF-8",
         "data = header(minor=7) + rec(4, 'Café'.encode())", "4 Café||;"},
        {"odd numbers",
         "data = header() + rec(9, b'N', sung=-5, rating=255, tempo=80, track=0xFFFFFFFF)",
         "9 N|| trak=65535 tsng=1 TMPO=0.80;"},
        {"file type 16 is counted, not loaded; 15 and codes load",
         "data = header() + rec(1, b'a', ftype=16) + rec(2, b'b', ftype=15) + "
         "rec(3, b'c', ftype=int.from_bytes(b'.mp3', 'big'))",
         "2 b|| Frmt=f;3 c|| Frmt=.mp3;"},
        {"ID 0 ends the table and cuts the file",
         "good = header() + b''.join(rec(i, b'S%d' % i) for i in range(1, 6))\n"
         "data = good + rec(0, b'zero') + rec(6, b'after')\nkeep = len(good)",
         "1 S1||;2 S2||;3 S3||;4 S4||;5 S5||;"},
        {"a header cut short ends the table",
         "good = header() + rec(1, b'a')\ndata = good + rec(2, b'b')[:50]\nkeep = len(good)", "1 a||;"},
        {"a block cut short ends the table, the file stays",
         "data = header() + rec(1, b'a') + rec(2, b'b')[:-3]\nkeep = len(data)", "1 a||;"},
        {"block length 0", "data = header() + rec(1, b'a') + rec(2, b'b', length=0)\nkeep = len(data)", "1 a||;"},
        {"block length 2 GiB",
         "data = header() + rec(1, b'a') + rec(2, b'b', length=0x80000000)\nkeep = len(data)", "1 a||;"},
        {"offsets out of order",
         "data = header() + rec(1, b'a') + rec(2, b'b', offsets=[2,3,4,3,6,7,8,9,10,11,12,13])\nkeep = len(data)",
         "1 a||;"},
        {"an offset past the block",
         "data = header() + rec(1, b'a') + rec(2, b'b', offsets=[2,3,4,5,6,7,8,9,10,30,31,13])\nkeep = len(data)",
         "1 a||;"},
        {"a title without its NUL",
         "data = header() + rec(1, b'a') + rec(2, b'b', block=b'bbbb\\0\\0\\0\\0\\0\\0\\0\\0\\0', "
         "offsets=[2,3,4,5,6,7,8,9,10,11,12,13])\nkeep = len(data)",
         "1 a||;"},
        {"a path without its NUL",
         "data = header() + rec(1, b'a') + rec(2, b'b', locs=(b'/p', b'', b'', b'', b''), "
         "block=b'b\\0\\0\\0\\0\\0/pp\\0\\0\\0\\0\\0\\0', offsets=[2,3,4,5,6,8,9,10,11,12,13,14])\nkeep = len(data)",
         "1 a||;"},
    };
    // Each case loads into the same database, so the songs of the previous case are disposed
    // first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisposeSongs(*i_db);
        const std::string keep = WriteTable(c.code, i_table);
        EXPECT_EQ(Load(), 0);
        EXPECT_EQ(Songs(), c.songs);
        // "-1" means the case makes no claim on the file's length. Otherwise the file must end at
        // keep: a cut at ID 0 shortens it to the good records, while a damaged record leaves it as
        // written.
        if (keep != "-1") {
            EXPECT_EQ(std::to_string(std::filesystem::file_size(i_table)), keep);
        }
    }
}

TEST_F(SongTable, ANewerTableStopsTheProgram) {
    // ScTestUi installs the recording UI for this scope, so fatal messages land in ui.i_fatal.
    RecordingUi ui;
    ScTestUi installed(&ui);
    // One table has a newer minor version and one a newer major version; each must fail to load.
    for (const char* code : {"data = header(minor=11) + rec(1, b'a')", "data = header(major=2, minor=0) + rec(1, b'a')"}) {
        // Cleared on each pass, so the size check counts only this load's fatal message.
        ui.i_fatal.clear();
        WriteTable(code, i_table);
        EXPECT_NE(Load(), 0);
        ASSERT_EQ(ui.i_fatal.size(), 1u);
        EXPECT_NE(ui.i_fatal[0].find("data loss bug"), std::string::npos);
        EXPECT_EQ(Songs(), "");
    }
}

// A record under an ID an earlier record holds: the first song stays, the
// second is said and freed (it leaked, unsaid, under AddressSanitizer).
TEST_F(SongTable, ASongIDTwiceKeepsTheFirstAndSaysSo) {
    // The header counts three records, and two of them share ID 4.
    WriteTable("data = header(count=3) + rec(4, b'First') + rec(4, b'Second') + rec(5, b'Other')", i_table);
    // Capture collects what the load prints, so the message about the repeated ID can be found in
    // it.
    const std::string out = Capture([&] { EXPECT_EQ(Load(), 0); });
    EXPECT_EQ(Songs(), "4 First||;5 Other||;");
    EXPECT_NE(out.find("Song table: song 4 is there twice; the second is dropped"), std::string::npos) << out;
}

// A save's records read back into the same songs.
class SongTableSave : public SongTable {
protected:
    // Writes the table of the songs as the save task does.
    void Save(const std::vector<CSong*>& songs) {
        // The file is truncated so only this save's bytes are in it. The descriptor goes on the
        // database, where WriteTableHeader and SaveSong write.
        i_db->i_saveFileNum = ::open(i_table.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        // ASSERT_GE returns only from Save; the test goes on and fails on the bytes it reads.
        ASSERT_GE(i_db->i_saveFileNum, 0);
        i_db->i_loadSwapB = true;
        // The header carries the record count, so it is written before the records and takes the
        // size of songs.
        EXPECT_EQ(i_db->WriteTableHeader(UInt32(songs.size()), true), 0);
        for (CSong* song : songs) EXPECT_EQ(i_db->SaveSong(song, nullptr), 0);
        ::close(i_db->i_saveFileNum);
        // -1 marks that no save file is open any more.
        i_db->i_saveFileNum = -1;
    }
    CSong* NewSong(unsigned long id, const char* name) {
        // The song is made, named and added under the given ID, so GetSong_NoIdle and Songs find
        // it.
        auto* song = new CSong(i_db.get(), id, kBoolValue_False);
        song->SetName(FromUTF8(name));
        i_db->AddSong(song, id);
        return song;
    }
    std::vector<UInt8> Bytes() {
        std::ifstream in(i_table, std::ios::binary);
        // Reads the whole table, as bytes, for checks on its layout.
        return std::vector<UInt8>(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(SongTableSave, ASongTitledAWritesItsRecord) {
    Save({NewSong(5, "A")});
    const std::vector<UInt8> bytes = Bytes();
    // 24 bytes of table header, a 100-byte record header and a 13-byte block: "A" with its NUL,
    // then eleven empty strings of one NUL each.
    ASSERT_EQ(bytes.size(), 24u + 100u + 13u);
    // The first three big-endian 16-bit fields, read as in Python's header(): 1, then version
    // 1.10.
    EXPECT_EQ(std::vector<UInt8>(bytes.begin(), bytes.begin() + 6), (std::vector<UInt8>{0, 1, 0, 1, 0, 10}));
    // Byte 7 is the flags byte that follows the three 16-bit fields and one other byte.
    EXPECT_EQ(bytes[7], 1); // the formats were scanned
    const UInt8* record = bytes.data() + 24;
    EXPECT_EQ(std::vector<UInt8>(record, record + 4), (std::vector<UInt8>{0, 0, 0, 5}));
    // Reads a 32-bit value stored high byte first, at a byte position inside the record.
    auto big = [&](int at) {
        return (UInt32(record[at]) << 24) | (UInt32(record[at + 1]) << 16) | (UInt32(record[at + 2]) << 8) |
               record[at + 3];
    };
    // Reads a 32-bit value stored low byte first, as rec() packs the date added and the two
    // location starts.
    auto little = [&](int at) {
        return (UInt32(record[at + 3]) << 24) | (UInt32(record[at + 2]) << 16) | (UInt32(record[at + 1]) << 8) |
               record[at];
    };
    std::vector<UInt32> offsets;
    // The offsets follow 52 bytes of fixed fields: seven big-endian at 52 to 76, two little-endian
    // at 80 and 84, three big-endian at 88 to 96. Together they make the 100-byte record header.
    for (int at = 52; at <= 76; at += 4) offsets.push_back(big(at));
    offsets.push_back(little(80));
    offsets.push_back(little(84));
    for (int at = 88; at <= 96; at += 4) offsets.push_back(big(at));
    // Each offset is where its string ends in the block: title "A\0" ends at 2, and each empty
    // string after it adds one, up to 13.
    EXPECT_EQ(offsets, (std::vector<UInt32>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    std::vector<UInt8> block(13, 0);
    block[0] = 0x41;
    EXPECT_EQ(std::vector<UInt8>(record + 100, record + 113), block);
}

TEST_F(SongTableSave, WhatASaveWritesLoadsTheSame) {
    // One song holds a value for every key Songs prints, plus a date added and two file locations.
    CSong* full = NewSong(12, "Zoë");
    CSongMeta* meta = full->GetMeta();
    meta->SetValue(Key("arts"), FromUTF8("Ärtist"));
    full->SetAlbum(FromUTF8("Album"));
    meta->SetValue(Key("genr"), FromUTF8("Rock"));
    meta->SetValue(Key("cmmt"), FromUTF8("a comment"));
    full->SetTrack(4);
    full->SetYear(2004);
    full->SetDuration(9000);
    meta->SetValue(Key("tsng"), 3L);
    full->SetRating(3);
    full->SetPitch(-3);
    full->SetTempo(0.9f);
    meta->SetValue(Key("gChn"), 5L);
    meta->SetValue(Key("Frmt"), FromUTF8(".mp3"));
    meta->SetValue(Key("strt"), 77L);
    meta->SetValue(Key("nCDG"), true);
    // One path lies inside the library root set in SetUp and one outside it, so both ways of
    // writing a location are used.
    const ustring inMusic = FromUTF8(i_root + "/Music/Band/zoe.cdg").utf8();
    const ustring elsewhere = FromUTF8(i_root + "/Other/zoe.mp3").utf8();
    full->SetFilePath(SDB_SongFile_VIDEO, &inMusic);
    full->SetFilePath(SDB_SongFile_AUDIO, &elsewhere);
    // The date is made from seconds since the CoreFoundation reference date, and it is released at
    // the end.
    CFDateRef added = CFDateCreate(CFAbsoluteTime(700000000));
    meta->SetValue(Key("DAdd"), added);
    // A missing song with only a zip location, and song 14 with an empty name, cover a missing
    // flag and empty texts.
    CSong* missing = NewSong(13, "Gone");
    missing->SetFilePath(SDB_SongFile_ZIP, &elsewhere);
    missing->SetMissing(true);
    NewSong(14, "");
    Save({full, missing, i_db->GetSong_NoIdle(14)});
    // Taken before DisposeSongs, so the string records the songs as they were saved.
    const std::string before = Songs();
    // CopyAsDate gives a copy that outlives the disposed songs; it is released below.
    CFDateRef addedBefore = meta->CopyAsDate(Key("DAdd"));
    DisposeSongs(*i_db);

    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(Songs(), before);
    CSong* back = i_db->GetSong_NoIdle(12);
    ASSERT_NE(back, nullptr);
    CFDateRef addedAfter = back->GetMeta()->CopyAsDate(Key("DAdd"));
    ASSERT_NE(addedAfter, nullptr);
    // The date added keeps whole seconds.
    EXPECT_EQ(long(CFDateGetAbsoluteTime(addedAfter)), long(CFDateGetAbsoluteTime(addedBefore)));
    EXPECT_TRUE(i_db->GetSong_NoIdle(13)->IsMissing());
    CFRelease(added);
    CFRelease(addedBefore);
    CFRelease(addedAfter);
    // The location inside the music folder was written relative to it.
    const std::vector<UInt8> bytes = Bytes();
    const std::string text(bytes.begin(), bytes.end());
    // A NUL ends each string, so finding "Band/zoe.cdg\0" shows that string stands whole. The
    // absence of "Music/Band" shows the root was not written with it.
    EXPECT_NE(text.find(std::string("Band/zoe.cdg") + '\0'), std::string::npos);
    EXPECT_EQ(text.find("Music/Band"), std::string::npos);
}

TEST_F(SongTableSave, ATableOfManyMegabytesLoadsWhole) {
    // Records across the reader's pieces, and one longer than a piece.
    std::vector<CSong*> songs;
    for (unsigned long id = 1; id <= 2500; ++id) {
        // Names of 400 to 496 x's make each record a few hundred bytes; the comment of song 1200,
        // 1.5 million bytes, is longer than any one piece the reader takes.
        CSong* song = NewSong(id, (std::to_string(id) + " " + std::string(400 + id % 97, 'x')).c_str());
        if (id == 1200) song->GetMeta()->SetValue(Key("cmmt"), FromUTF8(std::string(1500000, 'c')));
        songs.push_back(song);
    }
    Save(songs);
    // 2500 records of over 400 bytes each, plus the long comment, put the table above 2.5 MB.
    ASSERT_GT(Bytes().size(), size_t(2500000));
    const std::string before = Songs();
    DisposeSongs(*i_db);
    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(i_db->size(kSize_ALL), 2500);
    // EXPECT_TRUE keeps a failure from printing both strings of several megabytes.
    EXPECT_TRUE(Songs() == before);
}

TEST_F(SongTableSave, LoadingTellsNoViewOrTask) {
    // The songs are added to the library: none of their values is news to
    // a list, a view or a task (a pitch would have its burn image deleted).
    CSong* song = NewSong(21, "Pitched");
    song->SetDuration(9000);
    song->SetPitch(-2);
    song->SetVocalTrack(KT_SuppressTrackType(1));
    song->GetMeta()->SetValue(Key("gChn"), 5L);
    Save({song});
    DisposeSongs(*i_db);
    ASSERT_NE(S_updateItemsP, nullptr);
    // The queue length before the load; the load must add nothing to it.
    const size_t queued = S_updateItemsP->GetQueue().size();
    EXPECT_EQ(Load(), 0);
    ASSERT_NE(i_db->GetSong_NoIdle(21), nullptr);
    EXPECT_EQ(i_db->GetSong_NoIdle(21)->GetPitch(), -2);
    EXPECT_EQ(S_updateItemsP->GetQueue().size(), queued);

    // Nor is a song of an older library's "Tracks" dictionary.
    CFMutableDictionaryRef track = CFDictionaryCreateMutable(0);
    const SInt64 idValue = 22, sectorsValue = 12000;
    CFNumberRef id = CFNumberCreate(kCFNumberSInt64Type, &idValue);
    CFNumberRef sectors = CFNumberCreate(kCFNumberSInt64Type, &sectorsValue);
    CFDictionarySetValue(track, CFSTR("ID"), id);
    CFDictionarySetValue(track, CFSTR("Name"), FromUTF8("Listed").ref());
    CFDictionarySetValue(track, CFSTR("Sectors"), sectors);
    // The entry's key "22" is the song's ID as text; the 12000 sectors must come back from
    // GetDuration(0).
    EXPECT_EQ(i_db->CB_InitPList_TRACK_ID(CFSTR("22"), track), 0);
    // The values are released after the call; the song must still read back afterwards.
    CFRelease(id);
    CFRelease(sectors);
    CFRelease(track);
    ASSERT_NE(i_db->GetSong_NoIdle(22), nullptr);
    EXPECT_EQ(i_db->GetSong_NoIdle(22)->GetDuration(0), 12000u);
    EXPECT_EQ(S_updateItemsP->GetQueue().size(), queued);
}

TEST_F(SongTableSave, MetadataKeptBesideTheTable) {
    CSong* song = NewSong(21, "Kept");
    song->GetMeta()->SetValue(Key("cmmt"), FromUTF8("only here"));
    // A song marked as keeping its metadata locally; the save is expected to clear the mark and
    // gather its values into i_localMetaDict.
    song->SetMetaLocal(true);
    Save({song, NewSong(22, "Plain")});
    EXPECT_FALSE(song->IsMetaLocal());
    ASSERT_NE(i_db->i_localMetaDict, nullptr);
    // Only song 21 was marked, so the dictionary holds exactly one entry.
    EXPECT_EQ(CFDictionaryGetCount(i_db->i_localMetaDict), 1);
    // The save task writes the pending dictionary; here by hand, with an
    // entry of a song the library does not have.
    CFDictionarySetValue(i_db->i_localMetaDict, FromUTF8("999").ref(), CFDictionaryGetValue(i_db->i_localMetaDict, FromUTF8("21").ref()));
    // MakeFile creates the empty file first, since Write_PList writes to an existing file
    // reference.
    FSRef metaFile = *CFileRef(FromUTF8(MakeFile(i_db->i_libraryFolder.path + "/Songs Meta.xml", ""))).refP();
    ASSERT_EQ(Write_PList(i_db->i_localMetaDict, &metaFile, CPlistFormat()), 0);
    // Released and nulled so that LoadMetaFile can read only the file just written.
    CFRelease(i_db->i_localMetaDict);
    i_db->i_localMetaDict = nullptr;

    // Changed after the file was written, so the load must put "only here" back.
    song->GetMeta()->SetValue(Key("cmmt"), FromUTF8("changed"));
    EXPECT_EQ(i_db->LoadMetaFile(true), 0);
    EXPECT_EQ(song->GetMeta()->GetAsString(Key("cmmt")).std_str(), "only here");
    EXPECT_EQ(i_db->GetSong_NoIdle(999), nullptr);
    // Deletions run on their own queue.
    const std::string metaPath = i_db->i_libraryFolder.path + "/Songs Meta.xml";
    // PumpUntil keeps processing until the file is gone, since its deletion runs on another queue.
    EXPECT_TRUE(PumpUntil([&] { return !std::filesystem::exists(metaPath); }));
}

TEST_F(SongTableSave, MetadataAppliedAtALoadIsSavedAgain) {
    // The file is gone once applied: its values must reach the next save.
    CSong* song = NewSong(31, "Kept");
    // The saved table holds song 31 without the comment, so only the file beside it can supply it.
    Save({song});
    DisposeSongs(*i_db);
    CFMutableDictionaryRef entry = CFDictionaryCreateMutable(0);
    CFDictionarySetValue(entry, FromUTF8("cmmt").ref(), FromUTF8("from beside").ref());
    CFMutableDictionaryRef pending = CFDictionaryCreateMutable(0);
    CFDictionarySetValue(pending, FromUTF8("31").ref(), entry);
    FSRef metaFile = *CFileRef(FromUTF8(MakeFile(i_db->i_libraryFolder.path + "/Songs Meta.xml", ""))).refP();
    ASSERT_EQ(Write_PList(pending, &metaFile, CPlistFormat()), 0);
    CFRelease(entry);
    CFRelease(pending);
    // Cleared so that only the load can set it again.
    i_db->i_dirtyReasonB = false;
    {
        // As the start-up's load holds it.
        CSongDatabase::ScMutexFlag adding(&i_db->i_addingToLibB, true);
        EXPECT_EQ(Load(), 0);
    }
    ASSERT_NE(i_db->GetSong_NoIdle(31), nullptr);
    EXPECT_EQ(i_db->GetSong_NoIdle(31)->GetMeta()->GetAsString(Key("cmmt")).std_str(), "from beside");
    // A set dirty flag makes the next save write the values taken from the file, which is deleted
    // once applied.
    EXPECT_TRUE(i_db->i_dirtyReasonB.load());
}

} // namespace
