// The registry of playlists: top-level sources as items of the sources
// list, the repair of taken IDs (the store container moves, stale copies go
// to the trash, a singer's lost list becomes a playlist), the lookups, and
// the shown, playing and web-searched lists.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "files/FileTestHome.h"
#include "library/LibraryTestSupport.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "support/FileEnvironment.h"

namespace {

// The constant exists only so that the macro's registration runs when the program starts, and its
// name is never read.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// This is -1 converted to unsigned long, which is the largest value. Add passes it as the ID of a
// list that should be given a fresh ID; a test that wants a particular ID, such as 500 or 700,
// passes that number instead.
constexpr unsigned long kNewID = static_cast<unsigned long>(-1);
// AddPlayList answers this when it drops the list it was given. It is also the parent ID of a list
// that is registered but is not an item of the sources list, such as a singer's list.
constexpr unsigned long kNone = SDB_kUninitializedID;

// A user interface that also writes down the rows it is asked to reveal.
class RevealingUi : public RecordingUi {
public:
    // Each reveal is appended in call order, so a test can compare the whole vector at once.
    void RevealItem(BW_ControlType browser, unsigned long id) override { i_revealed.emplace_back(browser, id); }
    std::vector<std::pair<BW_ControlType, unsigned long>> i_revealed;
};

// Each test starts from a fresh test library whose only list is the sources list, registered under
// SDB_kSourcesID.
class Registry : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        i_db = std::make_unique<TestLibrary>();
        // The sources list is made with the library's pointer and registered before any test adds
        // a list, so TopLevel can read the items that later adds give it.
        i_sources = new_CPlayLstP(i_db.get(), kSourceDB_SOURCES, nullptr, SDB_kSourcesID);
        i_db->AddPlayList(i_sources);
    }
    void TearDown() override {
        // Lists still registered are disposed through the library first. Then the fixture's own
        // sources list is freed, and the library goes last, because every list was made with a
        // pointer to it.
        i_db->ForEachPlayList(SDB_ForEachType_DISPOSE, nullptr);
        delete_CPlayLstP(i_sources);
        i_db.reset();
        FileTestHome::TearDown();
    }
    // The type is an int so that a test can pass raw type numbers such as 20 or 21. isStore goes
    // to AddPlayList: in the first test a store list added with true ends up under the
    // music-stores container and not under the sources list.
    CPlayList* Add(int type, const char* name, unsigned long id = kNewID, bool isStore = false) {
        CPlayList* list = new_CPlayLstP(i_db.get(), SDB_SourceType(type), name, id);
        i_db->AddPlayList(list, isStore);
        return list;
    }
    // The lists the sources list refers to, in its order.
    std::vector<CPlayList*> TopLevel() {
        std::vector<CPlayList*> lists;
        std::vector<CPlayListItem*> slots;
        // A slot may hold no item, and such slots are skipped, so the result lists only real items
        // in the order of the sources list.
        i_sources->GetItemSlots(slots);
        for (CPlayListItem* item : slots)
            if (item) lists.push_back(item->GetPlayList());
        return lists;
    }
    // A playlist file of the given age (seconds before now).
    FSRef FileAged(const std::string& name, int ageSeconds) {
        // MakeFile creates the file under the home's Playlists folder and answers its path, which
        // is then back-dated. For example, ageSeconds 500 gives a modification time 500 seconds
        // before now.
        const std::string path = MakeFile(i_home + "/Playlists/" + name);
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
        FSRef ref;
        // A failed conversion is recorded as a test failure, but the ref is returned anyway, so
        // the test carries on with it.
        EXPECT_EQ(FSPathMakeRef(path, &ref), 0);
        return ref;
    }
    bool InTrash(const std::string& name) {
        // This is the files folder of the home's desktop trash, where a list's file shows up once
        // it has been moved to the trash.
        return std::filesystem::exists(i_home + "/.local/share/Trash/files/" + name);
    }

    std::unique_ptr<TestLibrary> i_db;
    CPlayList* i_sources = nullptr;
};

TEST_F(Registry, TopLevelListsBecomeItemsOfTheSourcesList) {
    CPlayList* playlist = Add(kSourceDB_PLAYLIST, "Mine");
    CPlayList* stores = Add(kSourceDB_MUSIC_STORES, nullptr);
    // The store list is not a top-level item. It becomes the only child of the stores container,
    // and its parent is the container's ID.
    CPlayList* store = Add(20, "Store", kNewID, true);
    CPlayList* tonight = Add(kSourceDB_SINGER_PL_TONIGHT, nullptr);
    EXPECT_EQ(TopLevel(), (std::vector<CPlayList*>{playlist, stores}));
    EXPECT_EQ(playlist->GetParentPlaylistID(), SDB_kSourcesID);
    EXPECT_EQ(store->GetParentPlaylistID(), stores->GetID());
    EXPECT_EQ(stores->size(), 1u);
    // A singer's list is registered, marked, and shown under its singer.
    EXPECT_EQ(i_db->GetPlayList(tonight->GetID()), tonight);
    EXPECT_TRUE(tonight->IsDirty());
    EXPECT_EQ(tonight->GetParentPlaylistID(), kNone);

    EXPECT_EQ(i_db->GetSourceByType(kSourceDB_PLAYLIST), playlist);
    EXPECT_EQ(i_db->GetSourceByType(20), store);
    // Type 21 was never added, so the lookup answers null.
    EXPECT_EQ(i_db->GetSourceByType(21), nullptr);
    EXPECT_EQ(i_db->GetSourceByType(kSourceDB_SOURCES), i_sources);
    // The singer's list is registered, as the GetPlayList check above shows, yet a lookup by its
    // type still finds nothing.
    EXPECT_EQ(i_db->GetSourceByType(kSourceDB_SINGER_PL_TONIGHT), nullptr);

    CPlayList* doomed = playlist;
    delete_CPlayLstP(doomed);
    // Deleting a list also removes its item from the sources list, leaving only the stores
    // container.
    EXPECT_EQ(TopLevel(), (std::vector<CPlayList*>{stores}));
}

TEST_F(Registry, WithoutAStoreContainerNoStoreListIsFound) {
    Add(kSourceDB_PLAYLIST, "Mine");
    // Store lists are found by type only through a container, so with no container even type 20
    // gives null.
    EXPECT_EQ(i_db->GetSourceByType(20), nullptr);
}

// The store container holds ID 500 when a plain playlist asks for 500. The playlist keeps 500, the
// container moves to a new ID, its store list stays reachable by type, and the container stays
// first among the sources.
TEST_F(Registry, AListTakingTheStoreContainersIDMovesTheContainer) {
    CPlayList* stores = Add(kSourceDB_MUSIC_STORES, nullptr, 500);
    CPlayList* store = Add(20, "Store", kNewID, true);
    CPlayList* mine = Add(kSourceDB_PLAYLIST, "Mine", 500);
    EXPECT_EQ(mine->GetID(), 500u);
    EXPECT_NE(stores->GetID(), 500u);
    EXPECT_EQ(i_db->GetPlayList(500), mine);
    EXPECT_EQ(i_db->GetPlayList(stores->GetID()), stores);
    EXPECT_EQ(TopLevel(), (std::vector<CPlayList*>{stores, mine}));
    EXPECT_EQ(i_db->GetSourceByType(20), store);
}

TEST_F(Registry, OfTwoCopiesTheOneWithTheOlderFileGoesToTheTrash) {
    struct Case {
        const char* what;
        int existingAge;
        int newAge;
        bool newStays;
    };
    const Case cases[] = {
        {"the new copy is older", 10, 500, false},
        {"the new copy is newer", 500, 10, true},
    };
    // Each case uses the next ID (600, then 601), and the file names carry it, so neither the ID
    // nor the trash names of one case meet those of the other.
    unsigned long id = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string oldName = "Party " + std::to_string(id) + ".xml";
        const std::string newName = "Party copy " + std::to_string(id) + ".xml";
        CPlayList* existing = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Party", id);
        // The existing list's file gets its age before the list is registered, so the comparison
        // made when the copy arrives can read it.
        existing->SetXmlFile(FileAged(oldName, c.existingAge));
        i_db->AddPlayList(existing);
        CPlayList* copy = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "PARTY", id);
        copy->SetXmlFile(FileAged(newName, c.newAge));
        // The count is taken after both lists exist. One fewer afterwards shows that AddPlayList
        // freed whichever list lost.
        const long lists = CPlayList::LiveCount();

        // In the first case the new copy's file is 500 seconds old against 10, so the copy is the
        // older one. Its file goes to the trash, the answer is kNone, and the existing list keeps
        // ID 600. The second case reverses the ages, so the copy wins ID 601 and the existing
        // list's file is trashed.
        const unsigned long answer = i_db->AddPlayList(copy);
        EXPECT_EQ(CPlayList::LiveCount(), lists - 1);
        EXPECT_EQ(InTrash(newName), !c.newStays);
        EXPECT_EQ(InTrash(oldName), c.newStays);
        if (c.newStays) {
            EXPECT_EQ(answer, id);
            EXPECT_EQ(i_db->GetPlayList(id), copy);
        } else {
            EXPECT_EQ(answer, kNone);
            EXPECT_EQ(i_db->GetPlayList(id), existing);
        }
        // Only the list that stays is a source.
        EXPECT_EQ(TopLevel().size(), 1u);
        // The survivor is freed so that each case leaves only the sources list registered.
        CPlayList* kept = i_db->GetPlayList(id);
        delete_CPlayLstP(kept);
        ++id;
    }
}

TEST_F(Registry, ASingersListWithATakenIDBecomesAPlaylist) {
    // This collects the alerts shown while it lives, and the checks read them back in order.
    RecordingPresenter alerts;
    CPlayList* taken = Add(kSourceDB_PLAYLIST, "Taken", 700);
    CPlayList* tonight = new_CPlayLstP(i_db.get(), kSourceDB_SINGER_PL_TONIGHT, "Lost", 700);
    const unsigned long id = i_db->AddPlayList(tonight);
    const std::vector<std::string> shown = alerts.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0],
              "The playlist \u201cLost\u201d somehow has the same ID as the already existing playlist \u201cTaken\u201d."
              "  Attempting to rectify\u2026");
    // rfind with position 0 checks only that the second alert starts with this sentence, and
    // prints the whole alert on failure.
    EXPECT_EQ(shown[1].rfind("Turns out that playlist belonged to a singer.", 0), 0u) << shown[1];
    EXPECT_EQ(tonight->GetSourceType(), kSourceDB_PLAYLIST);
    EXPECT_NE(id, 700u);
    EXPECT_EQ(tonight->GetID(), id);
    EXPECT_EQ(i_db->GetPlayList(id), tonight);
    EXPECT_EQ(i_db->GetPlayList(700), taken);
    // Once converted to a playlist with a new ID, the singer's list becomes a top-level item after
    // the list that holds 700. In the first test an unconverted singer's list was not an item at
    // all.
    EXPECT_EQ(TopLevel(), (std::vector<CPlayList*>{taken, tonight}));

    // Any other list with a taken ID only takes a new one.
    CPlayList* other = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Other", 700);
    EXPECT_NE(i_db->AddPlayList(other), 700u);
    // The plain playlist gets a new ID after a single alert, bringing the total to three, and its
    // type is unchanged.
    EXPECT_EQ(alerts.Count(), 3u);
    EXPECT_EQ(other->GetSourceType(), kSourceDB_PLAYLIST);
}

TEST_F(Registry, SourcesByVolumePathAndName) {
    CPlayList* disc = Add(kSourceDB_CD, "Disc");
    disc->SetVRefNum(-5);
    disc->SetDevicePath(SuperString("/dev/SR0"));
    CPlayList* image = Add(kSourceDB_CD, "Image");
    // -32768 is used as the volume number of a CD image that is known through its XML file rather
    // than through a device path.
    image->SetVRefNum(-32768);
    image->SetXmlFile(FileAged("Sonvi Image.xml", 1));
    CPlayList* slashed = Add(kSourceDB_PLAYLIST, "AC/DC");
    CPlayList* named = Add(kSourceDB_PLAYLIST, "Disc Two");

    EXPECT_EQ(i_db->GetSourceByVolRefNum(-5), disc);
    EXPECT_EQ(i_db->GetSourceByVolRefNum(-32768), image);
    EXPECT_EQ(i_db->GetSourceByVolRefNum(-6), nullptr);
    // The device path matches without regard to case: the list was given /dev/SR0 and is found by
    // /dev/sr0.
    EXPECT_EQ(i_db->GetSourceByBSD_Path(SuperString("/dev/sr0")), disc);
    // The image has no device path, so it is found through the path of its XML file.
    EXPECT_EQ(i_db->GetSourceByBSD_Path(SuperString(image->GetXmlFile().path.c_str())), image);
    EXPECT_EQ(i_db->GetSourceByBSD_Path(SuperString("/dev/sr1")), nullptr);
    // With false, the slash is matched as is and case is ignored, so "ac/dc" finds "AC/DC" and
    // "DISC" finds the CD named "Disc".
    EXPECT_EQ(i_db->GetSourceByName(SuperString("ac/dc").ref(), false), slashed);
    EXPECT_EQ(i_db->GetSourceByName(SuperString("DISC").ref(), false), disc);
    // With true, the CD is not found by its exact name, while the playlist "Disc Two" is found by
    // "disc two".
    EXPECT_EQ(i_db->GetSourceByName(SuperString("Disc").ref(), true), nullptr);
    EXPECT_EQ(i_db->GetSourceByName(SuperString("disc two").ref(), true), named);
}

TEST_F(Registry, ThePlayingList) {
    CPlayList* audience = Add(kSourceDB_ROTATION, nullptr);
    CPlayList* kj = Add(kSourceDB_KJ_ROTATION, nullptr);
    CPlayList* venue = Add(kSourceDB_VENUE, nullptr);
    CPlayList* playlist = Add(kSourceDB_PLAYLIST, "Plain");
    // This is an item in the audience rotation, and each case either makes it the current item or
    // clears it.
    CPlayListItem* current =
        audience->AddItem1(40, SDB_kOrphanID, SDB_kPLItem_SINGER, kNone, long(SDB_Index_NONE), false);

    // Nothing chosen: the shown list is.
    i_db->UpdateSelectedSource(playlist->GetID());
    EXPECT_EQ(i_db->GetPlayingPlayList(true), playlist);
    EXPECT_EQ(i_db->GetPlayingPlayList(false), nullptr); // no current item

    struct Case {
        const char* what;
        CPlayList* chosen;
        bool audienceCurrent;
        CPlayList* playing; // chosen = true
        CPlayList* heard;   // chosen = false
    };
    // With true, a chosen audience rotation answers as the KJ rotation. With false, both rotations
    // answer as the audience rotation, and only while the audience rotation has a current item.
    // The venue gives nothing with false.
    const Case cases[] = {
        {"the audience rotation plays as the KJ rotation", audience, true, kj, audience},
        {"the KJ rotation is heard as the audience rotation", kj, true, kj, audience},
        {"without a current item nothing is heard", kj, false, kj, nullptr},
        {"the venue is never heard", venue, true, venue, nullptr},
    };
    for (const Case& c : cases) {
        i_db->SetPlayingPlayList(c.chosen);
        // Only the audience rotation's current item is changed, even in the cases where the KJ
        // rotation is the chosen list.
        audience->SetCurPliP(c.audienceCurrent ? current : nullptr);
        EXPECT_EQ(i_db->GetPlayingPlayList(true), c.playing) << c.what;
        EXPECT_EQ(i_db->GetPlayingPlayList(false), c.heard) << c.what;
    }
    // The rotation a venue switch holds is heard meanwhile.
    i_db->i_keepPlP = playlist;
    EXPECT_EQ(i_db->GetPlayingPlayList(false), playlist);
    i_db->i_keepPlP = nullptr;
}

TEST_F(Registry, TheWebServersListFallsBackToTheLibrary) {
    CPlayList* library = Add(kSourceDB_LIBRARY, nullptr);
    CPlayList* venue = Add(kSourceDB_VENUE, nullptr);
    CPlayList* first = Add(kSourceDB_PLAYLIST, "First");
    CPlayList* second = Add(kSourceDB_PLAYLIST, "Second");
    // No list has been chosen, so the library answers.
    EXPECT_EQ(i_db->GetServerSearchPlaylist(), library);

    // The venue's dirty flag is cleared first, so the check below shows that the choice itself
    // marked the venue.
    venue->SetDirty(false);
    i_db->SetServerSearchPlaylist(first);
    EXPECT_EQ(i_db->GetServerSearchPlaylist(), first);
    EXPECT_TRUE(first->IsServerSearch());
    EXPECT_TRUE(first->IsSortToTop());
    EXPECT_TRUE(venue->IsDirty()); // it saves the choice
    // Choosing a second list through its own setter moves the sort-to-top flag off the first list,
    // so only one list carries it.
    second->SetServerSearch();
    EXPECT_FALSE(first->IsSortToTop());
    EXPECT_TRUE(second->IsSortToTop());

    delete_CPlayLstP(second);
    // Once the last chosen list is deleted, the answer falls back to the library, not to the list
    // chosen before it.
    EXPECT_EQ(i_db->GetServerSearchPlaylist(), library);
    i_db->SetServerSearchPlaylist(library);
    // Choosing the library does not make it sort to the top.
    EXPECT_FALSE(library->IsSortToTop());
}

TEST_F(Registry, NewPlaylistsFromTheMainThreadAndFromWorkers) {
    RevealingUi ui;
    // The recording UI stays installed until this object goes out of scope at the end of the test.
    ScTestUi installed(&ui);
    // An empty name gives the default "Untitled Playlist".
    const unsigned long unnamed = i_db->NewPlaylist(SuperString(), kSourceDB_PLAYLIST, nullptr);
    ASSERT_NE(i_db->GetPlayList(unnamed), nullptr);
    EXPECT_EQ(i_db->GetPlayList(unnamed)->GetName().std_str(), "Untitled Playlist");
    // Shown so that the user can name it.
    EXPECT_EQ(ui.i_revealed, (std::vector<std::pair<BW_ControlType, unsigned long>>{{kBW_Sources, unnamed}}));

    unsigned long fromWorker = kNone;
    // fromWorker is captured by reference and is read only after OnWorkerPumping has returned.
    OnWorkerPumping([&] { fromWorker = i_db->NewPlaylist(SuperString("From A Worker"), kSourceDB_PLAYLIST, nullptr); });
    ASSERT_NE(i_db->GetPlayList(fromWorker), nullptr);
    EXPECT_EQ(i_db->GetPlayList(fromWorker)->GetName().std_str(), "From A Worker");

    CPlayList* rotation = Add(kSourceDB_KJ_ROTATION, nullptr);
    const size_t sources = TopLevel().size();
    // Passing the rotation as the third argument makes the new list a shadow copy of it. The size
    // check below shows that no source item is added.
    const unsigned long shadowID = i_db->NewPlaylist(SuperString("KJ Rotation"), kSourceDB_KJ_ROTATION, rotation);
    CPlayList* shadow = i_db->GetPlayList(shadowID);
    ASSERT_NE(shadow, nullptr);
    EXPECT_TRUE(shadow->Is_Shadow_Of_Another());
    EXPECT_EQ(TopLevel().size(), sources); // a shadow copy is no source
    // Made here without its source's keeping (which a duplicate's update
    // gives it), the copy is the test's to free.
    delete_CPlayLstP(shadow);
}

} // namespace
