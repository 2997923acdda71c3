// The playlist item: how it is made and what its IDs resolve to, its meta
// made once on first use, its display text from the rotation template, its
// clipboard lines and pasted lines, and its step of a rotation's summary.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "files/FileTestHome.h"
#include "playlists/CSinger.h"
#include "playlists/PlaylistTestSupport.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "support/FileEnvironment.h"

namespace {

// The Items fixture installs the default files, creates the preferences and a TestLibrary, and
// adds a ColumnList to that library. Tests make items either with AddSong, which puts a song item
// into that list, or with new_CPLItemP for items that belong to no list, which they free with
// DeletePliP. TearDown runs in reverse order: it deletes the list, removes and deletes every
// singer, disposes of the songs, and then releases the library before the preferences. Most tests
// are table-driven, and each case's first field labels a failure.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// Packs four characters big-endian into a UInt32, so the 'n' of Key("name") lands in the top byte.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// A list whose visible columns the test sets.
class ColumnList : public CPlayList {
public:
    ColumnList(CSongDatabase* db, SDB_SourceType type) : CPlayList(db, type, "Columns", kNewListID) {}
    // Copying to the clipboard and pasting both see exactly the columns that a test stores in
    // i_columns.
    std::vector<UInt32> GetColumns() const override { return i_columns; }
    std::vector<UInt32> i_columns;
};

class Items : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        i_prefs = std::make_unique<CPreferences>();
        i_db = std::make_unique<TestLibrary>();
        i_list = new ColumnList(i_db.get(), kSourceDB_PLAYLIST);
        i_db->AddPlayList(i_list);
    }
    void TearDown() override {
        delete i_list;
        // The loop walks a copy of the map so that RemoveSinger can change i_singerMap without
        // invalidating the iteration.
        for (auto& [id, singer] : std::map<unsigned long, CSinger*>(i_db->i_singerMap)) {
            i_db->RemoveSinger(singer);
            delete singer;
        }
        DisposeSongs(*i_db);
        i_db.reset();
        i_prefs.reset();
        FileTestHome::TearDown();
    }
    // A song item; its song joins the library when it is not there yet (a
    // song item's values are its song's).
    CPlayListItem* AddSong(unsigned long songID) {
        // The song is only added when it is missing, so two calls with one ID give two items that
        // share one song.
        if (!i_db->GetSong_NoIdle(songID)) i_db->AddSong(new TestSong, songID);
        return i_list->AddItem1(songID, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE), false);
    }
    CSinger* NewSinger(unsigned long id, const char* name) {
        auto* singer = new CSinger(i_db.get(), id, SuperString(name));
        i_db->AddSinger(singer);
        return singer;
    }
    // Gives AppendInfoText an empty buffer, so the returned string holds exactly one line's bytes.
    static std::string Line(CPlayListItem* item, CopyTextType type) {
        std::vector<unsigned char> buffer;
        item->AppendInfoText(buffer, type);
        return std::string(buffer.begin(), buffer.end());
    }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<TestLibrary> i_db;
    ColumnList* i_list = nullptr;
};

TEST_F(Items, AnItemIsMadeAsAnOrphan) {
    RecordingPresenter assertions;
    // An item made with the orphan ID has no PLI_ID, sort index -2 and no owner, and giving it a
    // PLI_ID afterwards raises exactly one assertion.
    CPlayListItem* item = new_CPLItemP(i_db.get(), 7, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID);
    EXPECT_EQ(item->GetPLI_ID(), kNoneID);
    EXPECT_EQ(item->GetIndex_Sort1(), -2);
    EXPECT_EQ(item->GetOwningPlaylist(), nullptr);
    EXPECT_EQ(assertions.Count(), 0u);
    item->SetPLI_ID(0);
    EXPECT_EQ(assertions.Count(), 1u);
    DeletePliP(item);

    // Passing a list ID other than the orphan ID asserts, and the item still gets no PLI_ID.
    CPlayListItem* wrong = new_CPLItemP(i_db.get(), 7, 5, SDB_kPLItem_SONG, kNoneID);
    EXPECT_EQ(assertions.Count(), 2u);
    EXPECT_EQ(wrong->GetPLI_ID(), kNoneID);
    DeletePliP(wrong);
}

TEST_F(Items, AnItemsMetaIsOneWhicheverThreadsAskFirst) {
    // Twenty rounds, each one racing six threads to the first GetMeta of a fresh item; every
    // thread must get the same meta, and so must a later call.
    for (int round = 0; round < 20; ++round) {
        CPlayListItem* item = new_CPLItemP(i_db.get(), 7, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID);
        std::atomic<bool> go{false};
        std::vector<CMeta_PLItem*> seen(6, nullptr);
        std::vector<std::thread> askers;
        for (size_t t = 0; t < seen.size(); ++t)
            askers.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                // Each thread writes only its own slot, so seen needs no lock, and join makes
                // those writes visible to the checks below.
                seen[t] = item->GetMeta();
            });
        go = true;
        for (std::thread& asker : askers) asker.join();
        ASSERT_NE(seen[0], nullptr);
        for (CMeta_PLItem* meta : seen) EXPECT_EQ(meta, seen[0]);
        EXPECT_EQ(item->GetMeta(), seen[0]);
        EXPECT_EQ(seen[0]->GetItem(), item);
        DeletePliP(item);
    }
}

TEST_F(Items, SongIDsByType) {
    auto* song = new TestSong;
    i_db->AddSong(song, 40);
    CPlayList* empty = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Empty", kNewListID);
    i_db->AddPlayList(empty);
    CPlayList* holder = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Holder", kNewListID);
    i_db->AddPlayList(holder);
    // holder gets a single item for song 40, which is what a reference to holder resolves to.
    AddSongItem(holder, 40);

    struct Case {
        const char* what;
        unsigned long itemID;
        SDB_kPLItem_Type type;
        unsigned long songField;
        unsigned long raw;
        unsigned long resolved;
    };
    // raw is GetSongID(true), the stored song field, and resolved is GetSongID(false). For a song
    // item the field is kNoneID and the item's own ID, 7, is its song. A reference resolves to its
    // list's first song, 40 for holder, and to kNoneID when the list is empty or unknown.
    const Case cases[] = {
        {"a song item is its song", 7, SDB_kPLItem_SONG, kNoneID, kNoneID, 7},
        {"a singer item carries its next song", 9, SDB_kPLItem_SINGER, 12, 12, 12},
        {"a reference gives its list's first song", holder->GetID(), SDB_kPLItem_PLAYLIST, kNoneID, kNoneID, 40},
        {"a reference to an empty list", empty->GetID(), SDB_kPLItem_PLAYLIST, kNoneID, kNoneID, kNoneID},
        {"a reference to no list", 123456, SDB_kPLItem_PLAYLIST, kNoneID, kNoneID, kNoneID},
    };
    for (const Case& c : cases) {
        CPlayListItem* item = new_CPLItemP(i_db.get(), c.itemID, SDB_kOrphanID, c.type, c.songField);
        EXPECT_EQ(item->GetSongID(true), c.raw) << c.what;
        EXPECT_EQ(item->GetSongID(false), c.resolved) << c.what;
        DeletePliP(item);
    }
    delete_CPlayLstP(empty);
    delete_CPlayLstP(holder);
}

TEST_F(Items, TheDisplayTextFollowsTheTemplate) {
    CSinger* ann = NewSinger(50, "Ann");
    struct Case {
        const char* what;
        const char* templateText;
        bool withSinger;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"no singer: no leading space", "[SNGR] sings [name]", false, "Crazy", "sings Crazy"},
        {"the singer's name", "[SNGR] sings [name]", true, "Crazy", "Ann sings Crazy"},
        {"no singer: the colon goes", "[nick]: [name]", false, "Crazy", "Crazy"},
        {"a singer without a nickname shows his name", "[nick]: [name]", true, "Crazy", "Ann: Crazy"},
        {"a placeholder in a value stays as it is", "[name]!", false, "[name]", "[name]!"},
        {"no template keys", "Up next", false, "Crazy", "Up next"},
    };
    for (const Case& c : cases) {
        // The template is set before the item's text is built, and each case replaces the previous
        // template.
        i_prefs->SetValue("Messenger Rotation Template", c.templateText);
        // Each case adds a fresh item for song 60 and deletes it at the end, so no case's singer
        // reaches the next; the song stays, and its name is overwritten.
        CPlayListItem* item = AddSong(60);
        if (c.withSinger) item->SetSongSingerID(ann->GetSingerID());
        item->GetMeta()->SetValue(Key("name"), c.name);
        EXPECT_EQ(item->GetString().std_str(), c.expected) << c.what;
        i_list->DeleteItem(item->GetPLI_ID());
    }
}

TEST_F(Items, ClipboardLines) {
    NewSinger(50, "Ann");
    CPlayListItem* singerItem =
        i_list->AddItem1(50, SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID, long(SDB_Index_NONE), false);
    CPlayListItem* songItem = AddSong(61);
    // The tab inside the name shows how each copy format treats it: quoted as it is, or turned
    // into a space.
    songItem->GetMeta()->SetValue(Key("name"), "Cra\tzy");
    songItem->GetMeta()->SetValue(Key("arts"), "Patsy");
    // stIx sits between name and arts, and for songItem, the list's second item, it comes out as
    // 2.
    i_list->i_columns = {Key("name"), Key("stIx"), Key("arts")};

    struct Case {
        const char* what;
        CPlayListItem* item;
        CopyTextType type;
        const char* expected;
    };
    const Case cases[] = {
        // Three fields, one newline, no trailing comma; a singer without a
        // nickname is shown by his name.
        {"singers", singerItem, kCopyText_Singers, "\"Ann\",\"Ann\",\n"},
        {"songs", songItem, kCopyText_Songs, "\"Cra\tzy\",\"Patsy\",,2,,,\n"},
        {"columns, tabs: a tab inside a field becomes a space", songItem, kCopyText_ColumnsTab,
         "Cra zy\t2\tPatsy\n"},
        {"columns, commas", songItem, kCopyText_ColumnsComma, "\"Cra\tzy\",2,\"Patsy\"\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Line(c.item, c.type), c.expected) << c.what;

    // Lines append to what the buffer holds.
    std::vector<unsigned char> buffer;
    singerItem->AppendInfoText(buffer, kCopyText_Singers);
    singerItem->AppendInfoText(buffer, kCopyText_Singers);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "\"Ann\",\"Ann\",\n\"Ann\",\"Ann\",\n");
}

TEST_F(Items, APastedLineFillsTheEditableColumns) {
    CPlayListItem* item = AddSong(62);
    // albm holds Old before the paste so that the test can see the missing fourth field clear it.
    item->GetMeta()->SetValue(Key("albm"), "Old");
    i_list->i_columns = {Key("name"), Key("stIx"), Key("arts"), Key("albm")};
    // Fields map onto i_columns in order: New goes to name, 7 to stIx, Artist to arts, and nothing
    // to albm.
    item->PasteLine(SuperString("New\t7\tArtist"));
    EXPECT_EQ(item->GetMeta()->GetAsString(Key("name")).std_str(), "New");
    EXPECT_EQ(item->GetMeta()->GetAsString(Key("arts")).std_str(), "Artist");
    // A missing field is "-", which clears the column.
    EXPECT_EQ(item->GetMeta()->GetAsString(Key("albm")).std_str(), "");
    // The manual position is no editable column.
    EXPECT_EQ(item->GetIndex_Sort1(), 1);
}

TEST_F(Items, RelationsAndSettings) {
    CPlayListItem* first = AddSong(70);
    CPlayListItem* second = AddSong(71);
    // Detaching the current item from its list clears the list's current item; the item is
    // reattached at once so that the later steps act on a member of the list.
    i_list->SetCurPliP(first);
    first->SetOwningPlaylist(nullptr);
    EXPECT_EQ(i_list->GetCurPliP(), nullptr);
    first->SetOwningPlaylist(i_list);

    // Swap exchanges the items' songs but keeps their PLI_IDs, so first still has ID 1 and now
    // holds song 71.
    EXPECT_TRUE(first->Swap(second));
    EXPECT_EQ(first->GetItemID(), 71u);
    EXPECT_EQ(second->GetItemID(), 70u);
    EXPECT_EQ(first->GetPLI_ID(), 1u);

    first->SetTempo(1.25f);
    first->SetPitch(-3);
    first->SetVocalTrack(KT_SuppressTrackType(2));
    EXPECT_FLOAT_EQ(first->GetTempo(), 1.25f);
    EXPECT_EQ(first->GetPitch(), -3);
    EXPECT_EQ(first->GetVocalTrack(), KT_SuppressTrackType(2));

    second->SetRecent();
    // The recent index reported is 2, second's place in the list.
    EXPECT_EQ(i_list->GetItemVec().index_recent(), 2);
    EXPECT_FALSE(first->IsSelected());
    {
        // The selection is written through a scoped writer, and IsSelected is checked once the
        // block has ended; entry 1 is first's PLI_ID.
        CPlayList::ScWriteableSelection write(i_list);
        write.GetSelection().Insert(1);
    }
    EXPECT_TRUE(first->IsSelected());
}

TEST_F(Items, ARotationCountsOnlyWhatIsLeftOfTheCurrentSong) {
    auto* playing = new TestSong;
    // 10.5 seconds are left of the song that is playing.
    playing->i_remaining = 10.5;
    i_db->AddSong(playing, 80);
    CPlayList* rotation = new_CPlayLstP(i_db.get(), kSourceDB_MANUAL_ROTATION, nullptr, kNewListID);
    for (unsigned long id : {80ul, 80ul, 80ul}) AddSongItem(rotation, id);
    CPlaylistSummary& summary = rotation->GetSummary();
    // The list sums up its songs as they come: the count by hand starts
    // from nothing.
    summary.PLS_Start();
    {
        SDB_Selection::ScWriteableItemVec write(summary.GetRotationOrder(), true);
        // The rotation order lists the three items by PLI_ID.
        write.GetItemVec() = {1, 2, 3};
    }
    summary.SetCurrentPosition(1);
    for (unsigned long pli : {1ul, 2ul, 3ul}) rotation->GetPLItem(pli)->Summary_Add();
    // The item at the current position adds only its remainder: 10.5 × 75 = 787.5, stored as 787.
    EXPECT_EQ(summary.GetDuration(), 787u); // 10.5 s of 1/75 s

    // A plain list counts its songs in full, never a remainder.
    CPlayListItem* plain = AddSong(80);
    plain->Summary_Add();
    // The plain list's summary stays 0, so i_remaining is not added for a song outside a rotation.
    EXPECT_EQ(i_list->GetSummary().GetDuration(), 0u);
    delete_CPlayLstP(rotation);
}

} // namespace
