#include "storage/SVPhoneSearch.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlaylistSummary.h"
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

// A search job of the list for a phone's text, its columns chosen on the
// calling thread (a "column:" prefix leaves the term).
class PhoneJob {
public:
    PhoneJob(CPlayList* list, const SuperString& text, UInt32 sortKey) : i_term(text, 0) {
        if (CSongDatabase* library = list->GetDB()) library->GetSearchColumns(i_term, false, i_columns);
        i_spec.Init(sortKey, true);
        i_job.emplace(list, i_spec, i_columns, i_term.i_text, false);
    }
    FilterData& Get() { return *i_job; }

private:
    CSearchTerm i_term;
    std::vector<UInt32> i_columns;
    CM_SortSpec i_spec;
    std::optional<FilterData> i_job;
};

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

    PhoneJob job(list, text, sortKey);
    return db->Find(job.Get(), ids);
}

int SVPhoneSearch::Narrow(CPlayList* list, SDB_Selection& sel, const SuperString& text, UInt32 sortKey,
                          bool inMemory) {
    if (text.empty()) return 0;
    std::vector<uint64_t> found;
    const int status = inMemory ? kSVPhoneSearch_NoStore : Search(list, text, sortKey, found);
    SDB_Selection::ScWriteableItemVec write(sel, true);
    SDB_ItemVec& ids = write.GetItemVec();
    if (status == 0) {
        const std::unordered_set<uint64_t> keep(found.begin(), found.end());
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](uint64_t id) { return !keep.count(id); }), ids.end());
        return 0;
    }
    if (status != kSVPhoneSearch_NoStore) return status;
    ScPlayListJob hold(list);
    if (!hold.Held()) return -50;
    return CallMapped([&] {
        PhoneJob job(list, text, sortKey);
        CPlaylistSummary summary(*list);
        job.Get().i_summaryP = &summary;
        ids.erase(std::remove_if(ids.begin(), ids.end(), [&](uint64_t id) { return job.Get()(id); }), ids.end());
        return 0;
    });
}
