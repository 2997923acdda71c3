// Task titles made from request URLs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/CCheckVersion.h"
#include "net/NetTaskNames.h"
#include "stores/StoreTaskNames.h"
#include "support/FileEnvironment.h"
#include "support/TempLogFolder.h"
#include "threads/TaskNames.h"

namespace {

// As at start-up: the services' records and the store update links are
// registered before the first title is made.
class StoreLinksEnv : public ::testing::Environment {
public:
    // gtest runs this once before any test. Task names are registered first, then the store's
    // update link: a name, a catalog file and an update file. The catalog and update cases below
    // depend on those two file names.
    void SetUp() override {
        RegisterStoreTaskNames();
        RegisterNetTaskNames();
        CCheckVersion::SetStoreUpdateLinks({{"Party Tyme Downloads", "ptd_catalog", "ptd_update.zip"}});
    }
};
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new StoreLinksEnv);

// Converts UTF-8 to a SuperString, makes the title, and copies it back to UTF-8. The std::string
// is built inside the same full expression, before the temporary that owns c_str() is destroyed.
std::string Title(const char* utf8Name) {
    SuperString name;
    name.Set(utf8Name, kCFStringEncodingUTF8);
    return reinterpret_cast<const char*>(TransmogrifyTaskName(name).utf8().c_str());
}

struct NameCase {
    const char* name;
    const char* title; // UTF-8; null: the name comes back unchanged
};

// A URL with no known fragment comes back unchanged, and so does the empty string. Fragment
// matching is case-sensitive, and where a URL contains more than one fragment, the first matching
// pair decides the title.
TEST(TaskNames, UrlsBecomeServiceAndVerb) {
    const NameCase cases[] = {
        {"", nullptr},
        {"https://nothing.invalid/path", nullptr},
        {"https://musicbrainz.org/ws/2/discid/abc?toc=1+150", "MusicBrainz: Querying\xE2\x80\xA6"},
        // Fragments are case-sensitive.
        {"https://Musicbrainz.org/ws/2/discid/abc?toc=1+150", nullptr},
        // The first matching pair wins.
        {"http://freedb.freedb.org/~cddb/cddb.cgi?cmd=cddb+query+1&x=submit", "freedb: Querying\xE2\x80\xA6"},
        {"http://freedb.freedb.org/~cddb/submit.cgi", "freedb: Submitting Disc Tracks"},
        {"http://tracktype.org/~cddb/cddb.cgi?cmd=sites", "TrackType: Gathering freedb servers"},
        {"http://gnudb.gnudb.org/~cddb/cddb.cgi?cmd=cddb+read+rock", "gnudb: Getting Disc Tracks"},
        {"http://kayjaypro.com/api/tracks?id=4", "KayJayPro: Getting Disc Tracks\xE2\x80\xA6"},
        // ".xml" comes before "/".
        {"http://localhost:8080/meta/song.xml", "Sonvi: Get Song Meta Data"},
        {"http://localhost/Music/Sonvi%20CDs/1.plist", "Sonvi: Getting Disc Tracks"},
        {"http://localhost/Music/a.plist", "Sonvi: Loading File"},
        {"https://api.partytymestreaming.com/v1/account_login", "Party Tyme Pro Streaming: Logging In"},
        {"https://api.partytymestreaming.com/v1/subscription_create",
         "Party Tyme Pro Streaming: Subscribing\xE2\x80\xA6"},
        {"https://www.partytymedownloads.com/xml/sonvi_vuzevudivo.zip",
         "Party Tyme Downloads: Update Catalog"},
        {"https://www.partytymedownloads.com/api/validate_login", "Party Tyme Downloads: Logging In"},
        {"https://api.karaokecloud.com/svc/GetTrackFile?id=3", "KaraokeCloud: Downloading Song"},
        {"https://media.karaokecloud.com/CDG/12.cdg", "KaraokeCloud: Initiaing Song Stream (Video)"},
        {"https://www.google-analytics.com/collect?ea=Song%20Stream&ec=Song Stream",
         "Google Analytics: Streaming Song"},
        {"https://dl.dropboxusercontent.com/s/sonvi/version.xml", "Sonvi: Checking App Version"},
        {"https://dl.dropboxusercontent.com/s/sonvi/Sonvi-2.0.tar.gz", "Sonvi: Downloading Update"},
        {"https://dl.dropboxusercontent.com/s/sonvi/ptd_catalog.json",
         "Sonvi: Checking for Music Store update: Party Tyme Downloads"},
        {"https://dl.dropboxusercontent.com/s/sonvi/ptd_update.zip",
         "Sonvi: Downloadnig Music Store update: Party Tyme Downloads"},
        {"https://banners.kcmedia.net/sonvi-promo/top.png", "KaraokeCloud: Fetching Song Updates Banner"},
        {"https://kcsongfiles.net/ZIP/88.zip", "KaraokeCloud: Downloading Song"},
        {"https://example.org/wiki/VevodevOvud/result?code=1", "VevodevOvud: Authorizing"},
        {"https://api.karaokelocker.com/fetch_karaoke?page=2", "Karaoke Locker: Update Catalog"},
        {"https://api.karaokelocker.com/download/7", "Karaoke Locker: Downloading Song"},
        {"https://www.sonvi.app/Downloads/Links.plist", "Sonvi: Getting What's New and Links"},
        {"https://sonvi.app/resources/use_web_ui.txt", "Sonvi: Asking if we should use Web Purchase"},
    };
    // The URL is streamed after the check, so a failure names its case.
    for (const NameCase& c : cases) EXPECT_EQ(Title(c.name), c.title ? c.title : c.name) << c.name;
}

// A URL whose service is recognized but has no action comes back unchanged and is written to the
// log. An unknown URL comes back unchanged and is not logged. Only log text after start is
// searched, so lines from earlier tests do not count.
TEST(TaskNames, AClaimedNameWithoutAVerbIsLogged) {
    const std::string path = UseTempLogFolder();
    const size_t start = ReadFileText(path).size();
    const char* name = "http://freedb.freedb.org/~cddb/unknown.cgi";
    EXPECT_EQ(Title(name), name);
    EXPECT_NE(ReadFileText(path).substr(start).find(name), std::string::npos);
    Title("https://nothing.invalid/quiet");
    EXPECT_EQ(ReadFileText(path).substr(start).find("nothing.invalid"), std::string::npos);
}

} // namespace
