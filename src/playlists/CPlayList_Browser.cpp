// What a list keeps of the track table that shows it: its columns, their
// widths and sort, and the scroll position; the default columns of each
// source type and the column questions the table asks the list.

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/ScCFTypeRef.h"
#include "library/CSongDatabase.h"
#include "library/ILibraryUi.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"
#include "playlists/CP_ModifyDict.h"
#include "playlists/CPlayList.h"
#include "prefs/CPreferences.h"
#include "songs/CData.h"
#include "songs/CDataTraits.h"
#include "songs/CMeta.h"
#include "storage/SVDatabase.h"
#include "threads/Alerts.h"
#include "threads/CAppState.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// Turns a four-character literal into a numeric key. It is constexpr so that the keys can serve as
// case labels.
constexpr UInt32 K(const char (&k)[5]) {
    return FourCC(k);
}

// What GetIndColumn returns for a position outside the stored columns.
constexpr UInt32 kNoColumn = K("xxxx");
// The error returned when there is no stored or default layout, or when the table rejects one.
constexpr int kNoBrowserInfo = -50;
// The traits' flag of keys whose values are only in the songs' files: a
// list sorted by one at start-up would read every file first.
constexpr UInt32 kTrait_SlowSort = kTrait_InMetaFile;

// The range is inclusive at both ends.
bool IsStoreType(int type) {
    return type >= kSourceDB_MUSIC_STORE_FIRST && type <= kSourceDB_MUSIC_STORE_LAST;
}

// A worker's SaveBrowserInfo, run on the main thread.
class CSaveBrowserInfo : public CMainThreadProc {
public:
    // Used on the stack by SaveBrowserInfo with a synchronous call, so the list pointer stays
    // valid for the whole run. i_result is read once the call returns.
    CSaveBrowserInfo(CPlayList* list, bool asDefault)
        : CMainThreadProc("save browser info", true), i_listP(list), i_asDefaultB(asDefault) {}
    void operator()() override { i_result = i_listP->SaveBrowserInfo(i_asDefaultB); }
    int i_result = 0;

private:
    CPlayList* i_listP;
    bool i_asDefaultB;
};

// The header counts as initialising for the scope, so that the table's
// signals are not taken for the user's changes.
class ScUiHeaderInitializing {
public:
    // Keeps what SetHeaderInitializing(true) returns and sets it back on exit. Each scope
    // therefore restores the state it found, even when an exception leaves the scope.
    explicit ScUiHeaderInitializing(ILibraryUi* ui) : i_uiP(ui), i_savedB(ui && ui->SetHeaderInitializing(true)) {}
    ~ScUiHeaderInitializing() {
        if (i_uiP) i_uiP->SetHeaderInitializing(i_savedB);
    }
    ScUiHeaderInitializing(const ScUiHeaderInitializing&) = delete;
    ScUiHeaderInitializing& operator=(const ScUiHeaderInitializing&) = delete;

private:
    ILibraryUi* i_uiP;
    bool i_savedB;
};

} // namespace

// Fills the built-in columns for a source type, used when a list has neither its own layout nor a
// stored default. A type not listed here and outside the store range gives an empty vector.
void CPlayList::GetDefaultColumns(SDB_SourceType type, std::vector<UInt32>* out) {
    if (!out) return;
    out->clear();
    switch (int(type)) {
    case kSourceDB_LIBRARY:
        *out = {K("soID"), K("name"), K("arts"), K("albm"), K("ntrd"), K("PICH"),
                K("vChn"), K("gntr"), K("tsng"), K("trak"), K("Frmt")};
        break;
    case kSourceDB_CD:
        *out = {K("trak"), K("name"), K("arts"), K("albm"), K("ntrd")};
        break;
    case kSourceDB_PLAYLIST:
        *out = {K("stIx"), K("name"), K("arts"), K("albm"), K("ntrd"), K("PICH"),
                K("vChn"), K("gntr"), K("tsng"), K("trak"), K("Frmt")};
        break;
    case kSourceDB_ROTATION:
    case kSourceDB_KJ_ROTATION:
    case kSourceDB_MANUAL_ROTATION:
        *out = {K("stIx"), K("SNGR"), K("name"), K("PICH"), K("ntrd"), K("Date"), K("albm"), K("gntr"), K("tsng")};
        break;
    case kSourceDB_VENUE:
        *out = {K("SNGR"), K("PSNT"), K("Date"), K("tsng")};
        break;
    case kSourceDB_SINGER_PL_TONIGHT:
    case kSourceDB_SINGER_PL_FAVORITES:
    case kSourceDB_SINGER:
    case kSourceDB_SINGER_PL_OTHER:
        *out = {K("stIx"), K("name"), K("arts"), K("albm"), K("PICH"),
                K("Date"), K("tsng"), K("ntrd"), K("gntr"), K("vChn")};
        break;
    case kSourceDB_SINGER_PL_HISTORY:
    case kSourceDB_SOURCES:
        *out = {K("name"), K("arts"), K("albm"), K("PICH"), K("Date"), K("tsng"), K("ntrd"), K("gntr"), K("vChn")};
        break;
    case kSourceDB_SMART:
    case 11:
    case 12:
    case kSourceDB_OWN_ICON:
        *out = {K("name"), K("arts"), K("albm"), K("ntrd"), K("PICH"), K("vChn"), K("gntr"), K("tsng"), K("trak"), K("Frmt")};
        break;
    case kSourceDB_MUSIC_STORES:
        *out = {K("StrN"), K("SNmS"), K("sURL")};
        break;
    default:
        if (IsStoreType(type)) *out = {K("name"), K("arts"), K("pUSD"), K("pbls"), K("genr"), K("cryr")};
        break;
    }
}

// The keys that a built layout may sort by; ConfigureDataBrowser passes them to VerifyLegalSort.
std::vector<unsigned long> CPlayList::GetLegalSortVec() {
    return {K("soID"), K("stIx"), K("Date"), K("trak")};
}

// ---------------------------------------------------------------------------
// The columns of the browser state

long CPlayList::columns_size(CFArrayRef* out, bool quiet) const {
    // out is cleared first. The count is 0 when there is no layout, which raises an alert unless
    // quiet, or when COLUMNS is not an array. The array handed out belongs to the layout; no
    // reference is added for the caller.
    if (out) *out = nullptr;
    ScMutex lock(&i_browserInfo);
    CFDictionaryRef info = i_browserInfo.Get();
    if (!info) {
        if (!quiet) MessageAlert("getting columns of a playlist with no columns");
        return 0;
    }
    CFTypeRef columns = CFDictionaryGetValue(info, CFSTR("COLUMNS"));
    if (!columns || CFGetTypeID(columns) != CFArrayGetTypeID()) return 0;
    if (out) *out = static_cast<CFArrayRef>(columns);
    return long(CFArrayGetCount(static_cast<CFArrayRef>(columns)));
}

// Returns the keys in stored order, or an empty vector when there is no layout.
std::vector<UInt32> CPlayList::GetColumns() const {
    std::vector<UInt32> keys;
    ScMutex lock(&i_browserInfo);
    CFDictionaryRef info = i_browserInfo.Get();
    if (!info) return keys;
    for (long key : CP_ReadLayoutNumbers(info, CFSTR("COLUMNS"))) keys.push_back(UInt32(key));
    return keys;
}

// Each call rebuilds the whole column list just to pick one key.
UInt32 CPlayList::GetIndColumn(long n) const {
    const std::vector<UInt32> keys = GetColumns();
    return n >= 0 && size_t(n) < keys.size() ? keys[size_t(n)] : kNoColumn;
}

// Returns 0 when there is no UI, when the list is not shown, or when the UI throws. CopyHelpTag
// takes 0 to mean no tag.
UInt16 CPlayList::GetColumnWidth(UInt32 key) const {
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !IsSelected()) return 0;
    try {
        return ui->GetColumnWidth(kBW_Tracks, key);
    } catch (...) {
        return 0;
    }
}

bool CPlayList::IsColumnMutable(UInt32 key) const {
    // A rotation's PSNT column, and a fixed set of keys for type 28, cannot be edited. Every other
    // key can.
    if (i_sourceType == kSourceDB_ROTATION && key == K("PSNT")) return false;
    if (int(i_sourceType) == 28)
        for (UInt32 fixed : {K("Tier"), K("dl  "), K("pTRI"), K("rdtn"), K("strm")})
            if (key == fixed) return false;
    return true;
}

bool CPlayList::PropertyHasButton(UInt32 key) const {
    const int type = int(i_sourceType);
    // The singer button appears only in playlists and manual rotations. The album button appears
    // everywhere except the library, CDs and stores. The name button appears only in KJ rotations.
    // Any other key gets a button through its traits.
    if (key == K("SNGR")) return type == kSourceDB_PLAYLIST || type == kSourceDB_MANUAL_ROTATION;
    if (key == K("albm")) return type != kSourceDB_LIBRARY && type != kSourceDB_CD && !IsStoreType(type);
    if (key == K("name")) return type == kSourceDB_KJ_ROTATION;
    CDataTraits* traits = CData::GetTraits(key);
    return traits && (traits->HasFlag(kTrait_Popup) || traits->GetType() == CData::ValType_BOOL);
}

// Returns the control type of a cell's button, or -1 for none. The singer, album and name cells
// share one type. Traits are looked up only when the caller gives none.
short CPlayList::PropertyButtonControlType(UInt32 key, CDataTraits* traits) const {
    switch (key) {
    case K("SNGR"):
    case K("albm"):
    case K("name"):
        return 38;
    case K("USDb"):
        return 54;
    case K("USDf"):
        return 48;
    case K("USDs"):
        return 50;
    case K("pUSD"):
        return 46;
    default:
        break;
    }
    if (!traits) traits = CData::GetTraits(key);
    if (!traits) return -1;
    if (traits->HasFlag(kTrait_Popup)) return 102;
    if (traits->GetType() == CData::ValType_BOOL) return 58;
    return -1;
}

void CPlayList::ToggleSortColumn(UInt32 key, UInt32 where) {
    AssertMainThread_PleaseCrash();
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !IsSelected()) return;
    try {
        if (ui->ColumnExists(kBW_Tracks, key))
            ui->RemoveColumn(kBW_Tracks, key);
        else
            ui->InsertColumn(kBW_Tracks, key, where);
        // Tells the table that its columns changed. Errors are logged, never thrown.
        ui->ItemChanged(kBW_Tracks, 0, 0, 13);
    } catch (...) {
        LogErr("showing or hiding a column", MapCurrentException());
    }
}

// ---------------------------------------------------------------------------
// Sort and scroll position

int CPlayList::SaveBrowserSort() {
    // Acts only while the list is shown. The table's sort key and direction are copied into the
    // list. A zero key, a false answer or an exception leaves the list's sort as it was, and an
    // exception's code is returned.
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !IsSelected()) return 0;
    UInt32 key = 0;
    bool ascending = true;
    try {
        // A table that shows no sort leaves the list its own.
        if (!ui->GetSortProperty(kBW_Tracks, &key, &ascending) || key == 0) return 0;
    } catch (...) {
        return MapCurrentException();
    }
    i_sortAscendingB = ascending;
    i_sortBy = key;
    return 0;
}

void CPlayList::StoreScrollPos() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !IsSelected()) return;
    try {
        PointS32 position{0, 0};
        // Only the vertical position is kept. Errors leave the old value in place.
        if (ui->GetScrollPos(kBW_Tracks, &position)) i_scrollPos = UInt32(position.v);
    } catch (...) {
    }
}

UInt32 CPlayList::RestoreScrollPos() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !IsSelected()) return i_scrollPos;
    // Scrolls while the header counts as initialising, so the table's scroll signal is not taken
    // for the user's change. The stored position is returned whether or not it was applied.
    ScUiHeaderInitializing initializing(ui);
    try {
        ui->SetScrollPos(kBW_Tracks, PointS32{.v = SInt32(i_scrollPos), .h = 0});
    } catch (...) {
    }
    return i_scrollPos;
}

// ---------------------------------------------------------------------------
// The layout

int CPlayList::SaveBrowserInfo(bool asDefault) {
    // On a worker, the same call runs on the main thread and its result is returned. A list that
    // is not shown saves nothing. The columns are saved only for a live list, and the error
    // returned is the sort's.
    if (IsPreemptiveThread()) {
        CSaveBrowserInfo proc(this, asDefault);
        proc.call(kCMT_Sync);
        return proc.i_result;
    }
    if (!IsSelected()) return 0;
    StoreScrollPos();
    const int err = SaveBrowserSort();
    if (i_liveB) ColumnDefault_Save(asDefault);
    return err;
}

void CPlayList::ColumnDefault_Save(bool asDefault) {
    AssertMainThread_PleaseCrash();
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui) return;
    CFMutableDictionaryRef copied = nullptr;
    try {
        // The table's state is copied and kept for the list. An exception, or an empty copy,
        // leaves the list unchanged.
        copied = ui->CopyColumnState(kBW_Tracks);
    } catch (...) {
        LogErr("copying the track list's columns", MapCurrentException());
        return;
    }
    ScCFReleaser<CFMutableDictionaryRef> state(copied);
    if (!copied || CFDictionaryGetCount(copied) == 0) return;
    // When asked, the state is stored first as the preferences' default for the source type. If
    // that fails, the list is not updated either.
    if (asDefault) {
        CPreferences* prefs = CPreferences::Get();
        if (!prefs || prefs->StoreColumnDefault(int(i_sourceType), copied) != 0) return;
    }
    SetBrowserInfo(copied);
}

// Puts the stored default for the source type into the table. It then reads the table back through
// SaveBrowserInfo, so the list keeps what the table took. With no default, the preferences' error
// or kNoBrowserInfo is returned.
int CPlayList::ColumnDefault_Restore() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    CPreferences* prefs = CPreferences::Get();
    if (!ui || !prefs) return kNoBrowserInfo;
    CFDictionaryRef found = nullptr;
    const int err = prefs->CopyColumnDefault(int(i_sourceType), &found);
    if (!found) return err ? err : kNoBrowserInfo;
    ScCFReleaser<CFDictionaryRef> layout(found);
    try {
        ScUiHeaderInitializing initializing(ui);
        if (!ui->SetColumnState(kBW_Tracks, found)) return kNoBrowserInfo;
    } catch (...) {
        return MapCurrentException();
    }
    return SaveBrowserInfo(false);
}

int CPlayList::RestoreBrowserInfo() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui || !IsSelected()) return 0;
    // The scroll position comes first; the columns and sort then follow under both the header
    // guard and the lock.
    RestoreScrollPos();
    int err = 0;
    try {
        ScUiHeaderInitializing initializing(ui);
        ScMutex lock(&i_browserInfo);
        CFDictionaryRef info = i_browserInfo.Get();
        if (!info) {
            AssertAlert("colsDict != NULL", __FILE__, __LINE__);
            return kNoBrowserInfo;
        }
        ui->SetColumnState(kBW_Tracks, info);
        // After the columns are set, the sort is read back from the table into the list.
        err = SaveBrowserSort();
    } catch (...) {
        return MapCurrentException();
    }
    // The SQL store's column count is refreshed, but only when running on the main thread.
    if (SVDatabase* sql = SVDatabase::Get(); sql && !IsPreemptiveThread()) sql->GetNumColumns();
    return err;
}

// Sets the font, clears the columns, then makes sure the list has a layout. It tries, in order,
// the list's own layout, the stored default for its type, and the built-in columns with the
// current sort. It then applies that layout and throws any error as an int.
void CPlayList::ConfigureDataBrowser() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    if (!ui) return;
    ControlFontStyleRec style;
    CMeta::GetFontStyle(&style);
    ui->SetFontStyle(kBW_Tracks, style);
    ui->RemoveAllColumns(kBW_Tracks);
    // The table's own scroll bars need no inset on this platform.
    {
        ScMutex lock(&i_browserInfo);
        if (columns_size(nullptr, true) == 0) {
            CFDictionaryRef stored = nullptr;
            if (CPreferences* prefs = CPreferences::Get()) prefs->CopyColumnDefault(int(i_sourceType), &stored);
            if (stored) {
                ScCFReleaser<CFDictionaryRef> owned(stored);
                // The list is given its own mutable copy of the default, and the local reference
                // is released right after. The list is marked dirty so that it saves the layout.
                CFMutableDictionaryRef own = CFDictionaryCreateMutableCopy(0, stored);
                SetBrowserInfo(own);
                CFRelease(own);
                SetDirty(true, "default columns");
            }
        }
        if (columns_size(nullptr, true) == 0) {
            ScCFReleaser<CFMutableDictionaryRef> built(CFDictionaryCreateMutable(0));
            // The built layout starts with the list's current sort key stored as SORTCOL, a 32-bit
            // number, before the default columns go in.
            const SInt32 sortKey = SInt32(i_sortBy);
            CFNumberRef sort = CFNumberCreate(kCFNumberSInt32Type, &sortKey);
            CFDictionarySetValue(built.Get(), CFSTR("SORTCOL"), sort);
            CFRelease(sort);
            CP_ModifyDict modifier(built.Get());
            std::vector<UInt32> columns;
            GetDefaultColumns(&columns);
            CP_ModifyDict_ForEachColumn(modifier, CP_ModifyDict::kInsert, columns);
            modifier.VerifyLegalSort(GetLegalSortVec());
            modifier.Commit();
            SetBrowserInfo(built.Get());
            SetDirty(true, "built-in columns");
        }
        if (columns_size(nullptr, true) == 0) AssertAlert("columns_size()", __FILE__, __LINE__);
    }
    if (int err = RestoreBrowserInfo()) throw err;

    // The rest runs only at start-up, when a sort that is slow to read would delay the load.
    if (!gApp || !gApp->IsStartup()) return;
    UInt32 key = i_sortBy;
    bool ascending = i_sortAscendingB;
    try {
        if (ui->GetSortProperty(kBW_Tracks, &key, &ascending) && key != 0) i_sortBy = key;
    } catch (...) {
    }
    CDataTraits* traits = CData::GetTraits(i_sortBy);
    CPreferences* prefs = CPreferences::Get();
    const bool dateAddedKept = prefs && prefs->GetAs_Bool("Date Added Field *really* Updated", false);
    // A sort by a key whose values live only in the songs' files falls back to the PLI index, and
    // so does DAdd unless the preference says it is really updated. For example, DAdd with the
    // preference false is switched to CM_Key_PLI_INDEX.
    if ((traits && traits->HasFlag(kTrait_SlowSort)) || (i_sortBy == K("DAdd") && !dateAddedKept)) {
        i_sortBy = CM_Key_PLI_INDEX;
        try {
            ui->SetSortProperty(kBW_Tracks, CM_Key_PLI_INDEX);
        } catch (...) {
        }
    }
}
