// The library's singers: new singers (their name, lists and folder, names
// from the web server), the lookups, two copies of one singer at load, and
// deleting singers with one question per batch.

#include <gtest/gtest.h>

#include <chrono>

#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"
#include "support/RecordingQuestion.h"

namespace {

// Kept only for its initializer's effect; the pointer is never read here, which is why it carries
// [[maybe_unused]].
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The cell key expected in the single edit recorded when a singer is made without a name.
constexpr UInt32 kKey_Source = 0x53524345; // 'SRCE'

// Records the rows it is asked to select and the cells to edit.
class EditingUi : public RecordingUi {
public:
    // Only the row id is kept; the browser and the flag are dropped, so the tests check which rows
    // were selected and in what order, not where.
    void SelectItem(BW_ControlType, unsigned long id, bool) override { i_selected.push_back(id); }
    // All three arguments are kept so a whole edit can be compared against the expected browser,
    // row and key.
    void EditItem(BW_ControlType browser, unsigned long id, UInt32 key) override {
        i_edited.push_back({browser, id, key});
    }
    // The defaulted operator== lets EXPECT_EQ compare vectors of edits element by element.
    struct Edit {
        BW_ControlType browser;
        unsigned long id;
        UInt32 key;
        bool operator==(const Edit&) const = default;
    };
    std::vector<unsigned long> i_selected;
    std::vector<Edit> i_edited;
};

// i_db, i_venue, i_kj, i_root, FolderOf and the folder getters used below are not declared here
// and come from VenueTestHome; this fixture only adds the two helpers.
class Singers : public VenueTestHome {
protected:
    // Tests compare this metadata string, not GetName, which the first test uses to build his
    // folder path.
    std::string Readable(CSinger* singer) { return singer->GetMetaString(0x534e4752).std_str(); } // 'SNGR'
    // Sets a folder's modification time, in seconds from now.
    static void Age(const std::string& folder, int seconds) {
        // Adding to the file clock's own now() needs no clock conversion; a negative count sets a
        // past time, so Age(f, -100) leaves f older than Age(f, -10).
        std::filesystem::last_write_time(folder, std::filesystem::file_time_type::clock::now() +
                                                     std::chrono::seconds(seconds));
    }
};

TEST_F(Singers, ANewSingerHasHisNameListsAndFolder) {
    EditingUi ui;
    ScTestUi installed(&ui);
    // An empty name is what makes the UI select his row and start editing it, as checked further
    // down.
    CSinger* first = i_db->NewSinger(SuperString(), false);
    ASSERT_NE(first, nullptr);
    // With no name given he gets the default one.
    EXPECT_EQ(Readable(first), "* New Singer");
    // List types 0, 1 and 2 must each exist; streaming the type into the failure message shows
    // which one is missing.
    for (short type = 0; type < 3; ++type) EXPECT_NE(first->GetPlayList(type), nullptr) << type;
    EXPECT_TRUE(
        std::filesystem::is_directory(SingersFolder() + "/" + std::string(first->GetName().utf8_cstr())));
    // He is registered in the database and in the venue, and the database reports the same venue
    // entry the venue holds.
    EXPECT_EQ(i_db->GetSinger(first->GetSingerID()), first);
    EXPECT_EQ(i_db->GetSingerPLI_ID(first), i_venue->GetPLI_ID(first->GetSingerID()));
    EXPECT_NE(i_db->GetSingerPLI_ID(first), kNoneID);
    // A new singer starts dirty, not yet written.
    EXPECT_TRUE(first->IsDirty());
    // Without a name his row is selected and its name edited.
    const unsigned long own = first->GetPlayList()->GetID();
    // Exactly one selection and one edit, both on his own list's row.
    EXPECT_EQ(ui.i_selected, (std::vector<unsigned long>{own}));
    EXPECT_EQ(ui.i_edited, (std::vector<EditingUi::Edit>{{kBW_Sources, own, kKey_Source}}));
    EXPECT_TRUE(first->GetPlayList()->IsSortToTop());

    CSinger* second = i_db->NewSinger(SuperString(), false);
    // A second default name gets the suffix " 1" and a distinct ID.
    EXPECT_EQ(Readable(second), "* New Singer 1");
    EXPECT_NE(second->GetSingerID(), first->GetSingerID());

    // A name is made unique the same way.
    EXPECT_EQ(Readable(i_db->NewSinger(SuperString("Ann"), false)), "Ann");
    // The second "Ann" becomes "Ann 1", by the same rule as the default names.
    EXPECT_EQ(Readable(i_db->NewSinger(SuperString("Ann"), false)), "Ann 1");

    // A worker's request runs on the main thread.
    CSinger* fromWeb = nullptr;
    // The lambda writes fromWeb by reference, so the checks below read it only after
    // OnWorkerPumping has returned.
    OnWorkerPumping([&] { fromWeb = i_db->NewSinger(SuperString("Web"), false); });
    ASSERT_NE(fromWeb, nullptr);
    EXPECT_EQ(Readable(fromWeb), "Web");
    CSinger* found = nullptr;
    // The name lookup ignores case: "WEB" finds "Web".
    OnWorkerPumping([&] { found = i_db->GetSingerByName(SuperString("WEB")); });
    EXPECT_EQ(found, fromWeb);
}

TEST_F(Singers, NamesFromTheWebServerStayInSingers) {
    // Longer than the 255-byte name limit of common file systems.
    const std::string longName(300, 'w');
    // Each name, used as a path, would point at Singers or above it, reach into a subfolder, or be
    // too long.
    for (const char* name : {".", "..", "../../x", "a/b", longName.c_str()}) {
        SCOPED_TRACE(name);
        CSinger* singer = i_db->NewSinger(SuperString(name), false);
        ASSERT_NE(singer, nullptr);
        const std::filesystem::path folder = FolderOf(singer);
        // He sits directly in Singers, and a name never starting with '.' rules out "." and "..".
        EXPECT_EQ(folder.parent_path().string(), SingersFolder());
        EXPECT_NE(folder.filename().string()[0], '.');
        EXPECT_TRUE(std::filesystem::is_directory(folder));
    }
    // Every folder made is a singer's: nothing above "Singers".
    for (const auto& entry : std::filesystem::recursive_directory_iterator(i_root)) {
        if (!entry.is_directory()) continue;
        const std::string path = entry.path().string();
        // rfind with position 0 is a starts-with test; each directory under Singers must be a
        // direct child, so "a/b" made no nested folder.
        if (path.rfind(SingersFolder() + "/", 0) == 0) {
            EXPECT_EQ(entry.path().parent_path().string(), SingersFolder()) << path;
        }
    }
    // Nothing named x was made in Venues or beside the library folder.
    EXPECT_FALSE(std::filesystem::exists(LibraryFolder() + "/Venues/x"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(LibraryFolder()).parent_path() / "x"));
}

TEST_F(Singers, TheCurrentSingerAndTheLookups) {
    CSinger* ann = i_db->NewSinger(SuperString("Ann"), true);
    CSinger* bob = i_db->NewSinger(SuperString("Bob"), true);
    // Puts Ann into the KJ rotation as a singer item, so that rotation has a current singer to
    // report.
    CPlayListItem* annItem =
        i_kj->AddItem1(ann->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, 5, long(SDB_Index_NONE), false);
    struct Case {
        const char* what;
        CPlayList* playing;
        CPlayListItem* current;
        CSinger* expected;
    };
    const Case cases[] = {
        {"nothing plays", nullptr, nullptr, nullptr},
        {"the KJ rotation without a current item", i_kj, nullptr, nullptr},
        {"the KJ rotation's current singer", i_kj, annItem, ann},
        {"a singer's list", bob->GetPlayList(kSingerPL_Favorites), nullptr, bob},
        {"the venue", i_venue, nullptr, nullptr},
    };
    // The current item is set before the playing list, and each case overwrites both.
    for (const Case& c : cases) {
        i_kj->SetCurPliP(c.current);
        i_db->SetPlayingPlayList(c.playing);
        // An ID of all ones asks for the current singer rather than a stored ID. A KJ rotation
        // yields one only through a current singer item, a singer's list yields its owner, and the
        // venue yields none.
        EXPECT_EQ(i_db->GetSinger(static_cast<unsigned long>(-1)), c.expected) << c.what;
    }
    // Clears the last case's playing list so it does not carry into the lookups that follow.
    i_db->SetPlayingPlayList(nullptr);

    // Only his default list maps back to him; his type 0 list does not.
    EXPECT_EQ(i_db->GetSingerFromPlayList(bob->GetPlayList()->GetID()), bob);
    EXPECT_EQ(i_db->GetSingerFromPlayList(bob->GetPlayList(0)->GetID()), nullptr);
    // GetSingerFromList accepts either his own list's ID or his entry's ID in the venue.
    EXPECT_EQ(i_db->GetSingerFromList(ann->GetPlayList()->GetID()), ann);
    EXPECT_EQ(i_db->GetSingerFromList(i_venue->GetPLI_ID(bob->GetSingerID())), bob);
    EXPECT_EQ(i_db->GetSingerByName(SuperString("bob")), bob);
    EXPECT_EQ(i_db->GetSingerByName(SuperString("Carl")), nullptr);

    // Unregistering takes him out of the venue and the KJ rotation.
    const unsigned long id = ann->GetSingerID();
    // RemoveSinger only unregisters him; the test still owns the object and deletes it at the end.
    i_db->RemoveSinger(ann);
    EXPECT_EQ(i_db->GetSinger(id), nullptr);
    EXPECT_EQ(i_venue->GetPLI_ID(id), kNoneID);
    EXPECT_EQ(i_kj->GetPLI_ID(id), kNoneID);
    // The last list rebuilt after the removal is the one named "Audience".
    EXPECT_EQ(i_db->i_rebuildOrder.back(), "Audience");
    delete ann;
}

TEST_F(Singers, OfTwoCopiesTheNewerFolderStays) {
    struct Case {
        const char* what;
        int registeredAge; // seconds from now
        int loadedAge;
        bool loadedStays;
    };
    const Case cases[] = {
        {"the loaded copy is newer", -100, -10, true},
        {"the registered copy is newer", -10, -100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty Singers folder.
        std::filesystem::remove_all(SingersFolder());
        const std::string registeredFolder = SingersFolder() + "/Ann";
        const std::string loadedFolder = SingersFolder() + "/Ann 2";
        // Both folders hold the list files too, so the trash check covers the whole folder.
        for (const char* file : {"Singer.xml", "Tonight.xml", "Favorites.xml", "History.xml"}) {
            MakeFile(registeredFolder + "/" + file);
            MakeFile(loadedFolder + "/" + file);
        }
        Age(registeredFolder, c.registeredAge);
        Age(loadedFolder, c.loadedAge);
        std::atomic<int> deaths{0};
        // Counts destructions through a shared atomic, so the test can see AddSinger delete the
        // losing copy itself.
        struct Counted : CSinger {
            Counted(CSongDatabase* db, const std::string& folder, std::atomic<int>* deaths)
                : CSinger(db, 88, SuperString("Ann")), i_deathsP(deaths) {
                FSRef file;
                // Both copies share ID 88 and the name, so this file reference, pointing into one
                // folder or the other, is all that tells them apart.
                EXPECT_EQ(FSPathMakeRef(folder + "/Singer.xml", &file), 0);
                SetFileRef(file);
            }
            ~Counted() override { ++*i_deathsP; }
            std::atomic<int>* i_deathsP;
        };
        auto* registered = new Counted(i_db.get(), registeredFolder, &deaths);
        EXPECT_EQ(i_db->AddSinger(registered), 88u);
        auto* loaded = new Counted(i_db.get(), loadedFolder, &deaths);
        i_db->i_new_singerP = loaded;
        // AddSinger returns 88 when the loaded copy wins and kNoneID when it is dropped.
        EXPECT_EQ(i_db->AddSinger(loaded), c.loadedStays ? 88u : kNoneID);
        // Exactly one copy is destroyed in either case.
        EXPECT_EQ(deaths.load(), 1);
        CSinger* kept = c.loadedStays ? static_cast<CSinger*>(loaded) : registered;
        EXPECT_EQ(i_db->GetSinger(88), kept);
        EXPECT_EQ(i_db->i_new_singerP, c.loadedStays ? static_cast<CSinger*>(loaded) : nullptr);
        // The other copy's folder, list files and all, is in the trash.
        const std::string gone = c.loadedStays ? registeredFolder : loadedFolder;
        EXPECT_FALSE(std::filesystem::exists(gone));
        EXPECT_TRUE(InTrash(std::filesystem::path(gone).filename().string()));
        EXPECT_TRUE(std::filesystem::exists(c.loadedStays ? loadedFolder : registeredFolder));
        i_db->i_new_singerP = nullptr;
        i_db->RemoveSinger(kept);
        delete kept;
        // Empties the trash so the next case's InTrash check does not see this case's folder.
        std::filesystem::remove_all(i_home + "/.local/share/Trash");
    }
}

TEST_F(Singers, DeletingSingersAsksOncePerBatch) {
    std::vector<CSinger*> singers;
    for (const char* name : {"Ann", "Bob", "Cy"}) singers.push_back(i_db->NewSinger(SuperString(name), true));
    {
        // Answers 1, the cancelling button: nothing is deleted and DeleteSinger returns 1.
        RecordingQuestion cancel(1);
        bool asked = false, reported = false;
        EXPECT_EQ(i_db->DeleteSinger(singers[0], &asked, &reported), 1);
        EXPECT_TRUE(asked);
        EXPECT_EQ(i_db->GetSinger(singers[0]->GetSingerID()), singers[0]);
    }
    RecordingQuestion yes(0);
    RecordingPresenter alerts;
    // asked and reported persist across the loop; that makes one batch, so after the first call no
    // singer is asked about again.
    bool asked = false, reported = false;
    for (CSinger* singer : singers) {
        const std::string folder = FolderOf(singer);
        const unsigned long id = singer->GetSingerID();
        EXPECT_EQ(i_db->DeleteSinger(singer, &asked, &reported), 0);
        EXPECT_EQ(i_db->GetSinger(id), nullptr);
        EXPECT_FALSE(std::filesystem::exists(folder));
    }
    // Three deletions, one question.
    ASSERT_EQ(yes.i_asked.size(), 1u);
    EXPECT_EQ(yes.i_asked[0].title, "Delete Singers");
    EXPECT_EQ(yes.i_asked[0].message, "Are you sure you want to delete the selected singer(s)?");
    EXPECT_EQ(alerts.Count(), 0u);
    EXPECT_EQ(i_venue->size(), 0u);

    // Two folders that cannot go: one alert for the batch; they stay.
    CSinger* dee = i_db->NewSinger(SuperString("Dee"), true);
    CSinger* eve = i_db->NewSinger(SuperString("Eve"), true);
    // Renaming his singer object only; the folder made for "Dee" or "Eve" stays where it was.
    for (CSinger* stuck : {dee, eve}) stuck->SetName(SuperString("-")); // his folder would be "Singers"
    // Resetting the flags starts a new batch, so the question is asked again (two in all) and a
    // new alert may be given.
    asked = reported = false;
    // DeleteSinger still returns 0 when the folder cannot go.
    for (CSinger* stuck : {dee, eve}) EXPECT_EQ(i_db->DeleteSinger(stuck, &asked, &reported), 0);
    EXPECT_EQ(yes.i_asked.size(), 2u);
    // One alert for two failures; reported tells the second call that the first already alerted.
    EXPECT_EQ(alerts.Count(), 1u);
    EXPECT_TRUE(reported);
    EXPECT_EQ(i_db->GetSinger(dee->GetSingerID()), dee);
    // The Singers folder itself is left in place.
    EXPECT_TRUE(std::filesystem::is_directory(SingersFolder()));
}

} // namespace
