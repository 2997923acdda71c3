/*
 * Answers single column values of song rows from a block of whole rows held in ascending soID
 * order, fetching a new block whenever an asked ID falls outside the range held. Each cache with a
 * store links itself on a thread-local chain at construction and unlinks at destruction, so For
 * finds the innermost one for a store; caches on a thread must therefore end in the reverse order
 * they began. Forget(songID) only marks a held row stale, and Column reads it again before
 * answering.
 */
#include "storage/ScSongRowCache.h"

#include <QSqlField>
#include <QSqlRecord>

#include <algorithm>
#include <limits>

#include "storage/SVDatabase.h"

namespace {

// Small enough that the rows in hand are moments old when read.
constexpr int kRowsAFetch = 256;

// The newest live cache on this thread; each cache points to the one it covers through
// i_previousP.
thread_local ScSongRowCache* t_innermost = nullptr;

} // namespace

// A cache without a store is never linked, so its destructor leaves the chain alone.
ScSongRowCache::ScSongRowCache(SVDatabase* store) : i_storeP(store) {
    if (!i_storeP) return;
    i_previousP = t_innermost;
    t_innermost = this;
}

ScSongRowCache::~ScSongRowCache() {
    if (i_storeP) t_innermost = i_previousP;
}

ScSongRowCache* ScSongRowCache::For(const SVDatabase* store) {
    for (ScSongRowCache* cache = t_innermost; cache; cache = cache->i_previousP)
        if (cache->i_storeP == store) return cache;
    return nullptr;
}

void ScSongRowCache::Forget() {
    i_ids.clear();
    i_rows.clear();
    i_stale.clear();
    i_columns.clear();
    i_from = 0;
    i_to = -1;
}

void ScSongRowCache::Forget(unsigned long songID) {
    // Narrowed as Column narrows, so both look up the same key.
    const qlonglong id = qlonglong(int(songID));
    // Outside the range nothing is held, so nothing needs marking.
    if (id < i_from || id > i_to) return;
    const auto at = std::lower_bound(i_ids.begin(), i_ids.end(), id);
    // The sorted vectors have no slot for an ID that had no row, so a new row inside the range can
    // only be met by dropping the whole block.
    if (at != i_ids.end() && *at == id)
        i_stale[size_t(at - i_ids.begin())] = true;
    else
        Forget(); // a row where there was none
}

bool ScSongRowCache::Fetch(qlonglong from) {
    // Cleared first, so a failed fetch leaves an empty range and the next Column tries again.
    Forget();
    ++i_fetches;
    csql::Result result = i_storeP->Exec("SELECT * FROM song WHERE soID >= ? ORDER BY soID LIMIT ?",
                                         csql::Binds{from, kRowsAFetch});
    if (!result.IsOk()) return false;
    for (bool row = result.Begin(); row; row = result.Next()) {
        i_rows.push_back(result.GetRow());
        i_ids.push_back(i_rows.back().GetInt64(0));
    }
    // A block read whole ends at its last row; a shorter one reaches the
    // table's end.
    i_stale.assign(i_rows.size(), false);
    i_from = from;
    // For example, 256 rows from ID 10 ending at ID 400 cover 10 to 400; an empty result covers
    // everything from `from` on, so each such ID reads as having no row.
    i_to = int(i_rows.size()) == kRowsAFetch ? i_ids.back() : std::numeric_limits<qlonglong>::max();
    if (!i_rows.empty()) {
        const QSqlRecord& record = i_rows.front().GetRecord();
        // Every row of SELECT * shares the first row's field layout, so its names index all of
        // them.
        for (int i = 0; i < record.count(); ++i) i_columns.insert(record.fieldName(i), i);
    }
    return true;
}

bool ScSongRowCache::Refetch(size_t index) {
    csql::Result result = i_storeP->Exec("SELECT * FROM song WHERE soID = ?", csql::Binds{i_ids[index]});
    if (!result.IsOk()) return false;
    if (!result.Begin()) {
        if (result.GetStatus() == csql::kResult_NoRow) return false; // failed, not gone
        // Any other status means the row is gone; erasing at the same index keeps the three
        // vectors aligned.
        i_ids.erase(i_ids.begin() + std::ptrdiff_t(index));
        i_rows.erase(i_rows.begin() + std::ptrdiff_t(index));
        i_stale.erase(i_stale.begin() + std::ptrdiff_t(index));
        return true;
    }
    i_rows[index] = result.GetRow();
    i_stale[index] = false;
    return true;
}

bool ScSongRowCache::Column(unsigned long songID, const QString& name, csql::Row* out) {
    if (!i_storeP || !out) return false;
    // IDs are stored as the store binds them.
    const qlonglong id = qlonglong(int(songID));
    // Walking IDs upward thus runs one fetch for about every 256 songs.
    if ((id < i_from || id > i_to) && !Fetch(id)) return false;
    const auto at = std::lower_bound(i_ids.begin(), i_ids.end(), id);
    if (at == i_ids.end() || *at != id) {
        *out = csql::Row();
        return true;
    }
    const size_t index = size_t(at - i_ids.begin());
    if (i_stale[index] && !Refetch(index)) return false;
    // Refetch may have erased the row, leaving the index past the end or on the next ID.
    if (index >= i_ids.size() || i_ids[index] != id) {
        // Its row went meanwhile.
        *out = csql::Row();
        return true;
    }
    const auto column = i_columns.constFind(name);
    // A name the rows lack, or a row with fewer fields, leaves the value to the usual read.
    if (column == i_columns.constEnd()) return false;
    QSqlRecord one;
    const QSqlRecord& record = i_rows[index].GetRecord();
    if (column.value() >= record.count()) return false;
    one.append(record.field(column.value()));
    *out = csql::Row(one, 0);
    return true;
}
