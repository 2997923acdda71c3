// Frozen copies of the rotation lists and the venue: when they are made,
// which of them a reader gets and when they go, and a list saved on a worker
// from its copy while the main thread changes the live list.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "files/CFileRef.h"
#include "files/CSafeSave.h"
#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class Shadows : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        FSRef folder;
        ASSERT_EQ(i_db->GetLibraryFolder(&folder), 0);
        i_db->i_libraryFolder = folder;
    }
    void TearDown() override {
        PumpFor(0.05);
        delete_CPlayLstP(i_manual);
        VenueTestHome::TearDown();
    }
    // The shadows of the list the library holds.
    size_t ShadowsOf(CPlayList* list) {
        size_t n = 0;
        for (size_t i = 0; i < i_db->i_playListMap.size(); ++i)
            if (i_db->i_playListMap.GetInd(i)->GetShadowSource() == list) ++n;
        return n;
    }
    CPlayListItem* AddSinger(CPlayList* list, const char* name) {
        CSinger* singer = i_db->NewSinger(SuperString(name), true);
        if (!singer) return nullptr;
        return list->AddItem1(singer->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID,
                              long(SDB_Index_NONE), false);
    }

    CPlayList* i_manual = nullptr;
};

TEST_F(Shadows, WhichCopyAReaderGetsAndWhenOldOnesGo) {
    ASSERT_NE(AddSinger(i_kj, "Ann"), nullptr);
    i_kj->Shadow_Update(false);
    ASSERT_EQ(ShadowsOf(i_kj), 1u);

    // One copy read and let go stays.
    CPlayList* first = i_kj->Shadow_Check_OUT();
    ASSERT_NE(first, i_kj);
    EXPECT_TRUE(first->Is_Shadow_Of_Another());
    EXPECT_EQ(first->size(), i_kj->size());
    EXPECT_FALSE(first->IsSaveable());
    EXPECT_FALSE(first->IsSaving());
    EXPECT_NE(first->GetLogStr(false).std_str().find(" (Shadowed)"), std::string::npos);
    i_kj->Shadow_Check_IN(first);
    EXPECT_EQ(ShadowsOf(i_kj), 1u);
    EXPECT_EQ(i_kj->Shadow_Check_OUT(), first);

    // Two newer copies while the first is read: all three stay until it is
    // let go; then only the newest.
    i_kj->Shadow_Update(false);
    i_kj->Shadow_Update(false);
    EXPECT_EQ(ShadowsOf(i_kj), 3u);
    CPlayList* newest = i_kj->Shadow_Check_OUT();
    EXPECT_NE(newest, first);
    i_kj->Shadow_Check_IN(newest);
    EXPECT_EQ(ShadowsOf(i_kj), 3u);
    i_kj->Shadow_Check_IN(first);
    EXPECT_EQ(ShadowsOf(i_kj), 1u);
    EXPECT_EQ(i_kj->Shadow_Check_OUT(), newest);
    i_kj->Shadow_Check_IN(newest);

    // A copy of a copy is never made; the library's lookups never see one.
    newest->Shadow_Update(false);
    EXPECT_EQ(ShadowsOf(newest), 0u);
    EXPECT_EQ(i_db->GetPlayListOfType(kSourceDB_KJ_ROTATION), i_kj);
}

TEST_F(Shadows, WhichListsGetACopy) {
    i_manual = new_CPlayLstP(i_db.get(), kSourceDB_MANUAL_ROTATION, nullptr, kNewListID);
    i_db->AddPlayList(i_manual);
    CPlayList* plain = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Plain", kNewListID);
    const struct {
        CPlayList* list;
        bool manualOnly;
        size_t copies;
    } cases[] = {
        {i_kj, true, 0}, {i_manual, true, 1}, {i_venue, false, 1}, {i_kj, false, 1}, {plain, false, 0},
    };
    for (const auto& c : cases) {
        // The newest copy stays, so a list has one at most here.
        const size_t before = ShadowsOf(c.list);
        c.list->Shadow_Update(c.manualOnly);
        EXPECT_EQ(ShadowsOf(c.list), c.copies ? 1u : before) << c.list->GetSourceType() << " " << c.manualOnly;
        if (c.copies) {
            EXPECT_TRUE(c.list->Shadow_Has());
            CPlayList* copy = c.list->Shadow_Check_OUT();
            EXPECT_EQ(copy->GetShadowSource(), c.list);
            c.list->Shadow_Check_IN(copy);
        } else {
            EXPECT_EQ(c.list->Shadow_Has(), before != 0);
        }
    }
    delete_CPlayLstP(plain);
}

// The items of the list's file as written.
size_t ItemsInFile(const std::string& path) {
    CFDictionaryRef root = nullptr;
    if (!Read_PList(*CFileRef(FromUTF8(path)).refP(), &root) || !root) return size_t(-1);
    size_t n = size_t(-1);
    auto lists = static_cast<CFArrayRef>(CFDictionaryGetValue(root, SuperString("Playlists").ref()));
    if (lists && CFArrayGetCount(lists) == 1) {
        auto list = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(lists, 0));
        auto items = static_cast<CFArrayRef>(CFDictionaryGetValue(list, SuperString("Playlist Items").ref()));
        n = items ? size_t(CFArrayGetCount(items)) : 0;
    }
    CFRelease(root);
    return n;
}

TEST_F(Shadows, AWorkerSavesTheCopyWhileTheLiveListChanges) {
    ASSERT_NE(AddSinger(i_kj, "Ann"), nullptr);
    ASSERT_NE(AddSinger(i_kj, "Bob"), nullptr);
    // Carl is in neither list when their copies are made.
    CSinger* carl = i_db->NewSinger(SuperString("Carl"), true);
    ASSERT_NE(carl, nullptr);
    i_venue->DeleteItem(i_venue->GetPLI_ID(carl->GetSingerID()));
    ASSERT_EQ(i_venue->size(), 2u);

    // The venue's file holds no items: its singers have folders of their own.
    const struct {
        CPlayList* list;
        size_t itemsInFile;
    } cases[] = {{i_kj, 2}, {i_venue, 0}};
    for (const auto& c : cases) {
        CPlayList* list = c.list;
        SCOPED_TRACE(list->GetSourceType());
        list->Shadow_Update(false);
        std::atomic<bool> done{false};
        std::atomic<int> failures{0};
        std::thread worker([&] {
            SetUpThread(0, false);
            for (int n = 0; n < 20; ++n) {
                list->SetDirty(true);
                if (i_db->Back_Thread_SavePlayList(nullptr, list, nullptr, nullptr, true, CM_Key_NONE, SuperString()))
                    ++failures;
            }
            SetDownThread();
            done = true;
        });
        // The main thread keeps changing the live list meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            CPlayListItem* item = list->AddItem1(carl->GetSingerID(), SDB_kOrphanID, SDB_kPLItem_SINGER, kNoneID,
                                                 long(SDB_Index_NONE), false);
            PumpFor(0.002);
            if (item) list->DeleteItem(item->GetPLI_ID());
            PumpFor(0.002);
        }
        worker.join();
        EXPECT_EQ(failures.load(), 0);
        // The venue's file is "Singers.xml" beside its "Singers" folder.
        const std::string file = list == i_venue
                                     ? std::filesystem::path(SingersFolder()).parent_path().string() + "/Singers.xml"
                                     : list->GetXmlFile().path;
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(ItemsInFile(file), c.itemsInFile);
    }
}

// A list deleted while a worker reads its copy goes only once the copy is
// checked back in, so that neither is freed under the worker.
TEST_F(Shadows, AListDeletedWhileAWorkerReadsItsCopyWaitsForTheReader) {
    i_manual = new_CPlayLstP(i_db.get(), kSourceDB_MANUAL_ROTATION, nullptr, kNewListID);
    i_db->AddPlayList(i_manual);
    ASSERT_NE(AddSinger(i_manual, "Ann"), nullptr);
    i_manual->Shadow_Update(false);
    ASSERT_TRUE(i_manual->Shadow_Has());

    std::atomic<bool> reading{false};
    std::atomic<bool> checkedIn{false};
    std::atomic<size_t> seen{0};
    CPlayList* live = i_manual;
    std::thread worker([&] {
        SetUpThread(0, false);
        {
            CPlayList* list = live;
            ScShadowPlaylist copy(&list);
            reading = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            seen = list->size();
        }
        checkedIn = true;
        SetDownThread();
    });
    ASSERT_TRUE(PumpUntil([&] { return reading.load(); }));
    delete_CPlayLstP(i_manual);
    EXPECT_TRUE(checkedIn.load());
    worker.join();
    EXPECT_EQ(seen.load(), 1u);
}

} // namespace
