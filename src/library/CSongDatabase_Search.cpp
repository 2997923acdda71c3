// Searching the lists: the search jobs, the columns a term looks in and the
// browser window's search field.

#include "foundation/AssertAlert.h"
#include "foundation/Localize.h"
#include "library/CSongDatabase.h"
#include "library/CT_FilterSelection.h"
#include "library/CTextEdit.h"
#include "library/ILibraryUi.h"
#include "library/LibraryPrefs.h"
#include "playlists/CPlayList.h"
#include "playlists/CSearchManager.h"
#include "songs/CDataTraits.h"
#include "threads/CMainThreadProc.h"
#include "threads/CSemaphore.h"

namespace {

// Packs four characters into one code with the first character in the top byte, so Key("name")
// puts 'n' in bits 24 to 31 and 'e' in bits 0 to 7; being constexpr, the codes used below cost
// nothing at run time.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// A column counts for a search only when its traits carry the searchable flag.
bool IsSearchable(UInt32 key) {
    return CData::GetTraits(key)->HasFlag(kTrait_Searchable);
}

// Compares a column's trait title with the name written before a colon in the term.
bool TitleIs(UInt32 key, const SuperString& name) {
    return CFStringEqual(CData::GetTraits(key)->GetTitle().ref(), name.ref(), false);
}

// The tracks browser's columns in their order; none without it.
std::vector<UInt32> TrackColumns() {
    // Stays empty when no library UI is registered, so view searches then find no column to look
    // in.
    std::vector<UInt32> keys;
    if (ILibraryUi* ui = CSongDatabase::GetUi()) ui->GetColumnKeys(kBW_Tracks, &keys);
    return keys;
}

// Chooses the columns of a term; static, so it lives on the caller's stack.
class MT_GetSearchColumns : public CMainThreadProc {
public:
    // Holds only pointers, so the text, the flag's owner and the vector must outlive the call;
    // GetSearchColumns keeps them on its stack and either runs the procedure directly or waits for
    // it.
    MT_GetSearchColumns(SuperString* text, bool guiRelated, std::vector<UInt32>* columns)
        : CMainThreadProc("get search cols", true), i_textP(text), i_guiRelatedB(guiRelated), i_columnsP(columns) {}

    void operator()() override {
        SuperString& text = *i_textP;
        std::vector<UInt32>& out = *i_columnsP;
        // "::" is tested first because any text holding "::" also holds ":"; "a::b" becomes "a:b"
        // and then takes the default columns instead of being split at the colon.
        if (text.Contains(SuperString("::"))) {
            // An escaped colon.
            text.Replace(SuperString("::"), SuperString(":"), true);
        } else if (text.Contains(SuperString(":"))) {
            // A single colon names a column, and that path alone decides the columns; none of the
            // defaults below are added.
            ChooseNamedColumn(text, out);
            return;
        }
        if (i_guiRelatedB) {
            // With this preference on, a view search looks only in the song name and the artist,
            // whichever columns the view shows.
            if (PrefBool("Search only song name and artist", false)) {
                out.push_back(Key("name"));
                out.push_back(Key("arts"));
                return;
            }
            // Anything thrown while asking the UI is swallowed, leaving the columns gathered so
            // far.
            try {
                for (UInt32 key : TrackColumns())
                    if (IsSearchable(key)) out.push_back(key);
            } catch (...) {
            }
            return;
        }
        // A search not tied to the view always gets this fixed set of five columns.
        for (UInt32 key : {Key("soID"), Key("name"), Key("arts"), Key("albm"), Key("genr")}) out.push_back(key);
    }

private:
    // "name:text": the column whose title is the name; the term keeps the
    // text. "s" and "a" stand for the song name and the artist.
    void ChooseNamedColumn(SuperString& text, std::vector<UInt32>& out) {
        // The part before the colon goes into name and the term keeps the rest, so "a:beatles"
        // searches "beatles" in the column named by "a".
        SuperString name;
        text.rSplit(":", &name);
        // The shorthands are swapped for the real trait titles so the title comparison below can
        // match them.
        if (CFStringEqual(name.ref(), SuperString("s").ref(), false))
            name = CData::GetTraits(Key("name"))->GetTitle();
        else if (CFStringEqual(name.ref(), SuperString("a").ref(), false))
            name = CData::GetTraits(Key("arts"))->GetTitle();
        // For the view, only the first shown searchable column with that title is taken; with no
        // match the column list stays empty.
        if (i_guiRelatedB) {
            try {
                for (UInt32 key : TrackColumns())
                    if (IsSearchable(key) && TitleIs(key, name)) {
                        out.push_back(key);
                        break;
                    }
            } catch (...) {
            }
            return;
        }
        // The localized word for singer is lowered before comparing, and only that word brings in
        // the singer column.
        SuperString singer = SSLocalize("Singer");
        singer.ToLower();
        std::vector<UInt32> candidates;
        if (CFStringEqual(name.ref(), singer.ref(), false))
            candidates = {Key("SNGR")};
        else
            candidates = {Key("soID"), Key("name"), Key("arts"), Key("albm")};
        // Unlike the view path, every candidate that is searchable and carries the title is added.
        for (UInt32 key : candidates)
            if (IsSearchable(key) && TitleIs(key, name)) out.push_back(key);
    }

    SuperString* i_textP;
    bool i_guiRelatedB;
    std::vector<UInt32>* i_columnsP;
};

// Null when there is no selection or the selection has no list.
CSearchManager* ManagerOf(SDB_Selection* sel) {
    CPlayList* list = sel ? sel->GetPlayList() : nullptr;
    return list ? &list->GetSearchManager() : nullptr;
}

// Returns a lowered copy; the caller's text is left as it was.
SuperString Lowered(const SuperString& text) {
    SuperString lower = text;
    lower.ToLower();
    return lower;
}

} // namespace

// ---------------------------------------------------------------------------
// Search jobs

void CSongDatabase::FilterSelection(SDB_Selection& sel, const CSearchTerm& term, bool guiRelated, bool async,
                                    UInt32 key) {
    CPlayList* list = sel.GetPlayList();
    if (!list) return;
    // An empty term starts no filter job; only a view search puts the full list back.
    if (term.i_text.empty()) {
        if (guiRelated) list->GetSummary().PLS_RestoreFullList();
        return;
    }
    // No job starts when the manager already holds results for this term and this selection.
    if (list->GetSearchManager().HaveSearchResults(term, sel)) return;
    // Only a synchronous request hands the semaphore to the job; an asynchronous one passes null,
    // and anything thrown while starting is swallowed.
    CSemaphore semaphore("playlist filter");
    try {
        CT_FilterSelection::Start(sel, term, guiRelated, key, async ? nullptr : &semaphore);
    } catch (...) {
    }
}

void CSongDatabase::GetSearchColumns(CSearchTerm& term, bool guiRelated, std::vector<UInt32>& columns) {
    // The procedure may rewrite term.i_text, unescaping "::" or keeping only the text after a
    // column name, so the caller searches with the edited text.
    MT_GetSearchColumns proc(&term.i_text, guiRelated, &columns);
    // Only the tracks view's columns need the main thread; a search for a
    // phone or a save names its columns from the traits alone, and must not
    // wait for a main thread that may be busy.
    if (guiRelated)
        proc.call(kCMT_Sync);
    else
        proc();
}

// ---------------------------------------------------------------------------
// The search field

void CSongDatabase::AllocateSearchBox(QWidget* parent) {
    AssertMainThread_PleaseCrash();
    if (i_searchP) AssertAlert("i_searchP == NULL", __FILE__, __LINE__);
    ILibraryUi* ui = GetUi();
    i_searchP = ui ? ui->NewSearchField(parent) : nullptr;
    // The database passes itself as user data, which the static callback below casts back.
    if (i_searchP) i_searchP->SetCallback(&CSongDatabase::CB_S_SearchFilter, this);
}

void CSongDatabase::CB_S_SearchFilter(const SuperString& text, void* userData) {
    // Typing in the field sends search and force as false, so only terms the manager says would
    // start a new search go through.
    if (auto* db = static_cast<CSongDatabase*>(userData)) db->CB_SearchFilter(text, false, false);
}

void CSongDatabase::CB_SearchFilter(const SuperString& text, bool search, bool force) {
    CSearchManager* manager = ManagerOf(i_cur_selP);
    if (!manager) return;
    // The probe carries -1 as its id and only asks the manager a question; a real search gets a
    // fresh id in SetSearchFilter.
    const CSearchTerm probe(Lowered(text), -1);
    if (force || manager->TermWouldInvokeNewSearch(probe)) SetSearchFilter(text, search);
}

void CSongDatabase::SetSearchFilter(const SuperString& text, bool search) {
    CSearchManager* manager = ManagerOf(i_cur_selP);
    if (!manager) return;
    // Each search gets a new term id, and the text is lowered here as in the probe so both compare
    // alike.
    manager->Search(CSearchTerm(Lowered(text), CSearchTerm::NewID()), search);
}

SuperString CSongDatabase::GetSearchFilter() {
    CSearchManager* manager = ManagerOf(i_cur_selP);
    return manager ? manager->GetSearchTerm().i_text : SuperString();
}

void CSongDatabase::UpdateTracksList(bool keepFilter, bool search) {
    // Force makes the same term run again; with keepFilter false the empty text clears the filter.
    CB_SearchFilter(keepFilter ? GetSearchFilter() : SuperString(), search, true);
}
