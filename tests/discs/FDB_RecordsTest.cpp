/*
 * Tests the disc record types and the FreeDB helpers: clearing entries, disc names and picker
 * text, site names and keys, turning site strings into host, port and path and back, comparing TOC
 * positions, and writing a TOC to the log. A static initialiser points the log at a temporary
 * folder before main, so the LogToc test can read back from the file what it wrote. Toc builds a
 * position from its three fields, and Str turns a SuperString into a std::string so that
 * expectations compare text and print it on failure.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "discs/CFreeDB.h"
#include "discs/FDB_Records.h"
#include "foundation/Log.h"
#include "support/TempLogFolder.h"

namespace {

// The function-local static runs UseTempLogFolder once, on the first call, whether that comes from
// the static initialiser below or from a test; every later call returns the same path.
const std::string& LogPath() {
    static const std::string path = UseTempLogFolder();
    return path;
}
// Before main: the log opens only in the temporary folder.
const bool s_logReady = !LogPath().empty();

FDB_Toc Toc(UInt32 m, UInt32 s, UInt32 f) {
    FDB_Toc t;
    t.minutes = m;
    t.seconds = s;
    t.frames = f;
    return t;
}

std::string Str(const SuperString& s) {
    return s.utf8_cstr();
}

} // namespace

// The copy is taken before clearing, so its title shows that clear works on e alone. Neither
// clear(false) nor clear(true) touches data: its block pointer stays the one the copy shares.
TEST(FDB_Entry, ClearKeepsTheAlbumUnlessAskedAndNeverTheData) {
    FDB_Entry e;
    EXPECT_EQ(e.year, 0u);
    EXPECT_TRUE(e.album.empty());
    EXPECT_FALSE(e.backingVocals);

    e.year = 1999;
    e.trackNumber = 3;
    e.duration = 75;
    e.backingVocals = true;
    e.album = "Album";
    e.title = "Title";
    e.actualDuration = "3:12";
    e.data.SetBytes("abc", 3);
    const FDB_Entry copy = e;
    EXPECT_EQ(copy.data.Get(), e.data.Get()); // copies share the block

    e.clear(false);
    EXPECT_EQ(e.year, 0u);
    EXPECT_EQ(e.trackNumber, 0u);
    EXPECT_EQ(e.duration, 0u);
    EXPECT_FALSE(e.backingVocals);
    EXPECT_TRUE(e.title.empty());
    EXPECT_TRUE(e.actualDuration.empty());
    EXPECT_EQ(Str(e.album), "Album");
    EXPECT_EQ(e.data.Get(), copy.data.Get());
    e.clear(true);
    EXPECT_TRUE(e.album.empty());
    EXPECT_EQ(e.data.Get(), copy.data.Get());
    EXPECT_EQ(Str(copy.title), "Title");
}

// The CD name is "CD " plus the disc ID as eight zero-padded lowercase hex digits, so 0 gives "CD
// 00000000". The picker text is "artist / title", with " (year)" only when the year is nonzero and
// the extended data in brackets after it.
TEST(FDB_Disc, CDNameAndPickerText) {
    FDB_Disc d;
    EXPECT_EQ(Str(d.GetCDName()), "CD 00000000");
    d.SetDiscID(0x0A1B2C3D);
    EXPECT_EQ(Str(d.GetCDName()), "CD 0a1b2c3d");

    d.artist = "A";
    d.title = "T";
    EXPECT_EQ(Str(d.GetPickerStr()), "A / T");
    d.year = 1999;
    d.extendedData = "Live";
    EXPECT_EQ(Str(d.GetPickerStr()), "A / T (1999) (Live)");
    d.year = 0;
    EXPECT_EQ(Str(d.GetPickerStr()), "A / T (Live)");
}

// Sites 0 to 4 have names, and 5, past them, gives an empty string.
TEST(FDB_SiteType, NamesOfTheSites) {
    struct Case {
        int site;
        const char* name;
    } cases[] = {{0, "GraceNote"}, {1, "freedb"},    {2, "MusicBrainz"},
                 {3, "TrackType"}, {4, "KayJayPro"}, {5, ""}};
    for (const Case& c : cases)
        EXPECT_EQ(Str(CFreeDB::GetDBNameString(static_cast<FDB_SiteType>(c.site))), c.name) << c.site;
    // The service has no preference keys of its own.
    EXPECT_TRUE(CFreeDB::SiteToKey(kFDB_Site_KayJayPro, true).empty());
    EXPECT_EQ(Str(CFreeDB::SiteToKey(kFDB_Site_FreeDB, true)), "FreeDB domain");
}

TEST(FreeDB_StrToRecord, HostPortAndPath) {
    struct Case {
        const char* text;
        bool forSubmit;
        const char* host;
        int64_t port;
        const char* path;
        const char* longForm;
        const char* shortForm;
    } cases[] = {
        {"H", false, "H", 80, "/~cddb/cddb.cgi", "H:80/~cddb/cddb.cgi", "H"},
        {"H", true, "H", 80, "/~cddb/submit.cgi", "H:80/~cddb/submit.cgi", "H"},
        {"H:8880/~cddb/cddb.cgi", true, "H", 8880, "/~cddb/submit.cgi", "H:8880/~cddb/submit.cgi", "H:8880"},
        {"H:8880/~cddb/cddb.cgi", false, "H", 8880, "/~cddb/cddb.cgi", "H:8880/~cddb/cddb.cgi", "H:8880"},
        {"musicbrainz.org", false, "musicbrainz.org", 80, "/ws/2/", "musicbrainz.org:80/ws/2/",
         "musicbrainz.org/ws/2/"},
        {"musicbrainz.org", true, "musicbrainz.org", 80, "/~cddb/submit.cgi",
         "musicbrainz.org:80/~cddb/submit.cgi", "musicbrainz.org"},
        {"h.example/cgi/x.cgi", false, "h.example", 80, "/cgi/x.cgi", "h.example:80/cgi/x.cgi",
         "h.example/cgi/x.cgi"},
        {"h.example/cgi/x.cgi", true, "h.example", 80, "/cgi/submit.cgi", "h.example:80/cgi/submit.cgi",
         "h.example/cgi/submit.cgi"},
        // A ":" inside the path is taken for the port's.
        {"h/p:81/q", false, "h", 81, "/p:81/q", "h:81/p:81/q", "h:81/p:81/q"},
        {"h:", false, "h", 0, "/~cddb/cddb.cgi", "h:0/~cddb/cddb.cgi", "h:0"},
        {"h:99999999999999999999", false, "h", 2147483647, "/~cddb/cddb.cgi", "h:2147483647/~cddb/cddb.cgi",
         "h:2147483647"},
        {"", false, "", 80, "/~cddb/cddb.cgi", ":80/~cddb/cddb.cgi", ""},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so that no field carries over from the one before.
        FDB_QuerySitesRec site;
        FreeDB_StrToRecord(c.text, &site, c.forSubmit);
        EXPECT_EQ(Str(site.host), c.host) << c.text;
        EXPECT_EQ(site.port, c.port) << c.text;
        EXPECT_EQ(Str(site.path), c.path) << c.text;
        EXPECT_EQ(Str(FreeDB_RecordToStr(site, false)), c.longForm) << c.text;
        EXPECT_EQ(Str(FreeDB_RecordToStr(site, true)), c.shortForm) << c.text;
    }
}

// The 300-character host is cut to 255, and the ":8080" after the cut is lost, so the port stays
// at 80. A null text then empties the host of a record that was already filled.
TEST(FreeDB_StrToRecord, OverlongTextsAreCut) {
    std::string text(300, 'h');
    text.append(":8080");
    FDB_QuerySitesRec site;
    FreeDB_StrToRecord(text.c_str(), &site, false);
    EXPECT_EQ(site.host.size(), 255u);
    EXPECT_EQ(site.port, 80);
    FreeDB_StrToRecord(nullptr, &site, false);
    EXPECT_TRUE(site.host.empty());
}

// Positions compare by total frames, at 75 frames a second and 60 seconds a minute, so 0:2:0 and
// 0:1:75 are both 150 and equal. Each field keeps only its low byte: 0x101 minutes count as 1,
// 0x102 seconds as 2, and 0x1FF frames as 255.
TEST(FDB_Toc, TocPositions) {
    EXPECT_TRUE(Toc(0, 2, 0) == Toc(0, 1, 75));
    EXPECT_FALSE(Toc(0, 2, 0) < Toc(0, 1, 75));
    EXPECT_TRUE(Toc(0, 2, 0) < Toc(0, 2, 1));
    EXPECT_TRUE(Toc(59, 59, 74) < Toc(60, 0, 0)); // minutes of 60 and more count in full
    EXPECT_TRUE(Toc(1, 0, 0) == Toc(0, 60, 0));
    EXPECT_TRUE(Toc(0x101, 0, 0) == Toc(1, 0, 0)); // only the low byte counts
    EXPECT_TRUE(Toc(0, 0x102, 0x1FF) == Toc(0, 2, 0xFF));
    EXPECT_FALSE(Toc(10, 0, 0) < Toc(9, 59, 74));
    EXPECT_TRUE(Toc(255, 255, 255) != Toc(255, 255, 254));
    EXPECT_TRUE(Toc(59, 59, 74) < Toc(62, 0, 0));
}

TEST(LogToc, LinesReadBackFromTheLogFile) {
    ASSERT_TRUE(s_logReady);
    CFSetLogging(true);
    CFSetLogDuringStartup(true);
    // The log's size before writing marks where the new text begins, so only these two LogToc
    // calls are compared.
    const size_t start = ReadFileText(LogPath()).size();
    LogToc({Toc(0, 2, 0), Toc(3, 10, 20), Toc(7, 0, 0)}, false);
    LogToc({Toc(0, 2, 0), Toc(62, 0, 5)}, true);
    CFSetLogDuringStartup(false);

    // Each line carries the writing thread's prefix.
    const std::string logged =
        std::regex_replace(ReadFileText(LogPath()).substr(start), std::regex("(^|\n) *[0-9]+: "), "$1");
    // Every position but the last gets a line with its start, the span to the next position, and
    // its start in frames: 3:10:20 minus 0:2:0 is 3:08:20, 0:2:0 is 150 frames, and 3:10:20 is 190
    // × 75 + 20 = 14270. The last position is printed alone. The second call passes true and is
    // headed "(Old style)".
    EXPECT_EQ(logged, "\n-----------------\nTable Of Contents\n"
                      "00:02:00\t03:08:20\t\t150\n"
                      "03:10:20\t03:49:55\t\t14270\n"
                      "07:00:00\n"
                      "\nDiscID: 0x0C01A202\n-----------------\n"
                      "\n-----------------\nTable Of Contents (Old style)\n"
                      "00:02:00\t61:58:05\t\t150\n"
                      "62:00:05\n"
                      "\nDiscID: 0x020E8601\n-----------------\n");
}
