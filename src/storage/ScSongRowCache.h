#pragma once
// For a walk over many songs in the order of their IDs (the song table's
// save): while one lives, the calling thread's store handle reads a song's
// single values from the song's whole row, fetched a block of rows at a
// time, in place of a statement for each value. A song's row written through
// the handle is read again before its next value is.

#include <QHash>
#include <QString>

#include <vector>

#include "storage/csql_Row.h"

class SVDatabase;

class ScSongRowCache {
public:
    // store: the calling thread's handle; null leaves every read as it is.
    explicit ScSongRowCache(SVDatabase* store);
    ~ScSongRowCache();
    ScSongRowCache(const ScSongRowCache&) = delete;
    ScSongRowCache& operator=(const ScSongRowCache&) = delete;

    // The cache living for the handle on the calling thread, or null.
    static ScSongRowCache* For(const SVDatabase* store);

    // The song's value of the column (its name without quotes) as a row of
    // that one column: empty when the song has no row. False when the rows
    // in hand cannot tell; the caller then reads it the usual way.
    bool Column(unsigned long songID, const QString& name, csql::Row* out);
    // The table changed: nothing in hand counts any more.
    void Forget();
    // The song's row changed: it is read again when next needed.
    void Forget(unsigned long songID);
    // The statements that fetched rows so far.
    int Fetches() const { return i_fetches; }

private:
    // The rows from the ID on, a block of them.
    bool Fetch(qlonglong from);
    // The written row at the index read again, or taken out when it is gone.
    bool Refetch(size_t index);

    SVDatabase* i_storeP;
    ScSongRowCache* i_previousP = nullptr;
    std::vector<qlonglong> i_ids;
    std::vector<csql::Row> i_rows;
    // Rows written since they were fetched.
    std::vector<bool> i_stale;
    QHash<QString, int> i_columns;
    // The IDs the rows in hand cover: a song inside without a row has none.
    qlonglong i_from = 0;
    qlonglong i_to = -1;
    int i_fetches = 0;
};
