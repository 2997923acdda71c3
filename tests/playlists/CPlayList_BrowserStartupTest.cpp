// A list put on screen while the program is still starting up takes the
// table's sort as its own, except a sort that would read every song's file
// first: that one falls back to the list's item order.

#include <gtest/gtest.h>

#include <vector>

#include "playlists/TrackTableUi.h"
#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"

namespace {

// Start-up never completes in this file.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv(false));

constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

class StartupSort : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        ASSERT_TRUE(gApp->IsStartup());
        CSongDatabase::SetUi(&i_ui);
    }
    void TearDown() override {
        i_db->UpdateSelectedSource(0);
        CSongDatabase::SetUi(nullptr);
        VenueTestHome::TearDown();
    }
    TrackTableUi i_ui;
};

TEST_F(StartupSort, ASortThatReadsEveryFileFallsBackToItemOrder) {
    const struct {
        UInt32 sortKey;
        bool dateAddedKept;
        UInt32 expected;
    } cases[] = {
        {Key("DAdd"), false, Key("piIx")},
        {Key("DAdd"), true, Key("DAdd")},
        {Key("SUBg"), true, Key("piIx")}, // kept only in the songs' files
        {Key("name"), false, Key("name")},
        {Key("arts"), true, Key("arts")},
    };
    for (const auto& c : cases) {
        i_prefs->SetValue("Date Added Field *really* Updated", c.dateAddedKept);
        CPlayList* list = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Loaded", kNewListID);
        i_db->AddPlayList(list);
        ScCFReleaser<CFMutableDictionaryRef> layout(
            NewLayoutDict({{Key("name"), SInt64(c.sortKey)}, {100, 100}, {1, 1}, SInt64(c.sortKey)}));
        list->SetBrowserInfo(layout.Get());
        i_db->UpdateSelectedSource(list->GetID());
        list->ConfigureDataBrowser();
        EXPECT_EQ(list->GetSortBy(), c.expected) << c.sortKey << " " << c.dateAddedKept;
        EXPECT_EQ(i_ui.i_layout.sortColumn, SInt64(c.expected)) << c.sortKey << " " << c.dateAddedKept;
        i_db->UpdateSelectedSource(0);
        delete_CPlayLstP(list);
    }
}

} // namespace
