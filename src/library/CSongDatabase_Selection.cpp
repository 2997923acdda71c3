// The library's current selection: the view selection of the list the
// track list shows. Reading it and the menus' questions about it, changing
// it (directly for a list off screen, through the track list for the shown
// one), and pushing changed rows to the browser. Workers reach SetSelection
// (waiting) and UpdateItems (posted, with a copy) through main-thread
// procedures.

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "library/CMainThread_UpdateItems.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

// UpdateItems sets this to the shown list's main sort key, or SDB_Key_PLI when there is none, only
// while the browser's rows update, and puts the earlier value back afterwards.
UInt32 g_preSort = 0;

namespace {

// Updates under this key go to the sources browser; every other key goes to the tracks browser.
constexpr UInt32 kKey_Sources = FourCC("SRCE");

class CSetSelection : public CMainThreadProc {
public:
    // Keeps a pointer to the caller's selection; SetSelection runs it with kCMT_Sync, so the
    // worker waits and the selection outlives the call.
    CSetSelection(CSongDatabase* db, const SDB_Selection* sel)
        : CMainThreadProc("CSetSelection", true), i_dbP(db), i_selP(sel) {}
    void operator()() override { i_dbP->SetSelection(*i_selP); }

private:
    CSongDatabase* i_dbP;
    const SDB_Selection* i_selP;
};

class CMainThread_Reveal : public CMainThreadProc {
public:
    // Carries only the source id, so it can run on the main thread after the poster has moved on.
    explicit CMainThread_Reveal(unsigned long id) : CMainThreadProc("CMainThread_Reveal"), i_id(id) {}
    void operator()() override {
        if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->RevealItem(kBW_Sources, i_id);
    }

private:
    unsigned long i_id;
};

// Puts a value back at the end of the scope.
template <class T>
class ScRestore {
public:
    // Copies the value when made and writes the copy back on destruction; the referenced variable
    // must outlive this object.
    explicit ScRestore(T& value) : i_value(value), i_old(value) {}
    ~ScRestore() { i_value = i_old; }
    // Copying is disabled so the old value cannot be written back twice.
    ScRestore(const ScRestore&) = delete;
    ScRestore& operator=(const ScRestore&) = delete;

private:
    T& i_value;
    T i_old;
};

} // namespace

// ---------------------------------------------------------------------------
// Posted work

CMainThread_UpdateItems::CMainThread_UpdateItems(const SDB_Selection& sel, UInt32 key)
    : CMainThreadProc("i_db->UpdateItems(selection)"), i_selP(new SDB_Selection(sel)), i_key(key) {
    // Posting from the constructor is safe for the caller because the selection was copied above;
    // the worker's own selection may be gone before the main thread runs this.
    call(kCMT_Post);
}

CMainThread_UpdateItems::~CMainThread_UpdateItems() {
    delete i_selP;
}

void CMainThread_UpdateItems::operator()() {
    // The database is looked up when the procedure runs; without one nothing happens.
    if (CSongDatabase* db = CSongDatabase::Get()) db->UpdateItems(*i_selP, i_key);
}

void CSongDatabase::MT_RevealSource(unsigned long id) {
    (new CMainThread_Reveal(id))->call(kCMT_Post);
}

// ---------------------------------------------------------------------------
// Reading

SDB_Selection* CSongDatabase::GetSelection(bool allowNull) {
    // A missing selection is reported unless allowNull is set, but null is returned either way.
    if (!i_cur_selP && !allowNull) AssertAlert("i_cur_selP", __FILE__, __LINE__);
    return i_cur_selP;
}

CPlayList* CSongDatabase::GetSelectedPlayList(bool forView) {
    CPlayList* list = i_cur_selP ? i_cur_selP->GetPlayList() : nullptr;
    // Outside a view request, or during shutdown, the selection's list is returned as it is,
    // without asking the UI.
    if (!list || !forView || (gApp && gApp->IsShutdown())) return list;
    AssertMainThread_PleaseCrash();
    // Only the Tonight list can be swapped for another list.
    if (list->GetSourceType() != kSourceDB_SINGER_PL_TONIGHT) return list;
    // The Tonight list shows in the track list when the singer's own row is
    // the one selected in the sources tree.
    ILibraryUi* ui = GetUi();
    if (ui && ui->IsItemSelected(kBW_Sources, list->GetID())) return list;
    CSinger* singer = list->GetSinger();
    // Otherwise the singer's own list is shown when there is one, else the Tonight list.
    return singer && singer->GetPlayList() ? singer->GetPlayList() : list;
}

CPlayListItem* CSongDatabase::GetSelectedPlayListItem(unsigned long pliID) {
    CPlayList* list = i_cur_selP ? i_cur_selP->GetPlayList() : nullptr;
    if (!list) {
        AssertAlert("plP", __FILE__, __LINE__, false);
        return nullptr;
    }
    // The id is passed on as an index into the current list.
    return list->GetPLItem_By_PLI_Index(long(pliID));
}

CSong* CSongDatabase::GetIndSong(UInt64 n) {
    return i_songMap.GetInd(n);
}

namespace {

// The current selection for a menu's question, stored into out.
SDB_Selection* MenuSelection(SDB_Selection* current, SDB_Selection** out) {
    // A missing selection is reported, but null is still stored and returned.
    if (!current) AssertAlert("i_cur_selP", __FILE__, __LINE__);
    if (out) *out = current;
    return current;
}

template <class Test>
bool AskList(SDB_Selection* current, SDB_Selection** out, Test test) {
    SDB_Selection* sel = MenuSelection(current, out);
    CPlayList* list = sel ? sel->GetPlayList() : nullptr;
    // False whenever there is no selection or it has no list; the test sees both the list and the
    // selection.
    return list && test(*list, *sel);
}

} // namespace

bool CSongDatabase::Is_CD_Selected(SDB_Selection** out) {
    return AskList(i_cur_selP, out, [](CPlayList& list, SDB_Selection&) { return list.Is_CD_PlayList(); });
}

bool CSongDatabase::AreSongsSelected(SDB_Selection** out) {
    // Songs count as selected only in a song list with at least one row selected.
    return AskList(i_cur_selP, out,
                   [](CPlayList& list, SDB_Selection& sel) { return list.IsSongList() && !sel.empty(); });
}

bool CSongDatabase::IsBurnableListSelected(SDB_Selection** out) {
    return AskList(i_cur_selP, out, [](CPlayList& list, SDB_Selection&) { return list.IsBurnable(); });
}

bool CSongDatabase::AreCDSongsSelected(SDB_Selection** out) {
    return AskList(i_cur_selP, out,
                   [](CPlayList& list, SDB_Selection& sel) { return list.Is_CD_PlayList() && !sel.empty(); });
}

bool CSongDatabase::AreSingersSelected(SDB_Selection** out) {
    return AskList(i_cur_selP, out, [](CPlayList& list, SDB_Selection& sel) {
        // Singers count as selected only in a rotation list with at least one row selected.
        return list.IsRotation(false) && !sel.empty();
    });
}

// ---------------------------------------------------------------------------
// Changing

void CSongDatabase::SetSelection(const SDB_Selection& sel) {
    // A worker thread hands the work to the main thread and waits, which keeps the pointer to sel
    // valid.
    if (IsPreemptiveThread()) {
        CSetSelection proc(this, &sel);
        proc.call(kCMT_Sync);
        return;
    }
    CPlayList* list = sel.GetPlayList();
    if (!list) return;
    // True when sel is the list's own selection object, in which case copying it onto itself is
    // skipped.
    const bool own = &sel == &list->GetSelection();
    ILibraryUi* ui = GetUi();
    // For the list the track list shows, the browser selects the rows and writes the list's
    // selection itself.
    if (list == (i_cur_selP ? i_cur_selP->GetPlayList() : nullptr) && ui && ui->HasDataBrowser(kBW_Tracks)) {
        // The track list selects the rows and writes the list's selection.
        try {
            ui->ControlItems(kBW_Tracks, kDB_SelectItems, sel.GetItemVec());
        } catch (...) {
        }
        ui->RefreshControl(kBW_Tracks);
        // An empty selection that is not the list's own also falls through and is written directly
        // below.
        if (own || !sel.empty()) return;
    } else {
        if (list != list->GetSelection().GetPlayList())
            AssertAlert("new_selected.i_plP == new_selected.i_plP->GetSelection().i_plP", __FILE__, __LINE__);
        if (own) return;
    }
    // The list's selection is changed only inside this writeable scope.
    CPlayList::ScWriteableSelection write(list);
    write.GetSelection() = sel;
}

void CSongDatabase::AddToSelection(unsigned long pliID, const SDB_Selection* sel) {
    // A missing current selection is reported, but a selection given by the caller is still used.
    if (!i_cur_selP) AssertAlert("i_cur_selP", __FILE__, __LINE__);
    if (!sel) sel = i_cur_selP;
    if (!sel) {
        AssertAlert("selP", __FILE__, __LINE__);
        return;
    }
    CPlayList* list = sel->GetPlayList();
    if (!list) return;
    {
        CPlayList::ScWriteableSelection write(list);
        write.GetSelection().Insert(pliID);
    }
    if (ILibraryUi* ui = GetUi()) ui->RefreshControl(kBW_Info);
}

void CSongDatabase::RemoveFromSelection(unsigned long pliID, const SDB_Selection* sel) {
    if (!sel) sel = i_cur_selP;
    if (!sel) {
        AssertAlert("i_cur_selP", __FILE__, __LINE__);
        return;
    }
    CPlayList* list = sel->GetPlayList();
    if (!list) return;
    {
        CPlayList::ScWriteableSelection write(list);
        SDB_Selection::ScWriteableItemVec ids(write.GetSelection(), false);
        SDB_ItemVec& vec = ids.GetItemVec();
        // Searches from the end and removes only the last copy of the id; removing 4 from {4, 7,
        // 4} leaves {4, 7}.
        for (auto it = vec.rbegin(); it != vec.rend(); ++it)
            if (*it == pliID) {
                // std::next(it).base() turns the reverse iterator into a forward one to the same
                // element.
                vec.erase(std::next(it).base());
                break;
            }
    }
    if (ILibraryUi* ui = GetUi()) ui->RefreshControl(kBW_Info);
}

void CSongDatabase::SelectAll(bool select) {
    CPlayList* list = i_cur_selP ? i_cur_selP->GetPlayList() : nullptr;
    if (!list) return;
    SDB_Selection all(list);
    // Selecting fills the selection with the viewer's items; deselecting sets the empty selection
    // made above.
    if (select) list->GetAsSelection_FromViewer(&all);
    SetSelection(all);
    if (ILibraryUi* ui = GetUi()) ui->RefreshControl(kBW_Info);
}

void CSongDatabase::SelectSong(unsigned long pliID) {
    // Works on i_curPlayListP rather than on the current selection's list.
    CPlayList* list = i_curPlayListP;
    if (!list) {
        AssertAlert("i_curPlayListP", __FILE__, __LINE__);
        return;
    }
    // Reported, not refused.
    if (pliID == SDB_Index_NONE)
        AssertAlert("pli_ID != (DataBrowserItemID)SDB_Index_NONE", __FILE__, __LINE__);
    if (pliID == SDB_kSourcesID) AssertAlert("pli_ID != SDB_kSourcesID", __FILE__, __LINE__);
    if (pliID == SDB_kUninitializedID) AssertAlert("pli_ID != SDB_kUninitializedID", __FILE__, __LINE__);
    if (pliID == SDB_kOrphanID) AssertAlert("pli_ID != SDB_kOrphanID", __FILE__, __LINE__);
    SDB_Selection one(list);
    {
        // The item vector's writeable scope closes before the selection is used.
        SDB_Selection::ScWriteableItemVec write(one, true);
        write.GetItemVec().push_back(pliID);
    }
    // A list that keeps its own order may be off screen: no view to ask.
    if (list->ItemOrder_Current()) {
        CPlayList::ScWriteableSelection write(list);
        if (write.GetSelection().GetPlayList() != one.GetPlayList())
            AssertAlert("i_curPlayListP->GetSelection().i_plP == sel.i_plP", __FILE__, __LINE__);
        write.GetSelection() = one;
    } else {
        SetSelection(one);
    }
}

// ---------------------------------------------------------------------------
// Rows to the browser

void CSongDatabase::UpdateItems(const SDB_Selection& sel, UInt32 key) {
    ILibraryUi* ui = GetUi();
    // Nothing is done without a tracks browser or without rows, and this is checked before the
    // thread test so workers post no empty work.
    if (!ui || !ui->HasDataBrowser(kBW_Tracks) || sel.empty()) return;
    if (IsPreemptiveThread()) {
        // The constructor posts the work itself with its own copy of the selection.
        new CMainThread_UpdateItems(sel, key);
        return;
    }
    CPlayList* list = sel.GetPlayList();
    // Only rows of the list the browser shows are pushed.
    if (list != (i_cur_selP ? i_cur_selP->GetPlayList() : nullptr)) return;

    const BW_ControlType browser = key == kKey_Sources ? kBW_Sources : kBW_Tracks;
    if (key) ui->AddChangedProperty(browser, key);
    // g_preSort is put back on every return, also after the exception swallowed below.
    ScRestore<UInt32> preSort(g_preSort);
    const UInt32 mainKey = list ? list->GetSortSpec().GetMainKey() : 0;
    // A list whose sort has no main key gives 0 here, so SDB_Key_PLI is used.
    g_preSort = mainKey ? mainKey : SDB_Key_PLI;
    bool resortHeld = false;
    bool resortWas = false;
    // For tracks updates the sort spec is refreshed and full re-sorting switched off, unless the
    // UI already suppresses it; the earlier setting is restored after the update.
    if (key != kKey_Sources) {
        if (list) list->UpdateSortSpec(mainKey, false, false);
        // Changed cells must not make the view re-sort itself from scratch.
        if (!ui->IsResortSuppressed(browser)) {
            resortWas = ui->SetFullResort(browser, false);
            resortHeld = true;
        }
    }
    try {
        ui->ControlItems(browser, kDB_UpdateItems, sel.GetItemVec());
    } catch (...) {
    }
    if (resortHeld) ui->SetFullResort(browser, resortWas);
}

void CSongDatabase::UpdateSelectedPlaylistItems(UInt32 key, unsigned long id) {
    if (CPlayList* list = i_cur_selP ? i_cur_selP->GetPlayList() : nullptr) list->UpdateItems(key, id);
}

void CSongDatabase::UpdateSongItem(unsigned long songID, UInt32 key) {
    CPlayList* list = GetSelectedPlayList(false);
    if (!list) return;
    std::vector<unsigned long> ids;
    // Rotation lists find a song's rows through the rotation; other lists look up the row ids of
    // the song.
    if (list->IsRotation(false))
        list->FindSongVecInRotation(songID, ids);
    else
        list->GetPLI_ID_Vec(songID, ids, false, true);
    if (ids.empty()) return;
    SDB_Selection rows(list);
    {
        SDB_Selection::ScWriteableItemVec write(rows, true);
        write.GetItemVec().assign(ids.begin(), ids.end());
    }
    // Goes through UpdateItems, which posts the work when called from a worker thread.
    UpdateItems(rows, key);
}
