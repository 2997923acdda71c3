// What the sources tree asks a list: its children, the order of sibling
// rows, its open state and text styles, the sort-to-top mark; the bad-song
// lists that keep themselves; and a Tonight list's hold on its singer's
// presence.

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "files/FileRefServices.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Localize.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "playlists/CSinger.h"
#include "prefs/CPreferences.h"
#include "songs/CMeta.h"
#include "songs/CSong.h"
#include "songs/CSortSpec.h"
#include "stores/CMusicStore.h"
#include "threads/CAppState.h"
#include "threads/CThreads.h"

namespace {

// Short form of FourCC for this file's keys.
constexpr UInt32 K(const char (&k)[5]) {
    return FourCC(k);
}

constexpr UInt32 kKey_Source = K("SRCE");
constexpr UInt32 kKey_SortToTop = K("pStt");
constexpr UInt32 kKey_Name = K("name");
constexpr UInt32 kKey_ID = K("piIx");
// No case in Compare matches this key, so reaching it ends in the default branch's alert and
// returns 1. This happens when two lists tie on ID, such as a list compared with itself.
constexpr UInt32 kKey_None = K("xxxx");

// The source types in the order of their rows, 40 standing for a playlist
// marked sort-to-top.
const std::vector<int>& SortIndexVec() {
    // A source type's position in this vector is its rank. kSourceDB_SORT_TO_TOP stands in the
    // slot after 17.
    static const std::vector<int> s_sortIndexVec{1, 39, 4, 6, 17, 40, 5, 13, 2, 10, 3, 14, 7, 8, 9, 15};
    return s_sortIndexVec;
}

bool IsSingersList(SDB_SourceType type) {
    return type == kSourceDB_SINGER_PL_TONIGHT || type == kSourceDB_SINGER_PL_FAVORITES ||
           type == kSourceDB_SINGER_PL_HISTORY || type == kSourceDB_SINGER || type == kSourceDB_SINGER_PL_OTHER;
}

bool IsStoreList(SDB_SourceType type) {
    return type >= kSourceDB_MUSIC_STORE_FIRST && type <= kSourceDB_MUSIC_STORE_LAST;
}

short Sign(long value) {
    return short(value < 0 ? -1 : (value > 0 ? 1 : 0));
}

// The singer must not be null. Without meta the singer is never sort-to-top.
bool SingerSortsToTop(CSinger* singer) {
    return singer->GetMeta() && singer->GetMeta()->GetAsBool(kKey_SortToTop) == kBoolValue_True;
}

// Nested automatic presence changes (the singer's own reactions edit lists
// too) are left to the outermost.
bool s_autoPresenceB = false;

} // namespace

// ---------------------------------------------------------------------------
// Sort to top

bool CPlayList::GetSortToTop() {
    // Singer lists read the mark from the singer. Other lists carry it on their own item in a
    // parent playlist, and a list with no parent is never marked.
    if (IsSingersList(i_sourceType)) {
        CSinger* singer = GetSinger();
        return singer && SingerSortsToTop(singer);
    }
    CPlayList* parent = GetParentPlaylist(true);
    if (!parent) return false;
    CPlayListItem* self = GetSelfPliP();
    return self && self->GetMeta()->GetAsBool(kKey_SortToTop) == kBoolValue_True;
}

void CPlayList::SetSortToTop(bool on) {
    // The singer's meta is written silently. A child playlist's row in the sources browser is
    // redrawn for the "SRCE" column, and UI exceptions are swallowed.
    if (IsSingersList(i_sourceType)) {
        CSinger* singer = GetSinger();
        if (singer && !singer->IsDisposing() && singer->GetMeta()) singer->GetMeta()->SetValue(kKey_SortToTop, on);
        return;
    }
    if (!GetParentPlaylist(true)) return;
    CPlayListItem* self = GetSelfPliP();
    if (!self) return;
    self->GetMeta()->SetValue(kKey_SortToTop, on);
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !ui->HasDataBrowser(kBW_Sources)) return;
    try {
        ui->AddChangedProperty(kBW_Sources, kKey_Source);
        ui->ItemChanged(kBW_Sources, GetParentItemID(), i_id, 13);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Children and order

unsigned long CPlayList::GetSourceList(std::vector<unsigned long>* out) {
    // Returns this list's ID, with 0 for the sources root. With out, it fills the children's IDs
    // in their current order. A venue's children map to their singer's playlist ID, or to the
    // uninitialised ID when the singer has none. A missing singer stops the fill and returns 0,
    // leaving out partly filled.
    const unsigned long own = i_id == SDB_kSourcesID ? 0 : i_id;
    if (!out) return own;
    out->clear();
    SDB_Selection all(this);
    GetAsSelection(&all);
    for (uint64_t pliID : all.GetItemVec()) {
        CPlayListItem* item = i_pliVec[pliID];
        if (!item) continue;
        unsigned long id = item->GetItemID();
        if (i_sourceType == kSourceDB_VENUE) {
            CSinger* singer = i_db ? i_db->GetSinger(id) : nullptr;
            if (!singer) {
                AssertAlert("singerP", __FILE__, __LINE__);
                return 0;
            }
            id = singer->GetPlayList() ? singer->GetPlayList()->GetID() : SDB_kUninitializedID;
        }
        out->push_back(id);
    }
    return own;
}

long CPlayList::GetSortIndex() {
    // A sort-to-top playlist ranks as kSourceDB_SORT_TO_TOP instead of as a plain playlist.
    const int type = i_sourceType == kSourceDB_PLAYLIST && GetSortToTop() ? int(kSourceDB_SORT_TO_TOP)
                                                                          : int(i_sourceType);
    const std::vector<int>& ranks = SortIndexVec();
    auto it = std::find(ranks.begin(), ranks.end(), type);
    // An unlisted type ranks after every listed one (16), after an alert.
    if (it == ranks.end()) {
        Logf("missing sort index?  sourceType: %ld\n", long(i_sourceType));
        AssertAlert("it != s_sortIndexVec.end()", __FILE__, __LINE__);
        return long(ranks.size());
    }
    return long(it - ranks.begin());
}

// Works through a cascade of keys in a loop, moving to the next key on each tie. For "SRCE",
// singers use the mark and then the file date, music stores use the store name, and others use
// rank. Rank moves on to sort-to-top, then name, then ID. A null other sorts first.
short CPlayList::Compare(CPlayList* other, UInt32 key) {
    if (!other) return 1;
    for (;;) {
        switch (key) {
        case kKey_Source: {
            if (i_sourceType == kSourceDB_SINGER && other->i_sourceType == kSourceDB_SINGER) {
                CSinger* mine = GetSinger();
                CSinger* theirs = other->GetSinger();
                if (mine && mine == theirs) AssertAlert("singer1 != singer2", __FILE__, __LINE__);
                // The singers' own order breaks its ties by name; here only
                // the mark decides, the marked singer first.
                if (mine && theirs && mine != theirs)
                    if (short order = short(int(!SingerSortsToTop(mine)) - int(!SingerSortsToTop(theirs))))
                        return order;
                // The older singer first; two of the same date never tie,
                // so that the rows keep an order.
                if (!mine || !theirs) return -1;
                try {
                    const int order = FSrCompareFileDates(mine->GetFileRef(), theirs->GetFileRef(), true);
                    return short(order == 0 ? 1 : order);
                } catch (...) {
                    return -1;
                }
            }
            // Music stores compare by store name, with a missing store counting as an empty name,
            // and break ties by ID, skipping rank and name.
            if (IsStoreList(i_sourceType) && IsStoreList(other->i_sourceType)) {
                CMusicStore* mine = GetStore();
                CMusicStore* theirs = other->GetStore();
                const SuperString a = mine ? mine->GetStoreName() : SuperString();
                const SuperString b = theirs ? theirs->GetStoreName() : SuperString();
                if (int order = CFStringCompare(a.ref(), b.ref(), false)) return Sign(order);
                key = kKey_ID;
                continue;
            }
            // Ranks are 0 to 16, so their difference fits in a short.
            if (short rank = short(GetSortIndex() - other->GetSortIndex())) return rank;
            key = kKey_SortToTop;
            continue;
        }
        case kKey_SortToTop: {
            // Only lists inside a parent playlist have an item to compare. Other lists pass
            // straight on to the name.
            CPlayListItem* mine = GetParentPlaylist(true) ? GetSelfPliP() : nullptr;
            CPlayListItem* theirs = other->GetParentPlaylist(true) ? other->GetSelfPliP() : nullptr;
            if (mine && theirs) {
                CM_SortSpec spec;
                spec.Init(kKey_SortToTop, true);
                if (long order = mine->Compare(theirs, &spec)) return Sign(order);
            }
            key = kKey_Name;
            continue;
        }
        case kKey_Name: {
            const SuperString a = GetName();
            const SuperString b = other->GetName();
            if (int order = CFStringCompare(a.ref(), b.ref(), false)) return Sign(order);
            key = kKey_ID;
            continue;
        }
        case kKey_ID:
            if (short order = short(SInt32(UInt32(i_id)) - SInt32(UInt32(other->i_id)))) return order;
            key = kKey_None;
            continue;
        default:
            AssertAlert("\"Something went very wrong with sorting\" == NULL", __FILE__, __LINE__);
            return 1;
        }
    }
}

// ---------------------------------------------------------------------------
// The row

bool CPlayList::IsTwirled() const {
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !ui->HasDataBrowser(kBW_Sources)) return false;
    try {
        // The sources root is row 0. UI exceptions report the row as closed.
        return ui->IsItemOpen(kBW_Sources, i_id == SDB_kSourcesID ? 0 : i_id);
    } catch (...) {
        return false;
    }
}

void CPlayList::SetTwirled(bool open) {
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !ui->HasDataBrowser(kBW_Sources)) return;
    try {
        // UI exceptions are swallowed, leaving the row as it was.
        ui->SetItemOpen(kBW_Sources, i_id == SDB_kSourcesID ? 0 : i_id, open);
    } catch (...) {
    }
}

bool CPlayList::IsPresentSinger() {
    if (i_sourceType != kSourceDB_SINGER) return false;
    CSinger* singer = GetSinger();
    return singer && singer->GetPresent();
}

bool CPlayList::IsItalic() {
    // Singer rows are italic when the singer is present; other rows when marked sort-to-top.
    if (i_sourceType == kSourceDB_SINGER) return IsPresentSinger();
    return GetSortToTop();
}

bool CPlayList::IsUnderline() {
    if (i_sourceType != kSourceDB_SINGER) return false;
    CSinger* singer = GetSinger();
    return singer && singer->IsAliased();
}

// ---------------------------------------------------------------------------
// The bad-song lists

bool CPlayList::IsSelfOrganizing() const {
    // True only for a named list whose name equals one of the five bad-song list names, kinds 0 to
    // 4.
    SuperString name = GetCFStrName();
    name.Recover();
    // A list without a name is none of them.
    if (name.empty()) return false;
    // The names the songs' pushes give the lists they fill (kind 0 is the
    // bare mark).
    for (int kind = 0; kind <= 4; ++kind)
        if (CFStringCompare(name.ref(), GetBadPlaylistName(kind).ref(), false) == 0) return true;
    return false;
}

bool CPlayList::DeleteIfEmptyAndSO() {
    // Deletes only an empty list of this kind. It returns true only when DeleteAndTrash reports 0.
    if (!IsSelfOrganizing() || size() != 0) return false;
    return DeleteAndTrash() == 0;
}

// ---------------------------------------------------------------------------
// A singer's presence, driven by his Tonight list

void CPlayList::UpdateAutoSingerPresence() {
    // Only Tonight lists of a database that is not shutting down drive presence.
    if (i_sourceType != kSourceDB_SINGER_PL_TONIGHT || !i_db || (gApp && gApp->IsShutdown())) return;
    if (s_autoPresenceB) return;
    CPreferences* prefs = CPreferences::Get();
    const bool markAbsent =
        prefs && prefs->GetAs_Bool("Automatically mark singer as NOT here when no songs in 'Tonight'", false);
    const bool markPresent =
        prefs && prefs->GetAs_Bool("Automatically mark singer as here when editing 'Tonight'", false);
    // With both preferences off, or with presence already right, only the rotations are rebuilt.
    if (!markAbsent && !markPresent) {
        i_db->Rebuild_Rotation_Both(false);
        return;
    }
    CSinger* singer = GetSinger();
    if (!singer) {
        AssertAlert("singerP", __FILE__, __LINE__);
        return;
    }
    const bool present = singer->GetPresent();
    // The singer becomes absent when the list is empty and "not here" marking is on. Otherwise a
    // present singer stays present, and an absent one becomes present unless everything is being
    // removed. Example: present, list emptied, marking on → absent.
    const bool wanted = !(markAbsent && size() == 0) && (present || !i_removingAllB);
    if (wanted == present) {
        i_db->Rebuild_Rotation_Both(false);
        return;
    }
    AssertMainThread_PleaseCrash();
    ScMetaFlag guard(s_autoPresenceB, true);
    if (!wanted) {
        // The singer on turn steps back: his rotation item stops being the
        // current one.
        CPlayList* playing = i_db->GetPlayingPlayList(true);
        CPlayListItem* current = playing ? playing->GetCurPliP() : nullptr;
        if (current && current->GetItemID() == singer->GetSingerID()) {
            CPlayListItem* before = nullptr;
            // The singer's current rotation item hands over to the item sorted just before it. For
            // the first item, or for a rotation that is not a KJ rotation, the current item is
            // cleared.
            const long n = current->GetIndex_Sort1();
            if (playing->GetSourceType() == kSourceDB_KJ_ROTATION && n >= 2) {
                if (playing->GetIndSortedItem(n - 1) != current)
                    AssertAlert("curPliP == curP->GetIndSortedItem(myIndexL)", __FILE__, __LINE__);
                else
                    before = playing->GetIndSortedItem(n - 2);
            }
            playing->SetCurPliP(before);
        }
    }
    singer->SetPresent(wanted);
}
