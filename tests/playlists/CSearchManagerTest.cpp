// A list's searches: a newer term aborts the one before it and only its
// result shows; terms match by id or by text; clearing the box shows the
// whole list and brings the selection or the scroll position back; a search
// while the list sorts by its key is refused; tasks attach and detach; a
// nested use of the record list is refused.

#include <gtest/gtest.h>

#include "files/FileTestHome.h"
#include "playlists/CSearchManager.h"
#include "playlists/PlaylistTestSupport.h"
#include "prefs/AppDefaultFiles.h"
#include "prefs/CPreferences.h"
#include "support/FileEnvironment.h"
#include "threads/CTaskMgr.h"

namespace {

// Tests CSearchManager on one list of four songs, with a SearchUi that records what the browser is
// told and a ManualLibrary whose filtering only counts. No real search runs, so each test plays
// the worker's part: it adds a task with CTaskMgr, attaches it with notify_task, and reports the
// end through completion with a status, the term and a result. Results reach the UI later on the
// main thread, so tests pump the loop before checking i_shown. SetUp installs preferences, the
// task manager and the UI, and TearDown takes them down in reverse.
[[maybe_unused]] auto* const s_env = SONVI_FILE_ENVIRONMENT(new WorkerTestEnv);

class SearchUi : public RecordingUi {
public:
    void RemoveAllItems(BW_ControlType) override { ++i_clears; }
    void AddItems(BW_ControlType, UInt32, const std::vector<uint64_t>& ids) override {
        // Throws an int while i_failAddB is set, so a test can make showing rows fail.
        if (i_failAddB) throw -108;
        i_shown.push_back(ids);
    }
    // Reports i_scroll as the current position and always succeeds.
    bool GetScrollPos(BW_ControlType, PointS32* pos) override {
        *pos = i_scroll;
        return true;
    }
    // Only the vertical part of each position is kept.
    void SetScrollPos(BW_ControlType, const PointS32& pos) override { i_scrolledTo.push_back(pos.v); }
    void RevealItem(BW_ControlType, unsigned long id) override { i_revealed.push_back(id); }
    SuperString GetSearchBoxText() override { return i_boxText; }
    void SetSearchBoxText(const SuperString& text) override { i_boxText = text; }
    void Beep() override { ++i_beeps; }

    // Counts calls that cleared the browser.
    int i_clears = 0;
    bool i_failAddB = false;
    // One entry for each AddItems call, holding the IDs shown.
    std::vector<std::vector<uint64_t>> i_shown;
    PointS32 i_scroll{0, 0};
    // Each position the manager scrolled to, in order.
    std::vector<SInt32> i_scrolledTo;
    std::vector<unsigned long> i_revealed;
    SuperString i_boxText;
    int i_beeps = 0;
};

// A library whose filtering of a list only counts: the test plays the search
// tasks' part, attaching tasks and reporting ends as they would.
class ManualLibrary : public TestLibrary {
public:
    void FilterSelection(SDB_Selection&, const CSearchTerm&, bool, bool, UInt32) override { ++i_filters; }
    int i_filters = 0;
};

class Searching : public FileTestHome {
protected:
    void SetUp() override {
        FileTestHome::SetUp();
        InstallDefaultFiles(nullptr);
        i_prefs = std::make_unique<CPreferences>();
        i_db = std::make_unique<ManualLibrary>();
        // PreAllocate here and PostDispose in TearDown bracket the task manager's life around the
        // tests' AddTask calls.
        CTaskMgr::PreAllocate();
        i_ui.i_browsersB = false;
        CSongDatabase::SetUi(&i_ui);
        i_listP = new_CPlayLstP(i_db.get(), kSourceDB_PLAYLIST, "Searched", kNewListID);
        i_db->AddPlayList(i_listP);
        // Songs 71 to 74 become items 1 to 4, the IDs that the results and selections use.
        for (unsigned long song : {71ul, 72ul, 73ul, 74ul}) AddSongItem(i_listP, song);
        i_db->UpdateSelectedSource(i_listP->GetID());
    }
    void TearDown() override {
        // A short pump lets posted main-thread work finish before the list is deselected and
        // deleted.
        PumpFor(0.02);
        i_db->UpdateSelectedSource(SDB_kUninitializedID);
        delete_CPlayLstP(i_listP);
        CSongDatabase::SetUi(nullptr);
        CTaskMgr::PostDispose();
        i_db.reset();
        i_prefs.reset();
        FileTestHome::TearDown();
    }

    CSearchManager& Mgr() { return i_listP->GetSearchManager(); }
    // Each call takes a fresh ID, so two terms of the same text are different searches.
    static CSearchTerm Term(const char* text) { return CSearchTerm(SuperString(text), CSearchTerm::NewID()); }
    // A search task's result, in the list's order.
    SDB_Selection Result(const std::vector<uint64_t>& ids) {
        // The sort spec is set to the list's key before the IDs are written in.
        SDB_Selection sel(i_listP);
        sel.GetSortSpec().Init(i_listP->GetSortBy(), true);
        SDB_Selection::ScWriteableItemVec write(sel, true);
        write.GetItemVec() = ids;
        return sel;
    }
    void Select(const std::vector<uint64_t>& ids) {
        CPlayList::ScWriteableSelection write(i_listP);
        write.GetSelection().clear();
        for (uint64_t id : ids) write.GetSelection().Insert(id);
    }
    std::vector<uint64_t> Selected() { return i_listP->GetSelection().GetItemVec(); }

    std::unique_ptr<CPreferences> i_prefs;
    std::unique_ptr<ManualLibrary> i_db;
    SearchUi i_ui;
    CPlayList* i_listP = nullptr;
};

// A second term supersedes the first: its task is marked superseded and loses its row, yet its
// record stays until its own completion arrives.
TEST_F(Searching, ANewTermAbortsTheRunningOneAndOnlyItsResultShows) {
    const CSearchTerm first = Term("abb"), second = Term("abba");
    Mgr().Search(first, false);
    CPW_TaskRec* task = CTaskMgr::Get()->AddTask(SuperString("Searching").ref(), nullptr);
    // Attaching the task sets its owner list.
    Mgr().notify_task(first, task);
    EXPECT_EQ(task->GetOwnerPlaylist(), i_listP);
    EXPECT_TRUE(Mgr().searching());

    Mgr().Search(second, false);
    EXPECT_EQ(task->GetStatus(), kSearch_Superseded);
    EXPECT_EQ(task->GetRow(), nullptr);
    // The first stays, killed, until its task ends.
    EXPECT_EQ(Mgr().size(), 2u);
    EXPECT_EQ(Mgr().GetSearchTerm().i_text.std_str(), "abba");

    SDB_Selection late = Result({71, 72});
    // The late end of the superseded search only removes its record and shows nothing.
    Mgr().completion(kSearch_Superseded, first, late);
    EXPECT_EQ(Mgr().size(), 1u);
    SDB_Selection found = Result({73});
    Mgr().completion(0, second, found);
    ASSERT_TRUE(PumpUntil([&] { return !i_ui.i_shown.empty(); }));
    // The extra pump shows that no second AddItems follows.
    PumpFor(0.05);
    EXPECT_EQ(i_ui.i_shown, (std::vector<std::vector<uint64_t>>{{73}}));
    EXPECT_FALSE(Mgr().searching());

    // The result is there for the same term.
    SDB_Selection again = Result({});
    // HaveSearchResults fills the given selection with the stored result, but only for the same
    // term.
    EXPECT_TRUE(Mgr().HaveSearchResults(second, again));
    EXPECT_EQ(again.GetItemVec(), (SDB_ItemVec{73}));
    SDB_Selection other = Result({});
    EXPECT_FALSE(Mgr().HaveSearchResults(first, other));
    // The test deletes the task it added.
    task->Delete();
}

TEST_F(Searching, OnlyATextIsHandedToTheLibrarysFiltering) {
    Mgr().Search(Term("abba"), false);
    EXPECT_EQ(i_db->i_filters, 1);
    EXPECT_TRUE(Mgr().searching());
    // The empty text is the whole list, at once.
    Mgr().Search(Term(""), false);
    // The library's filter runs for the empty term too, but only a non-empty term leaves a search
    // running.
    EXPECT_EQ(i_db->i_filters, 2);
    EXPECT_FALSE(Mgr().searching());
    ASSERT_TRUE(PumpUntil([&] { return !i_ui.i_shown.empty(); }));
    EXPECT_EQ(i_ui.i_shown.back(), (std::vector<uint64_t>{1, 2, 3, 4}));
}

// When either term has an ID of -1 the texts are compared with case ignored; otherwise the IDs
// alone decide, whatever the texts.
TEST_F(Searching, TermsMatchByIdOrByTextInAnyCase) {
    struct Case {
        CSearchTerm a, b;
        bool equal;
    };
    const Case cases[] = {
        {{SuperString("Abba"), -1}, {SuperString("aBBA"), 9}, true},
        {{SuperString("Abba"), -1}, {SuperString("Abb"), 9}, false},
        {{SuperString("abba"), 5}, {SuperString("queen"), 5}, true},
        {{SuperString("abba"), 5}, {SuperString("abba"), 6}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.i_text.std_str() << "/" << c.b.i_text.std_str();

    const CSearchTerm queen = Term("Queen");
    Mgr().Search(queen, false);
    // The upper-case text finds the record, while the same text with another ID misses it, just
    // like an unknown term.
    EXPECT_NE(Mgr().find(CSearchTerm(SuperString("QUEEN"), -1)), Mgr().find(CSearchTerm(SuperString("x"), -1)));
    EXPECT_EQ(Mgr().find(CSearchTerm(SuperString("Queen"), queen.i_id + 1)),
              Mgr().find(CSearchTerm(SuperString("x"), -1)));
    // A term already searched starts nothing new; a fresh Term of the same text has a new ID, so
    // it would start another search.
    EXPECT_FALSE(Mgr().TermWouldInvokeNewSearch(queen));
    EXPECT_TRUE(Mgr().TermWouldInvokeNewSearch(Term("Queen")));
    EXPECT_NE(CSearchTerm::NewID(), CSearchTerm::NewID());
}

// A search clears the selection, and its result brings back the selected rows it shows. Clearing
// the box shows all four items, selects 2 and 3 again and reveals the first of them.
TEST_F(Searching, ClearingShowsTheWholeListAndTheSelectionAgain) {
    Select({2, 3});
    const CSearchTerm term = Term("x");
    Mgr().Search(term, false);
    EXPECT_TRUE(Selected().empty());
    SDB_Selection found = Result({1, 2, 3});
    Mgr().completion(0, term, found);
    ASSERT_TRUE(PumpUntil([&] { return i_ui.i_shown.size() == 1; }));
    EXPECT_EQ(Selected(), (std::vector<uint64_t>{2, 3}));

    Mgr().Search(Term(""), false);
    ASSERT_TRUE(PumpUntil([&] { return i_ui.i_shown.size() == 2; }));
    EXPECT_EQ(i_ui.i_shown.back(), (std::vector<uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(Selected(), (std::vector<uint64_t>{2, 3}));
    EXPECT_EQ(i_ui.i_revealed.back(), 2u);
    // Only one record remains after the clear.
    EXPECT_EQ(Mgr().size(), 1u);

    // Selected rows the result does not show stay unselected; with nothing
    // selected the scroll position of the start comes back.
    Select({4});
    const CSearchTerm narrow = Term("w");
    Mgr().Search(narrow, false);
    SDB_Selection one = Result({1});
    Mgr().completion(0, narrow, one);
    ASSERT_TRUE(PumpUntil([&] { return i_ui.i_shown.size() == 3; }));
    EXPECT_TRUE(Selected().empty());
    Select({});
    i_ui.i_scroll = PointS32{50, 0};
    const CSearchTerm more = Term("y");
    // The true argument has the scroll position read when the search starts; i_scroll is reset
    // afterwards, so 50 can only come from that saved position.
    Mgr().Search(more, true);
    i_ui.i_scroll = PointS32{0, 0};
    SDB_Selection none = Result({});
    const size_t scrolls = i_ui.i_scrolledTo.size();
    Mgr().completion(0, more, none);
    ASSERT_TRUE(PumpUntil([&] { return i_ui.i_scrolledTo.size() > scrolls; }));
    EXPECT_EQ(i_ui.i_scrolledTo.back(), 50);
}

// AddItems throwing makes showing the result fail, so nothing is reselected, revealed or scrolled,
// and the search still ends.
TEST_F(Searching, ABrowserThatFailsLeavesSelectionAndScrollAlone) {
    Select({4});
    const CSearchTerm term = Term("z");
    Mgr().Search(term, false);
    i_ui.i_failAddB = true;
    SDB_Selection found = Result({1, 2});
    Mgr().completion(0, term, found);
    // Waits until the info area is refreshed last, which comes after the failed attempt to show
    // the result.
    PumpUntil([&] { return !i_ui.i_refreshed.empty() && i_ui.i_refreshed.back() == kBW_Info; });
    PumpFor(0.05);
    EXPECT_TRUE(Selected().empty());
    EXPECT_TRUE(i_ui.i_revealed.empty());
    EXPECT_TRUE(i_ui.i_scrolledTo.empty());
    EXPECT_FALSE(Mgr().searching());
}

// While a sort on the list's own key runs, Search beeps, empties the box and makes no record.
TEST_F(Searching, ASearchWhileTheListSortsByItsKeyIsRefused) {
    i_ui.i_boxText = SuperString("new text");
    const UInt32 key = i_listP->GetSortBy();
    i_listP->SetSorting(key, true, true);
    Mgr().Search(Term("new text"), false);
    EXPECT_EQ(i_ui.i_beeps, 1);
    EXPECT_EQ(i_ui.i_boxText.std_str(), "");
    EXPECT_EQ(Mgr().size(), 0u);
    // Ends the sort begun above.
    i_listP->SetSorting(key, false, true);
}

// kTask_Stopped removes the record and empties the box, and the partial result is never shown.
TEST_F(Searching, AUserStopEndsTheSearchAndEmptiesTheBox) {
    i_ui.i_boxText = SuperString("slow");
    const CSearchTerm term = Term("slow");
    Mgr().Search(term, false);
    SDB_Selection partial = Result({1});
    Mgr().completion(kTask_Stopped, term, partial);
    EXPECT_EQ(Mgr().size(), 0u);
    EXPECT_EQ(i_ui.i_boxText.std_str(), "");
    PumpFor(0.05);
    EXPECT_TRUE(i_ui.i_shown.empty());
}

TEST_F(Searching, TasksComeAndGoWithTheirRecords) {
    const CSearchTerm term = Term("task");
    Mgr().Search(term, false);
    // A task for a term that has no record is told to stop.
    CPW_TaskRec* stray = CTaskMgr::Get()->AddTask(SuperString("Stray").ref(), nullptr);
    // The term was never searched, so no record exists for it.
    Mgr().notify_task(Term("none"), stray);
    EXPECT_EQ(stray->GetStatus(), kSearch_Superseded);
    stray->Delete();

    CPW_TaskRec* task = CTaskMgr::Get()->AddTask(SuperString("Searching").ref(), nullptr);
    Mgr().notify_task(term, task);
    ASSERT_NE(Mgr().GetCurSearchRec(true), nullptr);
    EXPECT_EQ(Mgr().GetCurSearchRec(true)->GetTaskRec(), task);
    // The task manager deletes the record: the search lets go of it.
    task->Delete();
    // The pump is needed: the record lets go of the deleted task only after main-thread work runs.
    ASSERT_TRUE(PumpUntil([&] { return Mgr().GetCurSearchRec(true)->GetTaskRec() == nullptr; }));
}

// While the outer CCriticalRecList holds the record list, erase is refused and logged at depth 2;
// the depth returns to 0 when the scope ends, and a later erase works.
TEST_F(Searching, ANestedUseOfTheRecordListIsRefusedAndLogged) {
    LogReader log;
    const CSearchTerm term = Term("nested");
    Mgr().Search(term, false);
    {
        CCriticalRecList outer(&Mgr(), false);
        Mgr().erase(term);
    }
    EXPECT_EQ(Mgr().size(), 1u);
    EXPECT_EQ(log.Count("CSearchManager recursion not allowed: 2"), 1u);
    EXPECT_EQ(Mgr().GetRecursionCount(), 0);
    Mgr().erase(term);
    EXPECT_EQ(Mgr().size(), 0u);
}

} // namespace
