// The per-item actions: rotation clean-up, the find kinds, disc information
// (a disc keeps its track numbers), the burn checks with their alerts and
// muxers, fresh PLI IDs, the save walks, a worker's walk and the walks'
// status mapping.

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "audio/CAS_BIN_Muxer.h"
#include "audio/CAS_Null.h"
#include "discs/FDB_Records.h"
#include "files/FileTestHome.h"
#include "playlists/CSinger.h"
#include "playlists/PlaylistTestSupport.h"
#include "playlists/SDB_ForEachPLI.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"

namespace {

// The environment is registered while this file's statics are initialized; the pointer itself is
// never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Packs four characters into one UInt32 with the first character in the top byte and the fourth in
// the bottom byte; each character goes through UInt8 first, so a character with its high bit set
// is not sign-extended over the other bytes.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

using Ids = std::vector<unsigned long>;

// A song that spools (two empty streams) or is taken for a store's.
class BurnSong : public TestSong {
public:
    // Notes whether both spool flags were already set at the moment of spooling, then hands back
    // two empty CAS_Null streams and status 0; the burn test checks that the flags were set during
    // the spool and cleared afterwards.
    int MT_SpoolSong(CSpooler** graphics, CSpooler** audio, bool*, bool, bool) override {
        i_flagsWhileSpooling = i_spoolFlagsB[0] && i_spoolFlagsB[1];
        *audio = new CAS_Null;
        *graphics = new CAS_Null;
        return 0;
    }
    // Setting i_storeB makes the song report that it belongs to a music store, which is one of the
    // ways the burn test spoils a song.
    bool Is_In_MusicStore() override { return i_storeB; }
    bool i_storeB = false;
    bool i_flagsWhileSpooling = false;
};

// Each test gets a temporary home with default files, fresh preferences and a TestLibrary; every
// list made through NewList is deleted again in TearDown.
class PerItem : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        i_prefs = std::make_unique<CPreferences>();
        i_db = std::make_unique<TestLibrary>();
    }
    void TearDown() override {
        // Lists go first, then singers, then songs, then the library and the preferences; the
        // singer map is copied before the deletes, so the loop walks a snapshot rather than the
        // library's own map.
        for (CPlayList*& list : i_lists) delete_CPlayLstP(list);
        for (auto& [id, singer] : std::map<unsigned long, CSinger*>(i_db->i_singerMap)) delete singer;
        DisposeSongs(*i_db);
        i_db.reset();
        i_prefs.reset();
        FileTestHome::TearDown();
    }
    // Registers the list with the library and keeps it in i_lists, so a test that deletes a list
    // itself must also take it out of i_lists.
    CPlayList* NewList(SDB_SourceType type, const char* name = "Items") {
        i_lists.push_back(new_CPlayLstP(i_db.get(), type, name, kNewListID));
        i_db->AddPlayList(i_lists.back());
        return i_lists.back();
    }
    // The song type is a parameter so the burn test can make BurnSong; an empty album or artist,
    // or a zero track, leaves that key unset.
    template <class Song = TestSong>
    Song* NewSong(unsigned long id, const char* name, const char* album = "", const char* artist = "",
                  long track = 0) {
        auto* song = new Song;
        i_db->AddSong(song, id);
        song->GetMeta()->SetValue(Key("name"), name);
        if (*album) song->GetMeta()->SetValue(Key("albm"), album);
        if (*artist) song->GetMeta()->SetValue(Key("arts"), artist);
        if (track) song->GetMeta()->SetValue(Key("trak"), track);
        return song;
    }
    // Gives the song an MP3 and a CD+G file of its own.
    void GiveFiles(CSong* song, const char* base, const char* graphicsExt = ".cdg") {
        FSRef audio, graphics;
        // A failing ASSERT here returns only from this helper, not from the test that called it.
        ASSERT_EQ(FSPathMakeRef(MakeFile(i_home + "/songs/" + base + ".mp3"), &audio), 0);
        ASSERT_EQ(FSPathMakeRef(MakeFile(i_home + "/songs/" + base + graphicsExt), &graphics), 0);
        ASSERT_EQ(song->SetFileRef(SDB_SongFile_AUDIO, &audio, false), 0);
        ASSERT_EQ(song->SetFileRef(SDB_SongFile_VIDEO, &graphics, false), 0);
    }
    // Answers the ID it was given, so the call can sit directly in a loop's list of IDs.
    unsigned long AddSinger(unsigned long id, bool present) {
        auto* singer = new CSinger(i_db.get(), id, SuperString("Singer"));
        singer->SetPresent(present);
        i_db->AddSinger(singer);
        return id;
    }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<TestLibrary> i_db;
    std::vector<CPlayList*> i_lists;
};

TEST_F(PerItem, RotationCleanUpKeepsPresentSingers) {
    CPlayList* kj = NewList(kSourceDB_KJ_ROTATION);
    // The 5 is the song of each singer item; only the singers' presence matters to this walk.
    for (unsigned long id : {AddSinger(60, true), AddSinger(61, true)})
        kj->AddItem1(id, SDB_kOrphanID, SDB_kPLItem_SINGER, 5, long(SDB_Index_NONE), false);
    bool removed = false;
    // With both singers present the walk removes nothing, and the flag stays false.
    EXPECT_EQ(kj->ForEachPLItem(SDB_ForEachType_REMOVE_MISSING, &removed, false), 0);
    EXPECT_FALSE(removed);
    EXPECT_EQ(kj->size(), 2u);

    // Absent singers and singers that are gone leave it.
    i_db->GetSinger(61)->SetPresent(false);
    // Singer 999 was never added to the library, so its item counts as a singer that is gone.
    kj->AddItem1(999, SDB_kOrphanID, SDB_kPLItem_SINGER, 5, long(SDB_Index_NONE), false);
    EXPECT_EQ(kj->ForEachPLItem(SDB_ForEachType_REMOVE_MISSING, &removed, false), 0);
    EXPECT_TRUE(removed);
    // Singer 61 is now absent and 999 is gone, so of the three items only singer 60's is left.
    ASSERT_EQ(kj->size(), 1u);
    EXPECT_EQ(kj->GetIndSortedItem(0)->GetItemID(), 60u);

    // Only the KJ and manual rotations are cleaned.
    CPlayList* playlist = NewList(kSourceDB_PLAYLIST);
    // Song 5 does not exist, yet on a plain playlist RemoveMissing leaves the item, and the one
    // assertion it raises is caught by the presenter.
    AddSongItem(playlist, 5);
    RecordingPresenter assertions;
    EXPECT_EQ(playlist->RemoveMissing(), 0);
    EXPECT_EQ(playlist->size(), 1u);
    EXPECT_EQ(assertions.Count(), 1u);
}

TEST_F(PerItem, FindKinds) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST);
    NewSong(10, "Crazy", "Hits", "Patsy", 1);
    NewSong(11, "Crazy", "Hits", "PATSY", 2);
    NewSong(12, "Crazy", "Live", "Patsy", 2);
    NewSong(13, "Other", "Hits", "Patsy", 3);
    Ids pli;
    for (unsigned long song : {10ul, 11ul, 12ul, 13ul}) pli.push_back(AddSongItem(list, song));
    // Song 77 is not in the library, so every find below has to pass over an item that has no
    // song.
    AddSongItem(list, 77); // no song

    struct NameAlbum {
        SInt16 track;
        const char* album;
        unsigned long expected; // the PLI ID found, -2 none
    };
    // Track -1 matches any track, so the first item in order wins; "Hits" with track 2 skips song
    // 10, which is track 1; track 3 finds nothing because song 13 is named "Other"; "hits" misses
    // "Hits" because albums are compared byte for byte.
    const NameAlbum byName[] = {
        {-1, "Hits", pli[0]}, // any track: the first
        {2, "Hits", pli[1]},  // the song of another track never matches
        {2, "Live", pli[2]},  {3, "Hits", kNoneID}, {-1, "hits", kNoneID}, // byte for byte
    };
    for (const NameAlbum& c : byName) {
        SDB_FindRec rec;
        rec.i_kind = kSDB_FindBy_NameAlbum;
        rec.i_name = "Crazy";
        rec.i_album = c.album;
        rec.i_track = c.track;
        EXPECT_EQ(list->ForEachPLItem(SDB_ForEachType_FIND, &rec, false), 0);
        // The song handed back must be the found item's own song, not merely one with the same
        // fields.
        EXPECT_EQ(rec.i_foundItemP ? rec.i_foundItemP->GetPLI_ID() : kNoneID, c.expected)
            << c.track << c.album;
        if (rec.i_foundItemP) {
            EXPECT_EQ(rec.i_foundSongP, rec.i_foundItemP->GetSong(false));
        }
    }

    // Name and artist, upper case against any case: every match.
    Ids found;
    // Name and artist are matched without regard to case, so songs 10, 11 and 12 all match, while
    // 13 ("Other") and the songless item 77 do not.
    EXPECT_EQ(list->FindAlbumList(SuperString("CRAZY"), SuperString("PATSY"), &found), 0);
    EXPECT_EQ(found, (Ids{pli[0], pli[1], pli[2]}));

    // Another item of the same name and album.
    CSong* crazy = i_db->GetSong_NoIdle(10);
    // The item passed in is skipped itself, so song 10's equivalent is pli[1], song 11 with the
    // same name and album; song 13 has no other item with its name.
    CPlayListItem* twin = list->EquivalentExists(crazy, pli[0]);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetPLI_ID(), pli[1]);
    EXPECT_EQ(list->EquivalentExists(i_db->GetSong_NoIdle(13), pli[3]), nullptr);

    // By song, in a rotation only.
    CPlayList* kj = NewList(kSourceDB_KJ_ROTATION);
    Ids singers;
    // The singer IDs are 200, 201 and 202, since singers.size() is read before each push; their
    // songs are 10, 11 and 10.
    for (unsigned long song : {10ul, 11ul, 10ul})
        singers.push_back(kj->AddItem1(200 + singers.size(), SDB_kOrphanID, SDB_kPLItem_SINGER, song,
                                       long(SDB_Index_NONE), false)
                              ->GetPLI_ID());
    Ids holding;
    // Song 10 is held by the first and third singers, in list order.
    EXPECT_TRUE(kj->FindSongVecInRotation(10, holding));
    EXPECT_EQ(holding, (Ids{singers[0], singers[2]}));
    RecordingPresenter assertions;
    holding.clear();
    // On a plain playlist the search answers false and raises one assertion.
    EXPECT_FALSE(list->FindSongVecInRotation(10, holding));
    EXPECT_EQ(assertions.Count(), 1u);
}

TEST_F(PerItem, DiscInformationNeverRenumbersADisc) {
    struct Case {
        const char* what;
        SDB_SourceType type;
        SDB_ForEachType action;
        std::vector<long> tracks;
        bool dirty;
    };
    // Titles are always written; the track numbers show which source won, since the songs carry 1,
    // 2, 3 and the entries carry 7, 8, 9. Only the CD action on a disc marks the list dirty.
    const Case cases[] = {
        {"a disc keeps its tracks", kSourceDB_CD, SDB_ForEachType_SET_DISC_INFO_CD, {1, 2, 3}, true},
        {"a disc, not marked here", kSourceDB_CD, SDB_ForEachType_SET_DISC_INFO_VEC, {1, 2, 3}, false},
        {"a playlist takes the entries' tracks",
         kSourceDB_PLAYLIST,
         SDB_ForEachType_SET_DISC_INFO_VEC,
         {7, 8, 9},
         false},
    };
    unsigned long nextSong = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPlayList* list = NewList(c.type, "Disc");
        std::vector<CSong*> songs;
        for (long track : {1, 2, 3}) {
            songs.push_back(NewSong(nextSong, "Track", "", "", track));
            AddSongItem(list, nextSong++);
        }
        // Clears the dirty mark left by adding items, so the check below sees only what the walk
        // did.
        list->SetDirty(false);
        std::vector<FDB_Entry> entries(3);
        const char* titles[] = {"One", "Two", "Three"};
        for (size_t i = 0; i < 3; ++i) {
            entries[i].title = SuperString(titles[i]);
            entries[i].trackNumber = uint32_t(7 + i);
        }
        EXPECT_EQ(list->ForEachPLItem(c.action, &entries, false), 0);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(songs[i]->GetName().std_str(), titles[i]);
            EXPECT_EQ(songs[i]->GetTrack(), c.tracks[i]);
        }
        EXPECT_EQ(list->IsDirty(), c.dirty);

        // Read back, entry by entry.
        std::vector<FDB_Entry> read(3);
        // The read-back walk fills each entry from its item, so entry 1 takes the title written in
        // and entry 2 takes the track that case kept.
        EXPECT_EQ(list->ForEachPLItem(SDB_ForEachType_GET_DISC_INFO_VEC, &read, false), 0);
        EXPECT_EQ(read[1].title.std_str(), "Two");
        EXPECT_EQ(long(read[2].trackNumber), c.tracks[2]);
    }
}

TEST_F(PerItem, ABurnWalkStopsAtTheFirstSongThatCannotBeBurned) {
    struct Case {
        const char* what;
        std::function<void(BurnSong*)> spoil;
        const char* alert;
    };
    // Each case spoils only the third song; the first two must still be prepared and the fourth
    // must never be reached.
    const Case cases[] = {
        {"a store song", [](BurnSong* song) { song->i_storeB = true; },
         "The song \u201cThird\u201d is from a music store, and must be purchased first."},
        {"a missing song",
         [this](BurnSong* song) {
             GiveFiles(song, "gone");
             std::filesystem::remove(i_home + "/songs/gone.mp3");
         },
         "The song \u201cThird\u201d is missing."},
        {"a song of another format",
         [this](BurnSong* song) {
             GiveFiles(song, "movie", ".mp4");
             song->GetMeta()->SetValue(Key("Frmt"), "MP4");
         },
         "To burn a song to a CD+G disc, it must be in \u201cAudio+G\u201d format (typically "
         "\u201cMP3+G\u201d). The "
         "song \u201cThird\u201d has the format \u201cMP4\u201d."},
    };
    unsigned long nextSong = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPlayList* list = NewList(kSourceDB_PLAYLIST, "Burn");
        std::vector<BurnSong*> songs;
        for (const char* name : {"First", "Second", "Third", "Fourth"}) {
            BurnSong* song = NewSong<BurnSong>(nextSong, name);
            // The third song gets no files here, so in each case its only files come from spoil;
            // the others get names such as "First30", so each case has files of its own.
            if (songs.size() != 2) GiveFiles(song, (std::string(name) + std::to_string(nextSong)).c_str());
            AddSongItem(list, nextSong++);
            songs.push_back(song);
        }
        c.spoil(songs[2]);
        RecordingPresenter alerts;
        std::vector<CAS_BIN_Muxer*> muxers;
        // The walk fails with -1 at the third song, but keeps the muxers it has already built, one
        // for each of the first two songs.
        EXPECT_EQ(list->ForEachPLItem(SDB_ForEachType_BURN_PREP, &muxers, false), -1);
        ASSERT_EQ(muxers.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(muxers[i]->GetSong(), songs[i]);
            EXPECT_NE(muxers[i]->GetAudio(), nullptr);
            EXPECT_NE(muxers[i]->GetSubCode(), nullptr);
            EXPECT_TRUE(muxers[i]->IsResetSizes());
            // Both spool flags were set while the song spooled, and both are cleared once the walk
            // is done with it.
            EXPECT_TRUE(songs[i]->i_flagsWhileSpooling);
            EXPECT_FALSE(songs[i]->i_spoolFlagsB[0] || songs[i]->i_spoolFlagsB[1]);
            // The test holds these muxers and releases each of them itself.
            muxers[i]->Release();
        }
        // The alert arrives asynchronously, so the main thread is pumped until it shows; the extra
        // 50 ms of pumping lets a second alert appear if there were one.
        EXPECT_TRUE(PumpUntil([&] { return alerts.Count() >= 1; }));
        PumpFor(0.05);
        EXPECT_EQ(alerts.Shown(), (std::vector<std::string>{c.alert}));
        // The check alone builds nothing.
        std::vector<CAS_BIN_Muxer*> none;
        // The check alone fails the same way and shows the alert again, but leaves the vector
        // empty.
        EXPECT_EQ(list->ForEachPLItem(SDB_ForEachType_BURN_CHECK, &none, false), -1);
        EXPECT_TRUE(none.empty());
        EXPECT_TRUE(PumpUntil([&] { return alerts.Count() >= 2; }));
    }
}

TEST_F(PerItem, FreshPLIIDsAreTheLowestFreeSlotsInTheSameOrder) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST);
    Ids pli;
    for (unsigned long song : {1ul, 2ul, 3ul, 4ul}) pli.push_back(AddSongItem(list, song));
    // Songs 3 and 4 remain, with PLI IDs pli[2] and pli[3]; the reorder puts song 4 first.
    list->DeleteItem(pli[0]);
    list->DeleteItem(pli[1]);
    list->ReorderSong1(2, 1); // 4, 3
    CPlayListItem* current = list->GetPLItem(pli[3]);
    list->SetCurPliP(current);
    // Renumbering gives the two items the free IDs 1 and 2; only the set of IDs is checked, so
    // which item gets which ID is left open, while the sort order 4, 3 must stay.
    EXPECT_EQ(list->ForEachPLItem(SDB_ForEachType_NEW_PLI_ID, nullptr, false), 0);
    Ids order, songs;
    for (long n = 0; n < 2; ++n) {
        order.push_back(list->GetIndSortedItem(n)->GetPLI_ID());
        songs.push_back(list->GetIndSortedItem(n)->GetSongID());
    }
    EXPECT_EQ(songs, (Ids{4, 3}));
    EXPECT_EQ(std::set<unsigned long>(order.begin(), order.end()), (std::set<unsigned long>{1, 2}));
    // The current item pointer survives the renumbering, and it can be found under its new ID.
    EXPECT_EQ(list->GetCurPliP(), current);
    EXPECT_EQ(list->GetPLItem(current->GetPLI_ID()), current);
}

TEST_F(PerItem, DisposingItemsLeavesNoSlotBehind) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST);
    Ids pli;
    for (unsigned long song : {1ul, 2ul, 3ul}) pli.push_back(AddSongItem(list, song));
    const long items = CPlayListItem::LiveCount();
    // The dispose walk frees all three items, which the process-wide count of live items shows,
    // and it empties every slot.
    EXPECT_EQ(list->ForEachPLItem(SDB_ForEachType_DISPOSE, nullptr, false), 0);
    EXPECT_EQ(CPlayListItem::LiveCount(), items - 3);
    EXPECT_EQ(list->size(), 0u);
    for (unsigned long id : pli) EXPECT_EQ(list->GetPLItem_By_PLI_Index(long(id)), nullptr);
    // The list goes afterwards without touching them again.
    delete_CPlayLstP(i_lists.back());
    i_lists.pop_back();
}

TEST_F(PerItem, SaveWalksAndAWorkersWalk) {
    // Code 1 writes every item; a singer's row file begins with the library.
    CPlayList* library = new_CPlayLstP(i_db.get(), kSourceDB_LIBRARY, nullptr, kNewListID);
    CPlayList* sources = new_CPlayLstP(i_db.get(), kSourceDB_SOURCES, nullptr, SDB_kSourcesID);
    i_db->AddPlayList(sources);
    i_db->AddPlayList(library);
    CPlayList* list = NewList(kSourceDB_PLAYLIST);
    // Songs 1 to 3 exist, while item 4 has no song.
    for (unsigned long song : {1ul, 2ul, 3ul}) AddSongItem(list, NewSong(song, "Song")->GetSongID());
    AddSongItem(list, 4); // no song
    CPlayList* row = NewList(kSourceDB_SINGER);
    // Its references name lists that exist: each writes that list's entry.
    for (unsigned long id : {list->GetID(), library->GetID()})
        row->AddItem1(id, SDB_kOrphanID, SDB_kPLItem_PLAYLIST, kNoneID, long(SDB_Index_NONE), false);
    struct Case {
        CPlayList* list;
        SDB_ForEachType action;
        CFIndex entries;
    };
    // The web form leaves out an item whose song is missing.
    for (const Case& c : {Case{list, SDB_ForEachType_SAVE, 4}, Case{row, SDB_ForEachType_SAVE_EXPORT, 3},
                          Case{list, SDB_ForEachType_SAVE_WEB, 3}}) {
        SDB_SaveRec rec;
        // Each case gets a new array, which is released after its count has been checked.
        rec.i_arrayP = CFArrayCreateMutable(0);
        EXPECT_EQ(c.list->ForEachPLItem(c.action, &rec, false), 0);
        EXPECT_EQ(CFArrayGetCount(rec.i_arrayP), c.entries) << c.action;
        CFRelease(rec.i_arrayP);
    }

    // A worker's walk runs on the main thread; a list gone by then answers
    // -1730.
    Ids songs;
    // The status starts at 1, so a walk that never ran cannot pass as 0.
    int status = 1;
    // The collected IDs are 1, 2 and 3, so the item without a song is left out.
    OnWorkerPumping([&] { status = list->ForEachPLItem(SDB_ForEachType_COLLECT_IDS, &songs, false); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(songs, (Ids{1, 2, 3}));
    // This list is never added to the library, so when the main thread runs the walk it answers
    // -1730.
    CPlayList* unregistered = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Gone", kNewListID);
    OnWorkerPumping(
        [&] { status = unregistered->ForEachPLItem(SDB_ForEachType_COLLECT_IDS, &songs, false); });
    EXPECT_EQ(status, -1730);
    delete_CPlayLstP(unregistered);
    delete_CPlayLstP(library);
    delete_CPlayLstP(sources);
}

TEST_F(PerItem, TheSelectionWalkMapsWhatItsFunctorThrows) {
    CPlayList* list = NewList(kSourceDB_PLAYLIST);
    for (unsigned long song : {1ul, 2ul, 3ul}) AddSongItem(list, song);
    // The selection covers every item of the list, and it serves as both the range and the set
    // walked.
    SDB_Selection all(list);
    list->GetAsSelection(&all);
    struct Case {
        const char* what;
        std::function<void()> thrower;
        int expected;
    };
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"an integer", [] { throw -43; }, -43},
        {"out of memory", [] { throw std::bad_alloc(); }, -41},
        {"another exception", [] { throw std::runtime_error("x"); }, -5361},
    };
    for (const Case& c : cases) {
        int visits = 0;
        const int status = SDB_Selection_ForEach_Range(
            all, all,
            [&](CPlayListItem*) {
                // The functor throws on its second visit; a throw ends the walk there, so any
                // throw leaves two visits and no throw gives three.
                if (++visits == 2) c.thrower();
            },
            0, -1, false);
        // A thrown int comes back as the status itself, std::bad_alloc as -41, and any other
        // exception as -5361.
        EXPECT_EQ(status, c.expected) << c.what;
        EXPECT_EQ(visits, c.expected ? 2 : 3) << c.what;
    }
    // An end of size + 1 is the whole selection, in both directions.
    Ids forwards, backwards;
    // With 3 items an end of 4 is size + 1 and covers them all; the last argument, when true,
    // walks from the back.
    SDB_Selection_ForEach_Range(
        all, all, [&](CPlayListItem* item) { forwards.push_back(item->GetSongID()); }, 0, 4, false);
    SDB_Selection_ForEach_Range(
        all, all, [&](CPlayListItem* item) { backwards.push_back(item->GetSongID()); }, 0, 4, true);
    EXPECT_EQ(forwards, (Ids{1, 2, 3}));
    EXPECT_EQ(backwards, (Ids{3, 2, 1}));
}

} // namespace
