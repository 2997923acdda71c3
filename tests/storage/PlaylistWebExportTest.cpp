// The web server's export of a list into a file of its own: its order,
// search, trim and limit, the item forms of the web pages as Python reads
// them (XML property lists or one line of JSON), the rotation from its
// current singer, a singer's turns in the manual rotation, exports side by
// side, and the list's save state left as it was.

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "platform/files/FSRef.h"
#include "library/RotationTestHome.h"
#include "platform/cf/CFDate.h"
#include "songs/CSingerMeta.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

constexpr UInt32 kExport = 0x78787878; // 'xxxx'
constexpr int kTooMany = -1097;

std::string RunPython(const std::string& script, const std::string& path) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3 is not installed (scripts/install-deps.sh installs it)";
        return "";
    }
    QProcess process;
    process.start(python, {"-c", QString::fromStdString(script), QString::fromStdString(path)});
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput().toStdString();
}

// What a phone's page reads of a feed: the format ("xml", or "json" when
// the whole file is one line that Python's json module takes), then per
// item its keys in order and the values of a few: name, artist, album,
// singer; dates as Python sees them.
std::string View(const std::string& path) {
    return RunPython(
        "import json, plistlib, sys, datetime\n"
        "raw = open(sys.argv[1], 'rb').read()\n"
        "if raw.startswith(b'<?xml'):\n"
        "    form, root = 'xml', plistlib.loads(raw)\n"
        "else:\n"
        "    text = raw.decode('utf-8').rstrip('\\n')\n"
        "    form, root = ('json' if '\\n' not in text else 'json on several lines'), json.loads(text)\n"
        "items = root['Playlists'][0]['Playlist Items']\n"
        "out = [form]\n"
        "for d in items:\n"
        "    shown = [str(d.get(k, '')) for k in ('name', 'arts', 'albm', 'SNGR')]\n"
        "    dates = ['DAdd=%s' % (d['DAdd'].isoformat() if isinstance(d['DAdd'], datetime.datetime) "
        "else d['DAdd'])] if 'DAdd' in d else []\n"
        "    out.append('/'.join(shown) + ' [' + ','.join(sorted(d)) + ']' + ''.join(' ' + x for x in dates))\n"
        "print('\\n'.join(out), end='')\n",
        path);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// 2020-01-01 00:00:00 UTC in seconds since 2001.
constexpr double kNewYear2020 = 599529600.0;

class WebFeed : public RotationTestHome {
protected:
    void SetUp() override {
        RotationTestHome::SetUp();
        i_prefs->SetValue("Auto play rotation", false);
        i_prefs->SetValue("Maximum number of items in web search results list", 2);
        std::filesystem::create_directories(i_home + "/feed");
    }
    void TearDown() override {
        i_db->i_manualRotationB = false;
        RotationTestHome::TearDown();
    }

    // A song of the library; an empty artist or album is left unset.
    CSong* Song(unsigned long id, const char* name, const char* artist, const char* album, double added = 0) {
        auto* song = new TestSong;
        i_db->AddSong(song, id);
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        song->GetMeta()->SetValue(FourCC("name"), SuperString(QString::fromUtf8(name)));
        if (*artist) song->GetMeta()->SetValue(FourCC("arts"), SuperString(QString::fromUtf8(artist)));
        if (*album) song->GetMeta()->SetValue(FourCC("albm"), SuperString(QString::fromUtf8(album)));
        if (added) {
            CFDateRef date = CFDateCreate(added);
            song->GetMeta()->SetValue(FourCC("DAdd"), date);
            CFRelease(date);
        }
        return song;
    }
    // A singer with one song (id) in his Tonight list, in the KJ rotation
    // after the others.
    CSinger* Singer(const char* name, unsigned long songID) {
        CSinger* singer = i_db->NewSinger(SuperString(name), true);
        AddSongItem(singer->GetPlayList(kSingerPL_Tonight), songID);
        i_kj->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, songID, long(SDB_Index_NONE),
                       false);
        return singer;
    }
    CPlayListItem* KJItemOf(CSinger* singer) { return i_kj->GetPLItem(i_kj->GetPLI_ID(singer->GetSingerID())); }

    // Exports into a file of its own that held "before"; the status.
    int Export(CPlayList* list, UInt32 key, const char* filter, std::string* path) {
        *path = i_home + "/feed/" + std::to_string(++i_files) + ".xml";
        std::ofstream(*path) << "before";
        CFileRef file(SuperString(QString::fromStdString(*path)));
        return i_db->SavePlayList(nullptr, list, file.refP(), true, true, key, SuperString(QString::fromUtf8(filter)));
    }
    // The view of an export that succeeded; the status otherwise.
    std::string Feed(CPlayList* list, UInt32 key, const char* filter) {
        std::string path;
        const int status = Export(list, key, filter, &path);
        if (status != 0) return "status " + std::to_string(status) + (FileText(path) == "before" ? ", file as it was" : "");
        return View(path);
    }

    int i_files = 0;
};

TEST_F(WebFeed, TheFeedsEdgeCases) {
    CPlayList* book = NewList(kSourceDB_PLAYLIST, "Book");
    Song(1, "Danny Boy", "O'Brien", "Irish", kNewYear2020);
    Song(2, "Lonely", "", "");
    Song(3, "100% Pure", "Crystal", "Story");
    for (unsigned long id : {1ul, 2ul, 3ul}) AddSongItem(book, id);

    struct Case {
        const char* what;
        UInt32 key;
        const char* filter;
        std::string expected;
    };
    const Case cases[] = {
        {"every item as JSON: the nine keys, dates in ms since 1970",
         FourCC("name"),
         "\\*J",
         "json\n"
         "100% Pure/Crystal/Story/ [albm,arts,name,soID]\n"
         "Danny Boy/O'Brien/Irish/ [DAdd,albm,arts,name,soID] DAdd=1577836800000\n"
         "Lonely/Unknown Artist/Unknown Album/ [albm,arts,name,soID]"},
        {"\\*j in lower case", FourCC("name"), "\\*j",
         "json\n"
         "100% Pure/Crystal/Story/ [albm,arts,name,soID]\n"
         "Danny Boy/O'Brien/Irish/ [DAdd,albm,arts,name,soID] DAdd=1577836800000\n"
         "Lonely/Unknown Artist/Unknown Album/ [albm,arts,name,soID]"},
        {"every item, past the limit, as XML", FourCC("name"), "\\*",
         "xml\n"
         "100% Pure/Crystal/Story/ [albm,arts,name,piIx,soID]\n"
         "Danny Boy/O'Brien/Irish/ [DAdd,albm,arts,name,piIx,soID] DAdd=2020-01-01T00:00:00\n"
         "Lonely/Unknown Artist/Unknown Album/ [albm,arts,name,piIx,soID]"},
        {"any filter that begins so, by artist (none first)", FourCC("arts"), "\\*anything",
         "xml\n"
         "Lonely/Unknown Artist/Unknown Album/ [albm,arts,name,piIx,soID]\n"
         "100% Pure/Crystal/Story/ [albm,arts,name,piIx,soID]\n"
         "Danny Boy/O'Brien/Irish/ [DAdd,albm,arts,name,piIx,soID] DAdd=2020-01-01T00:00:00"},
        {"three items over a limit of two", FourCC("name"), "", "status -1097, file as it was"},
        {"a search within the limit", FourCC("name"), "DANNY", "xml\nDanny Boy/O'Brien/Irish/ [DAdd,albm,arts,name,piIx,soID] DAdd=2020-01-01T00:00:00"},
        {"a percent sign is itself", FourCC("name"), "%", "xml\n100% Pure/Crystal/Story/ [albm,arts,name,piIx,soID]"},
        {"an injection finds nothing", FourCC("name"), "x' OR 1=1 --", "xml"},
        {"an underscore is itself", FourCC("name"), "_", "xml"},
        {"two words, each anywhere", FourCC("name"), "pure story", "xml\n100% Pure/Crystal/Story/ [albm,arts,name,piIx,soID]"},
        {"the user's export: no names made up, no limit", kExport, "",
         "xml\n"
         "Danny Boy/O'Brien/Irish/ [albm,arts,name,piIx,soID]\n"
         "Lonely/// [name,piIx,soID]\n"
         "100% Pure/Crystal/Story/ [albm,arts,name,piIx,soID]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Feed(book, c.key, c.filter), c.expected) << c.what;
    // Each write's own temporary folder went with it, also where nothing
    // was written.
    FSRef temp;
    ASSERT_EQ(FSProgramTempFolder(kFS_OnAppropriateDisk, &temp), 0);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path)) << temp.path;
    for (const auto& entry : std::filesystem::directory_iterator(i_home + "/feed"))
        EXPECT_EQ(entry.path().filename().string().rfind(".Sonvi Save", 0), std::string::npos) << entry.path();
    // A search larger than the limit fails; on the venue's list of singers
    // nothing is limited.
    for (const char* name : {"Ann", "Bob", "Cy"}) i_db->NewSinger(SuperString(name), true);
    EXPECT_EQ(Feed(book, FourCC("name"), "o"), "status -1097, file as it was");
    EXPECT_EQ(Feed(i_venue, FourCC("SNGR"), ""), "xml\n///Ann [SNGR,siID]\n///Bob [SNGR,siID]\n///Cy [SNGR,siID]");
}

TEST_F(WebFeed, TheRotationStartsAtTheCurrentSingerAlsoAfterAReorder) {
    for (unsigned long id : {101ul, 102ul, 103ul, 104ul}) Song(id, ("Song " + std::to_string(id)).c_str(), "Artist", "Album");
    CSinger* a = Singer("Ann", 101);
    Singer("Bob", 102);
    CSinger* c = Singer("Cy", 103);
    Singer("Dee", 104);
    // Ann's password digest, which no phone may read.
    a->GetMeta()->SetValue(FourCC("Spas"), SuperString("5f4dcc3b5aa765d61d8327deb882cf99"));
    i_prefs->SetValue("Maximum number of items in web search results list", 10);

    // Nobody on turn: every singer, none with a password.
    EXPECT_EQ(Feed(i_kj, FourCC("rotn"), ""),
              "xml\n"
              "Song 101/Artist/Album/Ann [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 102/Artist/Album/Bob [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 103/Artist/Album/Cy [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 104/Artist/Album/Dee [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]");
    // The user's own export keeps what the library knows, the digest too.
    EXPECT_EQ(Feed(i_kj, kExport, ""),
              "xml\n"
              "Song 101//Album/Ann [PICH,SDct,SNGR,Spas,TMPO,albm,name,siID,soID]\n"
              "Song 102//Album/Bob [PICH,SDct,SNGR,TMPO,albm,name,siID,soID]\n"
              "Song 103//Album/Cy [PICH,SDct,SNGR,TMPO,albm,name,siID,soID]\n"
              "Song 104//Album/Dee [PICH,SDct,SNGR,TMPO,albm,name,siID,soID]");
    // Cy is third and on turn: Ann and Bob have sung.
    i_kj->SetCurPliP(KJItemOf(c));
    EXPECT_EQ(Feed(i_kj, FourCC("rotn"), ""),
              "xml\n"
              "Song 103/Artist/Album/Cy [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 104/Artist/Album/Dee [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]");
    // Dee moves to the front: Cy, on turn, is now fourth.
    ASSERT_TRUE(i_db->ReorderPlayListItem(i_kj, static_cast<unsigned long>(-2), 3, 0, true));
    i_kj->SetCurPliP(KJItemOf(c));
    ASSERT_EQ(KJItemOf(c)->GetIndex_Sort1(), 4);
    EXPECT_EQ(Feed(i_kj, FourCC("rotn"), ""), "xml\n"
              "Song 103/Artist/Album/Cy [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]");
    // The whole rotation as JSON.
    EXPECT_EQ(Feed(i_kj, FourCC("rotn"), "\\*J"),
              "json\n"
              "Song 104/Artist/Album/Dee [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 101/Artist/Album/Ann [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 102/Artist/Album/Bob [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 103/Artist/Album/Cy [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]");
    // A singer item whose singer is gone: the rotation's values and no name.
    i_kj->AddItem1(987654, SDB_kOrphanID, SDB_kPLItem_SINGER, 104, long(SDB_Index_NONE), false);
    EXPECT_EQ(Feed(i_kj, FourCC("stIx"), "\\*"),
              "xml\n"
              "Song 104/Artist/Album/Dee [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 101/Artist/Album/Ann [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 102/Artist/Album/Bob [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 103/Artist/Album/Cy [PICH,SDct,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 104/Artist/Album/Unknown Singer [PICH,SNGR,TMPO,albm,arts,name,soID]");
}

TEST_F(WebFeed, ASingersTonightWhileTheKJRunsTheRotationByHand) {
    for (unsigned long id : {101ul, 102ul, 111ul}) Song(id, ("Song " + std::to_string(id)).c_str(), "Artist", "Album");
    i_db->Ensure_Proper_Manual_Rotation();
    CPlayList* manual = i_db->GetPlayListOfType(kSourceDB_MANUAL_ROTATION);
    ASSERT_NE(manual, nullptr);
    i_made.push_back(manual);
    i_db->i_manualRotationB = true;
    CSinger* a = i_db->NewSinger(SuperString("Ann"), true);
    CSinger* b = i_db->NewSinger(SuperString("Bob"), true);
    AddSongItem(a->GetPlayList(kSingerPL_Tonight), 101);
    AddSongItem(b->GetPlayList(kSingerPL_Tonight), 102);
    AddSongItem(a->GetPlayList(kSingerPL_Tonight), 111);
    ASSERT_EQ(manual->size(), 3u);
    CPlayList* tonight = a->GetPlayList(kSingerPL_Tonight);

    // Ann's turns in the manual rotation.
    EXPECT_EQ(Feed(tonight, FourCC("stIx"), ""), "xml\n"
              "Song 101/Artist/Album/ [albm,arts,name,piIx,soID]\n"
              "Song 111/Artist/Album/ [albm,arts,name,piIx,soID]");
    // The first turn is being sung: her turns after it; as the rotation, her
    // turns from it on, as singer items.
    manual->SetCurPliP(manual->GetIndSortedItem(0));
    EXPECT_EQ(Feed(tonight, FourCC("stIx"), ""), "xml\n"
              "Song 111/Artist/Album/ [albm,arts,name,piIx,soID]");
    EXPECT_EQ(Feed(tonight, FourCC("rotn"), ""), "xml\n"
              "Song 101/Artist/Album/Ann [PICH,SNGR,TMPO,albm,arts,name,siID,soID]\n"
              "Song 111/Artist/Album/Ann [PICH,SNGR,TMPO,albm,arts,name,siID,soID]");
    // Every turn of the manual rotation, as JSON.
    EXPECT_EQ(Feed(tonight, FourCC("stIx"), "\\*J"), "json\n"
              "Song 101/Artist/Album/ [albm,arts,name,soID]\n"
              "Song 102/Artist/Album/ [albm,arts,name,soID]\n"
              "Song 111/Artist/Album/ [albm,arts,name,soID]");
}

TEST_F(WebFeed, ExportsLeaveTheListsSaveStateAsItWas) {
    CPlayList* book = NewList(kSourceDB_PLAYLIST, "Book");
    for (unsigned long id : {1ul, 2ul, 3ul}) {
        Song(id, "Song", "Artist", "Album");
        AddSongItem(book, id);
    }
    struct Case {
        UInt32 key;
        const char* filter;
        int status;
    };
    const Case cases[] = {{kExport, "", 0}, {FourCC("name"), "\\*", 0}, {FourCC("name"), "", kTooMany}};
    for (bool dirty : {true, false})
        for (const Case& c : cases) {
            book->SetDirty(dirty);
            std::string path;
            EXPECT_EQ(Export(book, c.key, c.filter, &path), c.status);
            EXPECT_EQ(book->IsDirty(), dirty) << c.filter;
            EXPECT_EQ(book->GetSavingCount().Get(), 0);
        }
}

TEST_F(WebFeed, ExportsOfOneListRunSideBySide) {
    for (unsigned long id : {101ul, 102ul, 103ul}) Song(id, ("Song " + std::to_string(id)).c_str(), "Artist", "Album");
    Singer("Ann", 101);
    CSinger* b = Singer("Bob", 102);
    Singer("Cy", 103);
    i_kj->SetCurPliP(KJItemOf(b));
    i_prefs->SetValue("Maximum number of items in web search results list", 10);
    std::string path;
    ASSERT_EQ(Export(i_kj, FourCC("rotn"), "", &path), 0);
    const std::string expected = FileText(path);

    // Two connections of the web server export the rotation at once, while
    // the main thread goes on.
    std::atomic<int> wrong{0}, running{2};
    auto phone = [&](int which) {
        for (int round = 0; round < 20; ++round) {
            const std::string file = i_home + "/feed/side" + std::to_string(which) + ".xml";
            std::ofstream(file) << "before";
            CFileRef ref(SuperString(QString::fromStdString(file)));
            const int status = i_db->SavePlayList(nullptr, i_kj, ref.refP(), true, true, FourCC("rotn"), SuperString());
            if (status != 0 || FileText(file) != expected) ++wrong;
        }
        --running;
    };
    std::thread first(phone, 1), second(phone, 2);
    EXPECT_TRUE(PumpUntil([&] { return running.load() == 0; }, 60));
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(i_kj->GetSavingCount().Get(), 0);
}

TEST_F(WebFeed, AListDeletedWhileAPhoneExportsItWaitsForTheExport) {
    Song(101, "Song 101", "Artist", "Album");
    CPlayList* rotation = NewList(kSourceDB_ROTATION, "Rotation");
    CSinger* a = i_db->NewSinger(SuperString("Ann"), true);
    AddSongItem(a->GetPlayList(kSingerPL_Tonight), 101);
    rotation->AddItem1(a->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, 101, long(SDB_Index_NONE), false);
    const std::string file = i_home + "/feed/gone.xml";
    std::ofstream(file) << "before";
    CFileRef ref(SuperString(QString::fromStdString(file)));
    // The phone's export asks the main thread for the rotation's frozen
    // copy; the main thread deletes the list instead and meanwhile serves
    // the export, which ends before the list is freed.
    std::atomic<int> status{1};
    std::thread phone(
        [&] { status = i_db->SavePlayList(nullptr, rotation, ref.refP(), true, true, FourCC("rotn"), SuperString()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    i_made.erase(std::find(i_made.begin(), i_made.end(), rotation));
    delete_CPlayLstP(rotation);
    phone.join();
    EXPECT_TRUE(status == 0 || status == -128) << status;
    if (status == 0) EXPECT_EQ(View(file), "xml\nSong 101/Artist/Album/Ann [PICH,SNGR,TMPO,albm,arts,name,siID,soID]");
}

} // namespace
