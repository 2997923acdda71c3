// Finding another record of a song in the library: by name, artist and album
// narrowed by rendition and track, or by the list's finder; the song itself,
// store songs, songs outside the library, and the search's log line.

#include <gtest/gtest.h>

#include <functional>

#include "foundation/FourCharCodes.h"
#include "playlists/VenueTestHome.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"

namespace {

// Never read; its initialiser hands a WorkerTestEnv to SONVI_FILE_ENVIRONMENT.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Values for a test song. An empty rendition leaves the rendition unset rather than setting it
// empty.
struct SongValues {
    const char* name;
    const char* artist;
    const char* album;
    const char* rendition;
    long track;
};

class FindMatching : public VenueTestHome {
protected:
    // Songs 50 and 51 differ only by rendition, 52 differs by album, and 53 by name and track.
    // Song 60 is tied to the store list, whose source type is kSourceDB_MUSIC_STORE_FIRST.
    void SetUp() override {
        VenueTestHome::SetUp();
        i_store = new_CPlayLstP(i_db.get(), kSourceDB_MUSIC_STORE_FIRST, "Store", kNewListID);
        i_db->AddPlayList(i_store);
        AddLibrarySong(50, {"Crazy", "Patsy Cline", "Showcase", "", 1});
        AddLibrarySong(51, {"Crazy", "Patsy Cline", "Showcase", "Live", 1});
        AddLibrarySong(52, {"Crazy", "Patsy Cline", "Other Album", "", 1});
        AddLibrarySong(53, {"Walkin' After Midnight", "Patsy Cline", "Showcase", "", 2});
        AddLibrarySong(60, {"Sweet Dreams", "Patsy Cline", "Showcase", "", 3})->SetMusicStore(i_store);
    }
    // Probes are deleted here because they never enter the library. The store list is deleted
    // before the base teardown.
    void TearDown() override {
        for (CSong* probe : i_probes) delete probe;
        delete_CPlayLstP(i_store);
        VenueTestHome::TearDown();
    }

    // The values are written inside a ScSetReset_MetaLoading scope on the song's meta.
    static void Fill(CSong* song, const SongValues& v) {
        CSong::ScSetReset_MetaLoading loading(song->GetMeta(), true);
        CMeta* meta = song->GetMeta();
        meta->SetValue(FourCC("name"), v.name);
        meta->SetValue(FourCC("arts"), v.artist);
        meta->SetValue(FourCC("albm"), v.album);
        if (*v.rendition) meta->SetValue(FourCC("rdtn"), v.rendition);
        meta->SetValue(FourCC("trak"), v.track);
    }
    // Registers the song under the given ID, fills it, then adds a library item for it.
    CSong* AddLibrarySong(unsigned long id, const SongValues& v) {
        auto* song = new TestSong;
        song->i_dbP = i_db.get();
        i_db->AddSong(song, id);
        Fill(song, v);
        AddSongItem(i_library, id);
        return song;
    }
    // A song that is no record of the library.
    CSong* Probe(const SongValues& v) {
        // Owned by i_probes and deleted in TearDown.
        auto* song = new TestSong;
        Fill(song, v);
        i_probes.push_back(song);
        return song;
    }
    // The library's items (their songs, in PLI order) and song IDs.
    std::pair<std::vector<unsigned long>, std::vector<unsigned long>> Contents() {
        // Comparing this pair before and after a search shows whether the search left any item or
        // song behind.
        std::vector<unsigned long> items, songs;
        std::vector<CPlayListItem*> slots;
        i_library->GetItemSlots(slots);
        for (CPlayListItem* item : slots)
            if (item) items.push_back(item->GetSongID());
        i_db->GetAllSongsVec(songs);
        return {items, songs};
    }

    CPlayList* i_store = nullptr;
    std::vector<CSong*> i_probes;
};

TEST_F(FindMatching, ByNameArtistAlbumThenRenditionAndTrack) {
    const unsigned long kNone = 0;
    const struct {
        const char* what;
        std::function<CSong*()> song;
        bool dontFindSelf;
        unsigned long found; // 0: none
    } rows[] = {
        {"of two renditions, the equal one", [&] { return Probe({"Crazy", "Patsy Cline", "Showcase", "Live", 1}); },
         false, 51},
        {"of two renditions, the one without", [&] { return Probe({"Crazy", "Patsy Cline", "Showcase", "", 1}); },
         false, 50},
        {"names compare without case", [&] { return Probe({"CRAZY", "patsy cline", "Showcase", "", 1}); }, false,
         50},
        {"another track is no match", [&] { return Probe({"Crazy", "Patsy Cline", "Showcase", "", 9}); }, false,
         kNone},
        {"another album: only its own", [&] { return Probe({"Crazy", "Patsy Cline", "Other Album", "", 1}); },
         false, 52},
        {"an album of none", [&] { return Probe({"Crazy", "Patsy Cline", "Greatest Hits", "", 1}); }, false,
         kNone},
        {"the song itself", [&] { return i_db->GetSong_NoIdle(53); }, false, 53},
        {"the song itself, excluded", [&] { return i_db->GetSong_NoIdle(53); }, true, kNone},
        {"a store song never", [&] { return Probe({"Sweet Dreams", "Patsy Cline", "Showcase", "", 3}); }, false,
         kNone},
    };
    // For example, the Live probe finds 51 while the probe without a rendition finds 50, not 51.
    // Song 53 finds itself unless it is excluded, and store song 60 is never found.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto before = Contents();
        CSong* song = row.song();
        // A non-null sentinel shows whether the search wrote the item pointer at all.
        CPlayListItem* item = reinterpret_cast<CPlayListItem*>(1);
        CSong* found = i_db->FindMatchingSong(song, &item, kFindMatch_NameArtistAlbum, row.dontFindSelf,
                                              kSourceDB_LIBRARY);
        // Rows that expect nothing compare against 0, the value used here for no song.
        EXPECT_EQ(found ? found->GetSongID() : kNone, row.found);
        if (found) {
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->GetSongID(), row.found);
        } else if (item != reinterpret_cast<CPlayListItem*>(1)) {
            // Set only when a candidate was left, and then to null.
            EXPECT_EQ(item, nullptr);
        }
        // A song outside the library stood in it for the search alone.
        EXPECT_EQ(Contents(), before);
    }
}

TEST_F(FindMatching, ByTheListsFinder) {
    // This order finds 52 although the probe's artist differs, so the artist plays no part. Album
    // and track do, since track 4 finds nothing and sets the item to null.
    CPlayListItem* item = nullptr;
    CSong* found = i_db->FindMatchingSong(Probe({"Crazy", "Someone Else", "Other Album", "", 1}), &item,
                                          kFindMatch_NameAlbumTrack, false, kSourceDB_LIBRARY);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetSongID(), 52u);
    EXPECT_EQ(item->GetSongID(), 52u);

    EXPECT_EQ(i_db->FindMatchingSong(Probe({"Crazy", "Patsy Cline", "Other Album", "", 4}), &item,
                                     kFindMatch_NameAlbumTrack, false, kSourceDB_LIBRARY),
              nullptr);
    EXPECT_EQ(item, nullptr);

    // Nothing asks for the purchase-code order: none, after an assertion.
    RecordingPresenter alerts;
    EXPECT_EQ(i_db->FindMatchingSong(i_db->GetSong_NoIdle(50), &item, kFindMatch_PurchaseCode, false,
                                     kSourceDB_LIBRARY),
              nullptr);
    // The assertion arrives as one alert, so the test pumps until the presenter has seen it.
    EXPECT_TRUE(PumpUntil([&] { return alerts.Count() == 1; }));
}

TEST_F(FindMatching, TheSearchIsLogged) {
    // The first search finds 51 and logs its artist. The second, with track 7, finds none and logs
    // empty quotes.
    LogReader log;
    i_db->FindMatchingSong(Probe({"Crazy", "Patsy Cline", "Showcase", "Live", 1}), nullptr,
                           kFindMatch_NameArtistAlbum, false, kSourceDB_LIBRARY);
    i_db->FindMatchingSong(Probe({"Crazy", "Patsy Cline", "Showcase", "", 7}), nullptr, kFindMatch_NameArtistAlbum,
                           false, kSourceDB_LIBRARY);
    const std::string text = log.Text();
    // Found and not-found lines differ in the spacing after the tabs as well as in the word, so
    // both lines are matched in full.
    EXPECT_NE(text.find("Searching DB for existing \u201cCrazy\u201d\t\t Found \u201cPatsy Cline\u201d.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Searching DB for existing \u201cCrazy\u201d\t\tNot Found \u201c\u201d.\n"), std::string::npos)
        << text;
}

} // namespace
