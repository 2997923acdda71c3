// The Import command on the selected source: a whole CD selected in the
// source list is offered as a BIN/CUE rip, after a question.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playlists/VenueTestHome.h"
#include "support/RecordingDesktopServices.h"
#include "support/FileEnvironment.h"
#include "support/RecordingQuestion.h"

namespace {

// The environment is built while this file's statics initialize, before any test runs; the
// variable is never read afterwards.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// A browser window whose source list has the focus, or not.
class FocusUi : public RecordingUi {
public:
    // The library asks this before it offers the rip, and each case sets i_sourcesB to choose the
    // answer.
    bool SourceListHasFocus() override { return i_sourcesB; }
    bool i_sourcesB = true;
};

class ImportSelection : public VenueTestHome {
protected:
    // Builds a two-track CD list, registers it with the library and selects it as the source, so
    // every case starts from a whole CD selected. The base SetUp runs first because i_db is used
    // right after it.
    void SetUp() override {
        VenueTestHome::SetUp();
        // Installs i_ui so the focus question reaches FocusUi.
        CSongDatabase::SetUi(&i_ui);
        i_cd = new_CPlayLstP(i_db.get(), kSourceDB_CD, "Disc", kNewListID);
        i_db->AddPlayList(i_cd);
        AddSongItem(i_cd, 1);
        AddSongItem(i_cd, 2);
        i_db->UpdateSelectedSource(i_cd->GetID());
    }
    // Undoes SetUp in reverse order: the selection is cleared before the list is deleted, and the
    // UI is taken back before i_ui goes away with the fixture.
    void TearDown() override {
        i_db->UpdateSelectedSource(0);
        delete_CPlayLstP(i_cd);
        CSongDatabase::SetUi(nullptr);
        VenueTestHome::TearDown();
    }

    FocusUi i_ui;
    CPlayList* i_cd = nullptr;
};

TEST_F(ImportSelection, AWholeCdInTheSourceListAsksBeforeARipToBinCue) {
    // answer is the choice the recorded question returns; the button order checked below makes 0
    // Cancel, 1 Explain and 2 Rip. opened is every address opened, joined, and empty when none
    // was.
    struct Case {
        const char* name;
        bool sourcesFocused;
        bool trackSelected;
        bool ripping;
        int answer;
        bool asked;
        const char* opened;
    };
    // The first three cases answer each button. Each of the last three changes one condition and
    // answers Explain, so had it asked anyway, a page would have opened and the empty expectation
    // would fail.
    const Case cases[] = {
        {"cancel", true, false, false, 0, true, ""},
        {"explain", true, false, false, 1, true, "https://www.sonvi.app/wiki/Ripping_to_BIN_CUE"},
        {"rip", true, false, false, 2, true, ""},
        {"track list focused", false, false, false, 1, false, ""},
        {"a track selected", true, true, false, 1, false, ""},
        {"another rip running", true, false, true, 1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        i_ui.i_sourcesB = c.sourcesFocused;
        {
            // The writeable selection guards sit in their own block so they are closed before the
            // import reads the selection.
            CPlayList::ScWriteableSelection write(i_cd);
            SDB_Selection::ScWriteableItemVec items(write.GetSelection(), true);
            // One selected track means only part of the CD is chosen; an empty vector leaves the
            // whole disc.
            items.GetItemVec() = c.trackSelected ? SDB_ItemVec{1} : SDB_ItemVec{};
        }
        // The rip counter is raised only around the call, so the following cases see no rip
        // running.
        if (c.ripping) ++i_db->i_rippingCount;
        RecordingQuestion question(c.answer);
        RecordingDesktopServices desktop;
        i_db->ImportSelection(static_cast<unsigned long>(-2));
        if (c.ripping) --i_db->i_rippingCount;
        // ASSERT stops the loop here, so question.i_asked[0] is read only when exactly one
        // question was recorded.
        ASSERT_EQ(question.i_asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            const RecordingQuestion::Asked& asked = question.i_asked[0];
            EXPECT_EQ(asked.title, "Are you sure?");
            EXPECT_EQ(asked.message, "Note: bin/cue may not be what you want.  Ripping to bin/cue files will create "
                                     "an uncompressed copy of your entire CD (up to 800 MB), which will live outside "
                                     "your \u201cSonvi Music\u201d folder.");
            ASSERT_EQ(asked.buttons.size(), 3u);
            EXPECT_EQ(asked.buttons[0].i_text.std_str(), "Cancel");
            EXPECT_EQ(asked.buttons[0].i_action, kQuick3_Cancel);
            EXPECT_EQ(asked.buttons[1].i_text.std_str(), "Explain");
            EXPECT_EQ(asked.buttons[2].i_text.std_str(), "Rip");
            EXPECT_EQ(asked.buttons[2].i_action, kQuick3_Default);
        }
        std::string opened;
        // Joining every opened address means two opens could never match one expected string.
        for (const QUrl& url : desktop.i_opened) opened += url.toString().toStdString();
        EXPECT_EQ(opened, c.opened);
    }
}

} // namespace
