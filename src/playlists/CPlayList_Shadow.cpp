// Copies of a list: a plain playlist made from it, and the frozen copies
// (shadows) of the rotation lists that background saves read while the main
// thread changes the live list.

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "playlists/CPlayList.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// Returned by Duplicate whenever no copy was made.
constexpr unsigned long kNewID = static_cast<unsigned long>(-1);

// The type is compared as an int against a brace list, so a set of source kinds can be tested in
// one expression.
bool IsOneOf(SDB_SourceType type, std::initializer_list<int> types) {
    return std::find(types.begin(), types.end(), int(type)) != types.end();
}

// A worker's duplicate, made on the main thread.
class CDuplicatePlaylist : public CMainThreadProc {
public:
    CDuplicatePlaylist(CPlayList* list, bool asPlain)
        : CMainThreadProc("CDuplicatePlaylist"), i_listP(list), i_plainB(asPlain) {}
    // The result stays kNewID until the main thread has run Duplicate; the caller reads it after
    // the synchronous call.
    void operator()() override { i_result = i_listP->Duplicate(i_plainB); }
    unsigned long i_result = kNewID;

private:
    CPlayList* i_listP;
    bool i_plainB;
};

// A shadow no longer wanted, destroyed on the main thread.
class CDisposeShadowPlaylist : public CMainThreadProc {
public:
    explicit CDisposeShadowPlaylist(CPlayList* shadow) : CMainThreadProc("CDisposeShadowPlaylist"), i_shadowP(shadow) {}
    void operator()() override {
        // The shadow list is deleted here, on the main thread.
        delete i_shadowP;
        i_shadowP = nullptr;
    }

private:
    CPlayList* i_shadowP;
};

} // namespace

unsigned long CPlayList::Duplicate(bool asPlainPlaylist) {
    // A worker thread hands the whole copy to the main thread and returns its result.
    if (IsPreemptiveThread()) {
        CDuplicatePlaylist proc(this, asPlainPlaylist);
        proc.call(kCMT_Sync);
        return proc.i_result;
    }
    if (!i_db) return kNewID;
    // A plain copy starts as an unnamed playlist and is named and selected afterwards; any other
    // copy keeps this list's name and kind.
    const unsigned long id = asPlainPlaylist ? i_db->NewPlaylist(SuperString(), kSourceDB_PLAYLIST, nullptr)
                                             : i_db->NewPlaylist(GetName(), i_sourceType, this);
    CPlayList* copy = i_db->GetPlayList(id);
    if (!copy) return kNewID;
    SDB_Selection items(this);
    // Kinds 4, 6 and 39 copy items in "stIx" key order, venues in "SNGR" key order, and any other
    // kind in PLI order.
    if (IsOneOf(i_sourceType, {4, 6, 39}))
        items = i_pliVec.GetSortedPLIList(FourCC("stIx"), false);
    else if (i_sourceType == kSourceDB_VENUE)
        items = i_pliVec.GetSortedPLIList(FourCC("SNGR"), false);
    else
        items = GetAsSelection_SortByPLI();
    copy->AddSelection(items);
    // CopyBrowserInfo's result is released here after a mutable copy of it is handed to the new
    // list and released.
    if (CFDictionaryRef info = CopyBrowserInfo()) {
        CFMutableDictionaryRef own = CFDictionaryCreateMutableCopy(0, info);
        copy->SetBrowserInfo(own);
        CFRelease(own);
        CFRelease(info);
    }
    copy->SetSortBy(i_sortBy);
    copy->SetSortAscending(i_sortAscendingB);
    if (asPlainPlaylist) {
        copy->SetUniqueName(GetName());
        copy->Select();
    }
    return id;
}

void CPlayList::Shadow_Update(bool manualOnly) {
    // Only a live, shadowed list whose stale flag is set gets a new shadow; manualOnly narrows
    // this to the manual rotation.
    if (i_shadowSourceP || !i_shadowStaleB || !Is_Shadowed_Playlist()) return;
    if (manualOnly && i_sourceType != kSourceDB_MANUAL_ROTATION) return;
    CPlayList* copy = i_db ? i_db->GetPlayList(Duplicate(false)) : nullptr;
    if (!copy) return;
    // A size mismatch is logged and raises an alert, but the copy is still kept.
    if (copy->size() != size()) {
        Logf("Shadow Update: %s, should be size: %d, actual size: %d\n", GetName().utf8_cstr(), int(size()),
             int(copy->size()));
        AssertAlert("shadow_size_matchesB", __FILE__, __LINE__);
    }
    {
        ScMutex lock(&i_shadowMutex);
        // The newest shadow goes to the front; readers check out the front, and retiring works
        // from the back.
        i_shadowDeq.push_front(copy);
    }
    Shadow_Vacuum();
}

bool CPlayList::Shadow_Has() {
    // A shadow never has shadows of its own, so it always answers false.
    if (i_shadowSourceP || !Is_Shadowed_Playlist()) return false;
    ScMutex lock(&i_shadowMutex);
    return !i_shadowDeq.empty();
}

CPlayList* CPlayList::Shadow_Check_OUT() {
    ScMutex lock(&i_shadowMutex);
    if (!Is_Shadowed_Playlist()) AssertAlert("Is_Shadowed_Playlist()", __FILE__, __LINE__);
    if (i_shadowDeq.empty()) {
        AssertAlert("0", __FILE__, __LINE__);
        // With no shadow available, the live list itself is handed out, with no count taken.
        return this;
    }
    CPlayList* shadow = i_shadowDeq.front();
    if (!shadow->Is_Shadow_Of_Another()) AssertAlert("shadowP->Is_Shadow_Of_Another()", __FILE__, __LINE__);
    // The reader count rises under the same mutex that Shadow_Vacuum takes, so the shadow cannot
    // be retired between lookup and increment.
    shadow->i_savingCount.increment();
    return shadow;
}

void CPlayList::Shadow_Check_IN(CPlayList* shadow) {
    {
        ScMutex lock(&i_shadowMutex);
        if (!Is_Shadowed_Playlist()) AssertAlert("Is_Shadowed_Playlist()", __FILE__, __LINE__);
        if (i_shadowDeq.empty()) return;
        // The count falls only for a shadow still in the deque; an unknown list raises an alert
        // and leaves the counts unchanged.
        auto it = std::find(i_shadowDeq.begin(), i_shadowDeq.end(), shadow);
        if (it == i_shadowDeq.end()) {
            AssertAlert("it != i_shadowDeq.end()", __FILE__, __LINE__);
            return;
        }
        shadow->i_savingCount.decrement();
    }
    // Called after the lock is released, because Shadow_Vacuum takes the same mutex itself.
    Shadow_Vacuum();
}

void CPlayList::Shadow_Vacuum() {
    std::vector<CPlayList*> gone;
    {
        ScMutex lock(&i_shadowMutex);
        if (i_shadowDeq.size() <= 1) return;
        // The newest always stays; the others retire oldest first, each once
        // nobody reads it, and none while an older one is still being read.
        while (i_shadowDeq.size() > 1 && i_shadowDeq.back()->i_savingCount.Get() == 0) {
            gone.push_back(i_shadowDeq.back());
            i_shadowDeq.pop_back();
        }
    }
    // Never destroyed on the thread that let it go.
    for (CPlayList* shadow : gone) (new CDisposeShadowPlaylist(shadow))->call(kCMT_Async);
}

bool CPlayList::Shadow_InUse() {
    ScMutex lock(&i_shadowMutex);
    // True as soon as any shadow, newest included, has a reader.
    for (CPlayList* shadow : i_shadowDeq)
        if (shadow->i_savingCount.Get() != 0) return true;
    return false;
}

void CPlayList::Shadow_Clear() {
    std::vector<CPlayList*> gone;
    {
        ScMutex lock(&i_shadowMutex);
        if (i_shadowSourceP) {
            // A shadow has no shadows of its own.
            if (!i_shadowDeq.empty()) AssertAlert("i_shadowDeq.empty()", __FILE__, __LINE__);
            return;
        }
        std::deque<CPlayList*> kept;
        // Unread shadows are removed, the newest included; read ones stay in order and raise an
        // alert.
        for (CPlayList* shadow : i_shadowDeq) {
            if (shadow->i_savingCount.Get() == 0) {
                gone.push_back(shadow);
            } else {
                AssertAlert("removeB", __FILE__, __LINE__);
                kept.push_back(shadow);
            }
        }
        i_shadowDeq.swap(kept);
    }
    for (CPlayList* shadow : gone) (new CDisposeShadowPlaylist(shadow))->call(kCMT_Async);
}

// For its scope, the caller's pointer is switched to the checked-out shadow; a null pointer or
// null list makes the guard do nothing.
ScShadowPlaylist::ScShadowPlaylist(CPlayList** list) : i_listPP(list), i_liveP(list ? *list : nullptr) {
    if (i_liveP) *i_listPP = i_liveP->Shadow_Check_OUT();
}

ScShadowPlaylist::~ScShadowPlaylist() {
    // The destructor checks the shadow back in and restores the live list in the caller's pointer.
    if (!i_liveP) return;
    i_liveP->Shadow_Check_IN(*i_listPP);
    *i_listPP = i_liveP;
}
