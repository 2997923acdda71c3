// The browser window's search field: what typing starts, the clear button,
// searching the tracks list again, and a field with no list shown.

#include <gtest/gtest.h>

#include "foundation/FourCharCodes.h"
#include "library/CT_FilterSelection.h"
#include "library/CTextEdit.h"
#include "playlists/VenueTestHome.h"
#include "support/FileEnvironment.h"
#include "threads/CTaskMgr.h"

namespace {

[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

// The field as the window makes it: typing and its clear button call back.
class FakeSearchField : public CTextEdit {
public:
    // Type and ClickClear call back only once the search box has installed its callback.
    void SetCallback(Callback callback, void* userData) override {
        i_callback = callback;
        i_userData = userData;
    }
    // The text lives in i_text alone; selecting and real-time search have no effect on this field.
    SuperString CopyText() override { return i_text; }
    void SetText(const SuperString& text) override { i_text = text; }
    void SelectAll() override {}
    void SetRealtimeSearch(bool) override {}

    void Type(const char* text) {
        i_text = SuperString(text);
        if (i_callback) i_callback(i_text, i_userData);
    }
    void ClickClear() {
        i_text = SuperString();
        // The clear button hands on an empty text through the same callback as typing.
        if (i_callback) i_callback(i_text, i_userData);
    }

    Callback i_callback = nullptr;
    void* i_userData = nullptr;
    SuperString i_text;
};

class FieldUi : public RecordingUi {
public:
    CTextEdit* NewSearchField(QWidget*) override {
        // Returns the one field every time and counts the calls, so a test can check that the box
        // is made once.
        ++i_made;
        return &i_field;
    }
    bool GetColumnKeys(BW_ControlType, std::vector<UInt32>* out) override {
        *out = {FourCC("name"), FourCC("arts")};
        return true;
    }
    FakeSearchField i_field;
    int i_made = 0;
};

class SearchBox : public VenueTestHome {
protected:
    void SetUp() override {
        VenueTestHome::SetUp();
        CTaskMgr::PreAllocate();
        // The user interface is installed before AllocateSearchBox, so the box gets its field from
        // FieldUi.
        CSongDatabase::SetUi(&i_ui);
        i_db->AllocateSearchBox(nullptr);
        i_list = new_CPlayLstP(i_db.get(), kSourceDB_SMART, "Shown", kNewListID);
        i_db->AddPlayList(i_list);
        // The shown list is the one whose selection i_cur_selP points at; typing searches through
        // that list's search manager, and the no-list test sets it back to nullptr.
        i_db->i_cur_selP = &i_list->GetSelection();
    }
    void TearDown() override {
        // Replaced searches run on to their end.
        EXPECT_TRUE(PumpUntil([] { return CT_FilterSelection::Running() == 0; }));
        i_db->i_cur_selP = nullptr;
        delete_CPlayLstP(i_list);
        CSongDatabase::SetUi(nullptr);
        CTaskMgr::PostDispose();
        VenueTestHome::TearDown();
    }
    CSearchManager& Manager() { return i_list->GetSearchManager(); }
    CSearchTerm Current() { return Manager().GetSearchTerm(); }

    FieldUi i_ui;
    CPlayList* i_list = nullptr;
};

TEST_F(SearchBox, TheFieldIsMadeOnceAndCallsTheLibrary) {
    EXPECT_EQ(i_ui.i_made, 1);
    EXPECT_EQ(i_db->GetSearchBox(), &i_ui.i_field);
    EXPECT_EQ(i_ui.i_field.i_userData, i_db.get());
}

TEST_F(SearchBox, TypingStartsASearchOnlyForANewText) {
    struct Step {
        const char* typed;
        bool starts;
        const char* term;
    };
    const Step steps[] = {
        {"Abba", true, "abba"},
        {"Abba", false, "abba"},
        {"ABBA", false, "abba"}, // the same text, other letters' case
        {"abba ", true, "abba "},
        {"queen", true, "queen"},
    };
    // The term ID before any typing, as the baseline for the first step.
    long lastID = Current().i_id;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        i_ui.i_field.Type(s.typed);
        const CSearchTerm term = Current();
        EXPECT_EQ(term.i_id != lastID, s.starts);
        EXPECT_EQ(std::string(term.i_text.utf8_cstr()), s.term);
        EXPECT_EQ(std::string(i_db->GetSearchFilter().utf8_cstr()), s.term);
        lastID = term.i_id;
    }
}

TEST_F(SearchBox, UpdatingTheTracksListAlwaysSearches) {
    i_ui.i_field.Type("abba");
    const long first = Current().i_id;
    // With true the search runs again on the field's text under a new ID; with false it runs with
    // an empty text.
    i_db->UpdateTracksList(true, false);
    EXPECT_NE(Current().i_id, first);
    EXPECT_EQ(std::string(Current().i_text.utf8_cstr()), "abba");
    const long second = Current().i_id;
    i_db->UpdateTracksList(false, false);
    EXPECT_NE(Current().i_id, second);
    EXPECT_TRUE(Current().i_text.empty());
}

TEST_F(SearchBox, TheClearButtonHandsOnTheEmptyText) {
    i_ui.i_field.Type("abba");
    const long typed = Current().i_id;
    i_ui.i_field.ClickClear();
    EXPECT_NE(Current().i_id, typed);
    EXPECT_TRUE(Current().i_text.empty());
    EXPECT_TRUE(i_db->GetSearchFilter().empty());
    // After clearing, the manager is not left searching.
    EXPECT_FALSE(Manager().searching());
}

TEST_F(SearchBox, WithNoListShownTypingDoesNothing) {
    i_db->i_cur_selP = nullptr;
    i_ui.i_field.Type("abba");
    // With no list shown, neither typing nor an update adds anything to the manager.
    EXPECT_EQ(Manager().size(), 0u);
    EXPECT_TRUE(i_db->GetSearchFilter().empty());
    i_db->UpdateTracksList(true, false);
    EXPECT_EQ(Manager().size(), 0u);
}

} // namespace
