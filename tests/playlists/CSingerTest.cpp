// The singer: his three lists under his own list, a sung song going from
// the head of Tonight to History, what a disposed singer answers, his
// folder (never outside "Singers") and keeping one of two copies of him.

#include <gtest/gtest.h>

#include <fstream>

#include "playlists/VenueTestHome.h"
#include "songs/CSingerMeta.h"
#include "songs/CSongMeta.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

using Ids = std::vector<unsigned long>;

// The song IDs of a list in its manual order.
Ids SongsOf(CPlayList* list) {
    // Items are read by sorted index from 0 to size−1, so the IDs come out in the list's manual
    // order.
    Ids songs;
    for (long n = 0; n < long(list->size()); ++n) songs.push_back(list->GetIndSortedItem(n)->GetSongID());
    return songs;
}

class Singer : public VenueTestHome {
protected:
    CSinger* NewSinger(const char* name) { return i_db->NewSinger(SuperString(name), true); }
};

TEST_F(Singer, HisListsHangUnderHisOwnList) {
    CSinger* ann = NewSinger("Ann");
    ASSERT_NE(ann, nullptr);
    CPlayList* own = ann->GetPlayList();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetSourceType(), kSourceDB_SINGER);
    EXPECT_EQ(own->GetParentPlaylistID(), i_venue->GetID());
    // The singer's own list holds three items, one for each of his lists.
    EXPECT_EQ(own->size(), 3u);
    const SDB_SourceType types[] = {kSourceDB_SINGER_PL_TONIGHT, kSourceDB_SINGER_PL_FAVORITES,
                                    kSourceDB_SINGER_PL_HISTORY};
    // Index 0, 1 and 2 map to Tonight, Favorites and History, in the order of the types array.
    for (short type = 0; type < 3; ++type) {
        CPlayList* list = ann->GetPlayList(type);
        ASSERT_NE(list, nullptr) << type;
        EXPECT_EQ(list->GetSourceType(), types[type]);
        EXPECT_EQ(list->GetID(), ann->GetListID(type));
        EXPECT_EQ(list->GetSinger(), ann);
        EXPECT_EQ(list->GetParentPlaylistID(), own->GetID());
        // Each list's self item must point back to the same list, which is how the list is reached
        // from its parent.
        EXPECT_EQ(list->GetSelfPliP()->GetPlayList(), list);
    }
    // Past his lists: logged, no list.
    LogReader log;
    // Valid indexes are 0 to 2; index 3 returns nullptr and logs the failure exactly once.
    EXPECT_EQ(ann->GetPlayList(3), nullptr);
    EXPECT_EQ(
        log.Count("$$$ FAIL!  Attempting to get singer \u201cAnn\u201d playlist index <3>, but max is <2>"),
        1u);

    // A list lost from the library is made again, empty, under its old ID.
    const unsigned long favoritesID = ann->GetListID(kSingerPL_Favorites);
    CPlayList* favorites = ann->GetPlayList(kSingerPL_Favorites);
    // RemovePlaylists empties the singer's own list. Favorites is then deleted outright, so
    // UpdateListsParentIDs has to rebuild it, empty, under the saved ID, and raise an alert.
    ann->RemovePlaylists();
    EXPECT_EQ(own->size(), 0u);
    delete_CPlayLstP(favorites);
    RecordingPresenter alerts;
    ann->UpdateListsParentIDs();
    EXPECT_EQ(own->size(), 3u);
    ASSERT_NE(ann->GetPlayList(kSingerPL_Favorites), nullptr);
    EXPECT_EQ(ann->GetPlayList(kSingerPL_Favorites)->GetID(), favoritesID);
    // The alert is polled for with PumpUntil, so it may appear after UpdateListsParentIDs returns;
    // it counts only if its text starts with the expected words.
    EXPECT_TRUE(PumpUntil([&] {
        for (const std::string& shown : alerts.Shown())
            if (shown.find("The singer \u201cAnn\u201d somehow lost their playlist \u201cFavorites\u201d") ==
                0)
                return true;
        return false;
    }));
}

TEST_F(Singer, ASungSongLeavesTheHeadOfTonightAndEntersHistoryOnce) {
    CSinger* ann = NewSinger("Ann");
    CPlayList* tonight = ann->GetPlayList(kSingerPL_Tonight);
    CPlayList* history = ann->GetPlayList(kSingerPL_History);
    AddSongItem(tonight, 10);
    AddSongItem(tonight, 11);
    EXPECT_EQ(ann->GetIndSongID(0), 10u);
    // Index −1 asks for the song sung last; before any song is finished it gives kNoneID.
    EXPECT_EQ(ann->GetIndSongID(-1), kNoneID); // nothing sung yet

    struct Step {
        unsigned long song;
        bool count;
        Ids tonight;
        Ids history;
        unsigned long last;
        unsigned long timesSung;
    };
    // Each step gives the finished song, whether it counts, and then the expected Tonight,
    // History, last-sung song and times sung. Only the head of Tonight leaves on finishing.
    // History keeps one item per song, so singing 11 again leaves the order {11, 10} while the
    // last-sung song becomes 11.
    const Step steps[] = {
        {11, true, {10, 11}, {11}, 11, 1}, // second in Tonight: it stays there
        {10, true, {11}, {11, 10}, 10, 1},
        {11, true, {}, {11, 10}, 11, 2},  // sung again: History's latest, not twice
        {11, false, {}, {11, 10}, 11, 2}, // not counted
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.song);
        ann->SongFinished(step.song, step.count);
        EXPECT_EQ(SongsOf(tonight), step.tonight);
        EXPECT_EQ(SongsOf(history), step.history);
        EXPECT_EQ(ann->GetIndSongID(-1), step.last);
        EXPECT_EQ(ann->GetTimesSung(step.song), step.timesSung);
    }
    // SDB_kUninitializedID asks for the total: the three counted steps give 1 + 1 + 1 = 3, and the
    // uncounted fourth step adds nothing.
    EXPECT_EQ(ann->GetTimesSung(SDB_kUninitializedID), 3u);
    // The date of a sung song is near the current time; song 12 was never sung, so it has none.
    // The copy must be released by the caller.
    CFDateRef date = ann->CopyDate(10);
    ASSERT_NE(date, nullptr);
    EXPECT_NEAR(CFDateGetAbsoluteTime(date), CFAbsoluteTimeGetCurrent(), 60);
    CFRelease(date);
    EXPECT_EQ(ann->CopyDate(12), nullptr);
}

TEST_F(Singer, WhileTheRotationIsKeptByHandTonightsSongsGoThere) {
    CSinger* ann = NewSinger("Ann");
    CPlayList* tonight = ann->GetPlayList(kSingerPL_Tonight);
    CPlayList* manual = new_CPlayLstP(i_db.get(), kSourceDB_MANUAL_ROTATION, nullptr, kNewListID);
    i_db->AddPlayList(manual);
    auto* song = new TestSong;
    i_db->AddSong(song, 40);
    song->GetMeta()->SetValue(0x544d504f, 1.25); // 'TMPO'
    song->GetMeta()->SetValue(0x50494348, 2);    // 'PICH'

    // With manual rotation on, adding to Tonight puts the item into the manual rotation list
    // instead, tagged with Ann's singer ID. Tonight stays empty and the manual list gets no
    // current singer.
    i_db->i_manualRotationB = true;
    CPlayListItem* item =
        tonight->AddItem1(40, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE), false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetOwningPlaylist(), manual);
    EXPECT_EQ(item->GetSongSingerID(), ann->GetSingerID());
    EXPECT_EQ(tonight->size(), 0u);
    EXPECT_EQ(manual->GetCurSongSingerID(), kNoneID);
    // The singer takes the song's key and tempo as his own, once.
    bool isDefault = true;
    // isDefault starts true, so the assertion shows that GetSongMeta cleared it, meaning an entry
    // was created from the song's values.
    CMeta* settings = ann->GetSongMeta(40, kCS_SongMeta_Defaults, &isDefault);
    ASSERT_FALSE(isDefault);
    EXPECT_DOUBLE_EQ(settings->GetAsDouble(0x544d504f), 1.25);
    EXPECT_EQ(settings->GetAsInteger(0x50494348), 2);
    // Tempo is changed to 0.9 so that the second add can show the song's 1.25 is not copied over
    // again.
    settings->SetValue(0x544d504f, 0.9);

    // With manual rotation off, the same add lands in Tonight itself.
    i_db->i_manualRotationB = false;
    item = tonight->AddItem1(40, SDB_kOrphanID, SDB_kPLItem_SONG, kNoneID, long(SDB_Index_NONE), false);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetOwningPlaylist(), tonight);
    EXPECT_DOUBLE_EQ(ann->GetSongMeta(40, kCS_SongMeta_Defaults)->GetAsDouble(0x544d504f), 0.9);
    delete_CPlayLstP(manual);
}

TEST_F(Singer, ADisposedSingerAnswersNothing) {
    CSinger* ann = NewSinger("Ann");
    AddSongItem(ann->GetPlayList(kSingerPL_Tonight), 10);
    // Song 20 goes into History, so Ann owns two song items, one in Tonight and one in History.
    ann->SongFinished(20, true);
    const Ids listIDs = {ann->GetListID(0), ann->GetListID(1), ann->GetListID(2),
                         ann->GetPlayList()->GetID()};
    const unsigned long id = ann->GetSingerID();
    ASSERT_NE(i_venue->GetPLI_ID(id), kNoneID);
    // The frozen copies of the venue come and go with its singers.
    auto items_ = [&] {
        // Live items are counted minus those in shadow lists, because those lists are rebuilt
        // along with the venue's singers and would blur the difference.
        long n = CPlayListItem::LiveCount();
        for (size_t i = 0; i < i_db->i_playListMap.size(); ++i)
            if (CPlayList* list = i_db->i_playListMap.GetInd(i); list->Is_Shadow_Of_Another()) n -= long(list->size());
        return n;
    };
    const long items = items_();

    ann->Dispose();
    EXPECT_TRUE(ann->IsDisposed());
    EXPECT_EQ(ann->GetIndSongID(0), kNoneID);
    EXPECT_EQ(ann->GetIndSongID(-1), kNoneID);
    EXPECT_EQ(ann->GetSingerID(), kNoneID);
    EXPECT_EQ(ann->GetPlayList(kSingerPL_Tonight), nullptr);
    EXPECT_EQ(ann->GetPlayList(), nullptr);
    EXPECT_EQ(ann->GetSongFromHistory(20), nullptr);
    EXPECT_EQ(ann->GetTimesSung(20), 0u);
    for (unsigned long listID : listIDs) EXPECT_EQ(i_db->GetPlayList(listID), nullptr);
    EXPECT_EQ(i_db->GetSinger(id), nullptr);
    EXPECT_EQ(i_venue->GetPLI_ID(id), kNoneID);
    // His songs, his lists' references and his venue item are gone.
    EXPECT_EQ(items_(), items - 6);
    // A second Dispose must be harmless. The object itself stays allocated and is deleted here.
    ann->Dispose(); // once only
    delete ann;
}

TEST_F(Singer, HisFolderIsADirectChildOfSingersWhateverHisName) {
    const std::string longName(300, 'n');
    // The names cover dot names, relative and absolute path parts, a control character and an
    // overlong name; each one must still give a folder directly inside Singers.
    const char* const names[] = {".", "..", "../../x", "a/b", "/etc", "a\x01b", longName.c_str()};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        CSinger* singer = NewSinger("Someone");
        singer->SetName(SuperString(name));
        const std::filesystem::path folder = FolderOf(singer);
        EXPECT_EQ(folder.parent_path().string(), SingersFolder());
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        const std::string leaf = folder.filename().string();
        // The leaf must not start with a dot and must be at most 255 bytes, whatever name it came
        // from.
        EXPECT_NE(leaf[0], '.');
        EXPECT_LE(leaf.size(), 255u);
        // 0 means success, and only his folder may go: Singers itself must remain.
        EXPECT_EQ(singer->MoveToTrash(false), 0);
        EXPECT_FALSE(std::filesystem::exists(folder));
        EXPECT_TRUE(std::filesystem::is_directory(SingersFolder()));
    }
    // Nothing beside the venue's folder, nothing above the library folder.
    std::vector<std::string> venues;
    // Nothing escaped the Singers folder: Venues still holds one entry, and "../../x" created
    // nothing above the library folder.
    for (const auto& entry : std::filesystem::directory_iterator(LibraryFolder() + "/Venues"))
        venues.push_back(entry.path().filename().string());
    EXPECT_EQ(venues.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(LibraryFolder()).parent_path() / "x"));

    // Without a name his folder would be "Singers" itself: never trashed.
    CSinger* nameless = NewSinger("Nameless");
    // "-" yields no usable folder name, and MoveToTrash must refuse, returning nonzero.
    nameless->SetName(SuperString("-"));
    EXPECT_NE(nameless->MoveToTrash(false), 0);
    EXPECT_TRUE(std::filesystem::is_directory(SingersFolder()));
}

TEST_F(Singer, TheKeptCopyTakesTheListFilesItLacksAndTrashesTheOther) {
    // As the file readers make them: the same singer twice.
    const std::string keptFolder = SingersFolder() + "/Ann";
    const std::string copyFolder = SingersFolder() + "/Ann copy";
    // The kept folder has Singer and Tonight; the copy has Singer, Tonight and Favorites.
    for (const char* file : {"Singer.xml", "Tonight.xml"}) MakeFile(keptFolder + "/" + file, "kept");
    for (const char* file : {"Singer.xml", "Tonight.xml", "Favorites.xml"})
        MakeFile(copyFolder + "/" + file, "copy");
    std::atomic<int> deaths{0};
    // Both objects share ID 77 and the name Ann. The destructor bumps a shared counter so the test
    // can see that TrashBadCopy deletes the copy.
    struct Counted : CSinger {
        Counted(CSongDatabase* db, std::atomic<int>* deaths)
            : CSinger(db, 77, SuperString("Ann")), i_deathsP(deaths) {}
        ~Counted() override { ++*i_deathsP; }
        std::atomic<int>* i_deathsP;
    };
    auto* kept = new Counted(i_db.get(), &deaths);
    auto* copy = new Counted(i_db.get(), &deaths);
    FSRef keptFile, copyFile;
    ASSERT_EQ(FSPathMakeRef(keptFolder + "/Singer.xml", &keptFile), 0);
    ASSERT_EQ(FSPathMakeRef(copyFolder + "/Singer.xml", &copyFile), 0);
    // Each singer is tied to its own Singer.xml, through which TrashBadCopy finds each folder.
    kept->SetFileRef(keptFile);
    copy->SetFileRef(copyFile);

    // "History.xml" is in neither folder: 1, and the copy goes all the same.
    EXPECT_EQ(kept->TrashBadCopy(copy), 1);
    // Favorites is taken from the copy and Tonight keeps the kept version. The counter reaches 1
    // before kept is deleted below.
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_FALSE(std::filesystem::exists(copyFolder));
    EXPECT_TRUE(InTrash("Ann copy"));
    std::ifstream tonight(keptFolder + "/Tonight.xml");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(tonight), {}), "kept");
    EXPECT_TRUE(std::filesystem::exists(keptFolder + "/Favorites.xml"));
    EXPECT_FALSE(std::filesystem::exists(keptFolder + "/History.xml"));
    delete kept;
}

TEST_F(Singer, NamesAndOrder) {
    CSinger* ann = NewSinger("ann");
    CSinger* bob = NewSinger("Bob");
    CSinger* ann2 = NewSinger("Ann 2");
    CSingerLess less;
    // "ann" sorts before "Bob", so the order isn't by raw byte value, in which 'a' would come
    // after 'B'. It is also irreflexive: ann is not less than itself.
    EXPECT_TRUE(less(ann, bob));
    EXPECT_FALSE(less(bob, ann));
    EXPECT_TRUE(less(ann, ann2));
    EXPECT_FALSE(less(ann, ann));
    // A folder renamed outside gives the singer its name.
    const std::string renamed = SingersFolder() + "/Robert";
    // The folder is renamed on disk behind the singer's back; VerifyFileSysName reads the given
    // file's folder and takes that name.
    std::filesystem::rename(FolderOf(bob), renamed);
    FSRef file;
    MakeFile(renamed + "/Singer.xml");
    ASSERT_EQ(FSPathMakeRef(renamed + "/Singer.xml", &file), 0);
    bob->VerifyFileSysName(file);
    EXPECT_EQ(bob->GetName().std_str(), "Robert");
    // The web password is kept as its digest.
    struct AskingUi : RecordingUi {
        // The stub records the prompt and always answers "secret", as if the user had typed it.
        bool AskText(const SuperString&, const SuperString& prompt, SuperString* out) override {
            i_prompt = prompt.std_str();
            *out = SuperString("secret");
            return true;
        }
        std::string i_prompt;
    } ui;
    ScTestUi installed(&ui);
    // GetInfo asks for a new password through the installed UI.
    ann->GetInfo();
    EXPECT_EQ(ui.i_prompt, "Please enter the NEW password:");
    // The expected value is the stored digest of the stub's answer, so this string and the stub's
    // text must change together.
    EXPECT_EQ(ann->GetMeta()->GetAsString(0x53706173).std_str(),
              "5ebe2294ecd0e0f08eab7690d2a6ee69"); // 'Spas'
}

} // namespace
