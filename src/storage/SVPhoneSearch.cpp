#include "storage/SVPhoneSearch.h"

#include <memory>

#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "playlists/CPlayList.h"
#include "playlists/CSearchManager.h"
#include "songs/CSortSpec.h"
#include "storage/SVDatabase.h"
#include "threads/CThreads.h"

namespace {

// The connection of a thread the thread system did not set up, and the main
// handle it was made from: another main handle (a reopened store) makes a
// new one. It closes on its own thread when the thread ends.
struct OwnHandle {
    uint64_t generation = 0;
    std::unique_ptr<SVDatabase> db;
};
thread_local OwnHandle t_own;

} // namespace

SVDatabase* SVPhoneSearch::HandleForThisThread() {
    if (!SVDatabase::Exists()) return nullptr;
    // A worker has its own handle, and the main thread runs one thing at a
    // time on the main handle.
    if (IsPreemptiveThread() || IsMainThread()) return SVDatabase::Get();
    if (!t_own.db || !SVDatabase::IsMainGeneration(t_own.generation)) {
        t_own.db.reset();
        t_own.db = SVDatabase::CloneMain(&t_own.generation);
    }
    return t_own.db.get();
}

void SVPhoneSearch::ReleaseHandle() {
    t_own.db.reset();
}

int SVPhoneSearch::Search(CPlayList* list, const SuperString& text, UInt32 sortKey, std::vector<uint64_t>& ids) {
    ids.clear();
    if (!list) return -50;
    // The list stays while the search reads it; one being deleted is not
    // searched.
    ScPlayListJob hold(list);
    if (!hold.Held()) return -50;
    if (!list->IsSongList()) return kSVPhoneSearch_NoStore;
    SVDatabase* db = HandleForThisThread();
    if (!db) return kSVPhoneSearch_NoStore;

    // The columns of a search that feeds no window, chosen on this thread; a
    // "column:" prefix leaves the term.
    CSearchTerm term(text, 0);
    std::vector<UInt32> columns;
    if (CSongDatabase* library = list->GetDB()) library->GetSearchColumns(term, false, columns);
    CM_SortSpec spec;
    spec.Init(sortKey, true);
    FilterData job(list, spec, columns, term.i_text, false);
    return db->Find(job, ids);
}
