// Song and playlist rows, the playlists' search filters, the song table's
// query text and the mapping between its rows and columns and the system's
// item IDs and keys.

#include <QSqlQueryModel>
#include <QSqlRecord>

#include <algorithm>
#include <unordered_map>

#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "storage/SVDatabase.h"
#include "storage/ScSongRowCache.h"
#include "threads/CAppState.h"

namespace {

// Keys of the four playlist columns: the only keys PlaylistColumn turns into a column name.
constexpr UInt32 kKey_plID = 0x706C4944; // 'plID'
constexpr UInt32 kKey_piIx = 0x70694978; // 'piIx'
constexpr UInt32 kKey_soID = 0x736F4944; // 'soID'
constexpr UInt32 kKey_stIx = 0x73744978; // 'stIx'
constexpr unsigned long kLibraryID = 1;

// The playlist table's column of a key; empty for any other key.
SuperString PlaylistColumn(UInt32 key) {
    // An unknown key alerts and yields an empty name. Each caller checks for that and gives up
    // with its own failure value: -1, -2 or nothing done.
    switch (key) {
    case kKey_plID:
        return "plID";
    case kKey_piIx:
        return "piIx";
    case kKey_soID:
        return "soID";
    case kKey_stIx:
        return "stIx";
    default:
        AssertAlert("playlist column", __FILE__, __LINE__);
        return SuperString();
    }
}

// IDs reach statements as signed 32-bit numbers, as they always have.
qlonglong SqlID(unsigned long id) {
    // An ID above 2147483647 binds as a negative number; 4294967295 binds as -1, the value
    // PlaylistUpdatePLI_ID uses as a passing ID.
    return qlonglong(int(id));
}

// The rows of the list an ScListRowIDs keeps: each sort index with the PLI
// ID that Get_PLI_ID's statement answers for it (of rows sharing an index,
// the first by rowid, as that statement's index walk finds them).
struct KeptRowIDs {
    // kUnread until Get_PLI_ID first looks up by sort index; kRead once the map holds the whole
    // list; kFailed if that read failed. The kFailed state makes Get_PLI_ID ask the database on
    // every call until Forget is called.
    enum State { kUnread, kRead, kFailed };
    SVDatabase* sql = nullptr;
    qlonglong plID = 0;
    // The scope this one is nested in.
    KeptRowIDs* outer = nullptr;
    State state = kUnread;
    // Sort index to piIx. Since emplace keeps the first entry, and the rows arrive ordered by stIx
    // and then rowid, each index keeps the lowest rowid's ID.
    std::unordered_map<qlonglong, long> ids;

    void Forget() {
        state = kUnread;
        ids.clear();
    }
};
// The innermost live scope, heading a stack linked through outer. ScListRowIDs pushes onto it on
// the main thread and pops from it when it ends.
KeptRowIDs* s_keptRowIDs = nullptr;

// Only the innermost scope is looked at. While a nested scope for another list or database is
// live, an outer scope for plID is not used.
KeptRowIDs* KeptRowsOf(const SVDatabase* sql, unsigned long plID) {
    KeptRowIDs* kept = s_keptRowIDs;
    return kept && kept->sql == sql && kept->plID == SqlID(plID) ? kept : nullptr;
}

// A change to playlist rows: they are read again when next asked.
void ForgetKeptRows(const SVDatabase* sql) {
    // Every scope of this database is forgotten, whatever list it holds, because the changed row
    // may belong to any of them.
    for (KeptRowIDs* kept = s_keptRowIDs; kept; kept = kept->outer)
        if (kept->sql == sql) kept->Forget();
}

long CountOf(csql::Result result) {
    const csql::Row row = result.GetRow();
    // A NULL or absent first column counts as 0.
    return row.HasData(0) ? row.GetInt(0) : 0;
}

unsigned long ItemPlaylistID(CPlayListItem* item) {
    CPlayList* list = item->GetOwningPlaylist(true);
    // An item with no owning list yields SDB_kUninitializedID, and callers still run their
    // statement with that ID.
    return list ? list->GetID() : SDB_kUninitializedID;
}

// A LIKE pattern that finds the word as it is: the wildcards and the escape
// character in it stand for themselves.
QString ContainsPattern(const std::string& word) {
    QString text = QString::fromUtf8(word.data(), qsizetype(word.size()));
    // Backslashes are doubled first; otherwise the backslashes added before % and _ would be
    // doubled as well. For example, 50%_off becomes %50\%\_off%, matching the ESCAPE '\' clause
    // used in qt_get_SearchFilterStr.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('%'), QLatin1String("\\%"));
    text.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + text + QLatin1Char('%');
}

} // namespace

// ---------------------------------------------------------------------------
// Song and playlist rows

bool SVDatabase::SongExists(unsigned long songID) {
    return CountOf(Exec("SELECT COUNT(soID) FROM song WHERE soID = ?", csql::Binds{SqlID(songID)})) > 0;
}

unsigned long SVDatabase::AddSong(unsigned long songID) {
    // With no song database, the uninitialized ID is inserted and returned unchanged. The ID is
    // returned even if the insert fails.
    if (songID == SDB_kUninitializedID) {
        CSongDatabase* db = CSongDatabase::Get();
        if (db) songID = db->NewID();
    }
    // The cache entry for this ID is dropped before the row exists, so no stale copy is read
    // afterward.
    if (ScSongRowCache* rows = ScSongRowCache::For(this)) rows->Forget(songID);
    Exec("INSERT INTO song(soID) VALUES(?)", csql::Binds{SqlID(songID)});
    return songID;
}

long SVDatabase::size() {
    return CountOf(Exec("SELECT COUNT(*) FROM song"));
}

long SVDatabase::size_playlists() {
    // Only lists with at least one row are counted; an empty list has no plID in the table.
    return CountOf(Exec("SELECT COUNT(DISTINCT plID) FROM playlist"));
}

std::vector<unsigned long> SVDatabase::StoredListIDs(bool* complete) {
    // The index is sought from one list to the next, not read row by row
    // (the library alone has a row per song).
    std::vector<unsigned long> ids;
    // Each step seeks the smallest plID above the last one, and the walk ends when MIN gives NULL.
    // For plIDs 1,1,1,4,9 that means four seeks, yielding 1, 4 and 9 in ascending order. If the
    // walk fails, complete is set to false and ids may hold only part of the lists.
    const bool read = ExecEach("WITH RECURSIVE ids(id) AS (SELECT MIN(plID) FROM playlist UNION ALL SELECT (SELECT MIN(plID) FROM "
             "playlist WHERE plID > id) FROM ids WHERE id IS NOT NULL) SELECT id FROM ids WHERE id IS NOT NULL",
             csql::Binds(), [&](const std::vector<QVariant>& row) {
                 ids.push_back(static_cast<unsigned long>(row[0].toLongLong()));
                 return true;
             });
    if (complete) *complete = read;
    return ids;
}

long SVDatabase::PlaylistSize(unsigned long plID) {
    return CountOf(Exec("SELECT COUNT(*) FROM playlist WHERE plID = ?", csql::Binds{SqlID(plID)}));
}

bool SVDatabase::SongExistsInLibrary(unsigned long songID) {
    return CountOf(Exec("SELECT COUNT(*) FROM playlist WHERE plID = ? AND soID = ?",
                        csql::Binds{SqlID(kLibraryID), SqlID(songID)})) > 0;
}

bool SVDatabase::PlaylistItemExists(unsigned long plID, unsigned long pliID) {
    return CountOf(Exec("SELECT COUNT(*) FROM playlist WHERE plID = ? AND piIx = ?",
                        csql::Binds{SqlID(plID), SqlID(pliID)})) > 0;
}

bool SVDatabase::PlaylistItemExists(CPlayListItem* item) {
    // Items that are not songs have no playlist row, so they report false.
    if (!item || item->GetPLIType() != SDB_kPLItem_SONG) return false;
    return PlaylistItemExists(ItemPlaylistID(item), item->GetPLI_ID());
}

bool SVDatabase::PlaylistAddItem(unsigned long plID, unsigned long pliID, unsigned long songID, long sortIndex) {
    // Both checks only alert; the insert runs either way.
    if (songID == SDB_kUninitializedID) AssertAlert("soID != (int)SDB_kUninitializedID", __FILE__, __LINE__);
    if (plID == kLibraryID && SongExistsInLibrary(songID))
        AssertAlert("!SongExistsInLibrary(soID)", __FILE__, __LINE__);
    // A new row can add a sort index, so every kept map of this database must be read again.
    ForgetKeptRows(this);
    return Exec("INSERT INTO playlist(plID, piIx, soID, stIx) VALUES(?, ?, ?, ?)",
                csql::Binds{SqlID(plID), SqlID(pliID), SqlID(songID), qlonglong(int(sortIndex))})
        .IsOk();
}

bool SVDatabase::PlaylistAddItem(CPlayListItem* item) {
    // An item that is not a song has nothing to store, which counts as success.
    if (!item || item->GetPLIType() != SDB_kPLItem_SONG) return true;
    return PlaylistAddItem(ItemPlaylistID(item), item->GetPLI_ID(), item->GetSongID(), item->GetIndex_Sort1());
}

void SVDatabase::PlaylistRemoveItem(unsigned long plID, unsigned long pliID) {
    ForgetKeptRows(this);
    Exec("DELETE FROM playlist WHERE plID = ? AND piIx = ?", csql::Binds{SqlID(plID), SqlID(pliID)});
}

void SVDatabase::PlaylistRemoveItem(CPlayListItem* item) {
    if (item && item->GetPLIType() == SDB_kPLItem_SONG) PlaylistRemoveItem(ItemPlaylistID(item), item->GetPLI_ID());
}

void SVDatabase::PlaylistUpdateItemSortIndex(long newSortIndex, unsigned long plID, unsigned long pliID,
                                             long oldSortIndex) {
    ForgetKeptRows(this);
    csql::Binds binds{qlonglong(int(newSortIndex)), SqlID(plID), SqlID(pliID)};
    SuperString sql("UPDATE playlist SET stIx = ? WHERE plID = ? AND piIx = ?");
    // An old index of 0 means no guard. Any other value limits the update to a row that still has
    // that index; for example, 5 adds AND stIx = ? bound to 5.
    if (oldSortIndex != 0) {
        sql.append(SuperString(" AND stIx = ?"));
        binds << qlonglong(int(oldSortIndex));
    }
    Exec(sql, binds);
}

void SVDatabase::PlaylistUpdateItem(CPlayListItem* item) {
    const long stored = GetDataFromPLI(item, kKey_stIx);
    // -1 also comes back for a stored index of 0, since GetDataFromPLI turns 0 into -1. Such an
    // item is logged as missing and is not updated.
    if (stored == -1) {
        Log("Attempted to update a non-existant playlist item.");
        return;
    }
    const long current = item->GetIndex_Sort1();
    // The 0 passed as the old index leaves the update unguarded.
    if (stored != current) PlaylistUpdateItemSortIndex(current, ItemPlaylistID(item), item->GetPLI_ID(), 0);
}

// The result is -1 for an item that is not a song, an unknown key, a failed query, no row, or a
// value of 0. Only the four names from PlaylistColumn are ever pasted into the SQL text.
long SVDatabase::GetDataFromPLI(CPlayListItem* item, UInt32 column) {
    if (!item || item->GetPLIType() != SDB_kPLItem_SONG) return -1;
    const SuperString name = PlaylistColumn(column);
    if (name.empty()) return -1;
    csql::Result result = Exec(SuperString("SELECT ") + name + SuperString(" FROM playlist WHERE plID = ? AND piIx = ?"),
                               csql::Binds{SqlID(ItemPlaylistID(item)), SqlID(item->GetPLI_ID())});
    if (!result.IsOk()) return -1;
    const csql::Row row = result.GetRow();
    if (!row.HasData(0)) return -1;
    const long value = row.GetInt(0);
    return value == 0 ? -1 : value;
}

// Every row of list plID whose named column equals value gets piIx newPliID.
void SVDatabase::Set_PLI_ID(unsigned long plID, UInt32 column, long value, unsigned long newPliID) {
    const SuperString name = PlaylistColumn(column);
    if (name.empty()) return;
    const bool done = Exec(SuperString("UPDATE playlist SET piIx = ? WHERE plID = ? AND ") + name + SuperString(" = ?"),
                           csql::Binds{SqlID(newPliID), SqlID(plID), qlonglong(int(value))})
                          .IsOk();
    // Kept rows follow a change of their own list's rows by sort index.
    for (KeptRowIDs* kept = s_keptRowIDs; kept; kept = kept->outer) {
        if (kept->sql != this) continue;
        // A kept map is patched in place only after a successful update by sort index of its own
        // list, and only if the map was fully read. Any other case forgets the map, so it is read
        // again.
        if (!done || column != kKey_stIx || kept->plID != SqlID(plID) || kept->state != KeptRowIDs::kRead) {
            kept->Forget();
            continue;
        }
        // The ID is narrowed like SqlID so the map holds the number the statement would return,
        // for example -1 for the passing ID.
        if (auto row = kept->ids.find(qlonglong(int(value))); row != kept->ids.end())
            row->second = long(int(newPliID));
    }
}

// The result is -2 for an unknown key or a failed read. Lookups by sort index inside an innermost
// scope for plID read the whole list once and then answer from the map.
long SVDatabase::Get_PLI_ID(unsigned long plID, UInt32 column, long value) {
    const SuperString name = PlaylistColumn(column);
    if (name.empty()) return -2;
    if (KeptRowIDs* kept = KeptRowsOf(this, plID); kept && column == kKey_stIx) {
        if (kept->state == KeptRowIDs::kUnread) {
            kept->ids.clear();
            // Only an integer can equal the bound index.
            const bool ran = ExecEach("SELECT stIx, piIx FROM playlist WHERE plID = ? AND typeof(stIx) = 'integer' "
                                      "ORDER BY stIx, rowid",
                                      csql::Binds{SqlID(plID)}, [kept](const std::vector<QVariant>& row) {
                                          kept->ids.emplace(row[0].toLongLong(), long(row[1].toInt()));
                                          return true;
                                      });
            // After a failure, the code falls through to the single-row statement below, and the
            // read is not retried until the scope is forgotten.
            kept->state = ran ? KeptRowIDs::kRead : KeptRowIDs::kFailed;
        }
        if (kept->state == KeptRowIDs::kRead) {
            // No row is 0, as the statement's empty result reads.
            auto row = kept->ids.find(qlonglong(int(value)));
            return row != kept->ids.end() ? row->second : 0;
        }
    }
    // Without a usable map, the first matching row's piIx is read.
    csql::Result result = Exec(SuperString("SELECT piIx FROM playlist WHERE plID = ? AND ") + name + SuperString(" = ?"),
                               csql::Binds{SqlID(plID), qlonglong(int(value))});
    const csql::Row row = result.GetRow();
    if (!row.IsOk()) {
        Log("Attempted to fetch a non-existant playlist item.");
        return -2;
    }
    return row.GetInt(0);
}

// The item already carries its new ID. Its row is found by song ID in the library, where a song
// has one row, and by sort index elsewhere. Nothing is done if the old ID can't be read (-2) or
// already equals the new one.
void SVDatabase::PlaylistUpdatePLI_ID(CPlayListItem* item) {
    if (!item || item->GetPLIType() != SDB_kPLItem_SONG) return;
    CPlayList* list = item->GetOwningPlaylist(true);
    if (!list) return;
    const unsigned long plID = list->GetID();
    const unsigned long newID = item->GetPLI_ID();
    // The row is found by a value that did not change with the ID.
    const bool useSongID = list->GetSourceType() == kSourceDB_LIBRARY;
    const UInt32 column = useSongID ? kKey_soID : kKey_stIx;
    const long value = useSongID ? long(item->GetSongID()) : item->GetIndex_Sort1();
    long oldID = Get_PLI_ID(plID, column, value);
    if (oldID == -2 || oldID == long(int(newID))) return;
    // This looks up the row holding the new ID, since the item's PLI ID is already the new one,
    // and reads its value in the same column. -1 means no row has that ID yet, so a plain rename
    // is enough.
    const long other = GetDataFromPLI(item, column);
    if (other == -1) {
        Set_PLI_ID(plID, column, value, newID);
        return;
    }
    // Another row carries the new ID already: the two rows exchange IDs.
    if (oldID == 0) {
        if (useSongID) AssertAlert("!use_song_idB", __FILE__, __LINE__);
        oldID = PlaylistSize(plID) + 1;
    }
    // The ID is handed on through -1 so that two rows never carry the new ID at once. For example,
    // with the target at stIx 3 holding piIx 7 and the row at stIx 5 holding the new ID 9: row 5
    // becomes -1, row 3 becomes 9, and row 5 becomes 7.
    Set_PLI_ID(plID, column, other, static_cast<unsigned long>(-1));
    Set_PLI_ID(plID, column, value, newID);
    if (oldID == 0) AssertAlert("piIx_old != 0", __FILE__, __LINE__);
    Set_PLI_ID(plID, column, other, static_cast<unsigned long>(oldID));
}

// A null database pushes nothing. Scopes must end in the reverse order they were made, because the
// destructor sets the stack head back to this scope's outer.
SVDatabase::ScListRowIDs::ScListRowIDs(SVDatabase* sql, unsigned long plID) : i_keptP(nullptr) {
    AssertMainThread_PleaseCrash();
    if (!sql) return;
    auto* kept = new KeptRowIDs;
    kept->sql = sql;
    kept->plID = SqlID(plID);
    kept->outer = s_keptRowIDs;
    s_keptRowIDs = kept;
    i_keptP = kept;
}

SVDatabase::ScListRowIDs::~ScListRowIDs() {
    auto* kept = static_cast<KeptRowIDs*>(i_keptP);
    if (!kept) return;
    s_keptRowIDs = kept->outer;
    delete kept;
}

void SVDatabase::PlaylistSwapSongID(const SwapRec& a, const SwapRec& b) {
    const char* sql = "UPDATE playlist SET soID = ? WHERE soID = ? AND plID = ?";
    // Rows of a's store list holding a's song get b's song; then rows of b's store list holding
    // b's song get a's song.
    Exec(sql, csql::Binds{SqlID(b.song_ID), SqlID(a.song_ID), SqlID(a.owning_store_pl_ID)});
    Exec(sql, csql::Binds{SqlID(a.song_ID), SqlID(b.song_ID), SqlID(b.owning_store_pl_ID)});
}

// ---------------------------------------------------------------------------
// Search filters

FilterData* SVDatabase::qt_get_SearchFilter(unsigned long plID, bool lookOnly) {
    AssertMainThread_PleaseCrash();
    // Filters are cached per list. lookOnly returns only the cached one and never builds one.
    auto it = i_searchFilters.find(plID);
    if (it != i_searchFilters.end()) return it->second.get();
    if (lookOnly) return nullptr;

    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetPlayList(plID) : nullptr;
    // Song lists are never built a filter here; they have one only if qt_set_SearchFilter stored
    // it.
    if (!list || list->IsSongList()) return nullptr;
    // The list's items in their order (searching lists that hold no songs
    // grows with the search manager).
    SDB_Selection sel(list);
    list->GetAsSelection(&sel);
    std::vector<uint64_t> ids;
    sel.GetAsVector_PLI_IDs(ids);
    // A list with no items gets no filter, and nothing is cached, so the next call tries to build
    // it again.
    if (ids.empty()) return nullptr;
    if (IsPreemptiveThread()) AssertAlert("IsMainThread()", __FILE__, __LINE__);
    const SuperString term = list->GetSearchManager().GetSearchTerm().i_text;
    std::vector<UInt32> noColumns;
    // The filter gets the list's current search term and sort and no columns. Its results are the
    // item IDs, joined as text such as 3,8,12.
    FilterData made(list, list->GetSortSpec(), noColumns, term, false);
    std::string text;
    for (uint64_t id : ids) {
        if (!text.empty()) text += ',';
        text += std::to_string(id);
    }
    // force keeps the filter even when the search term is empty. It is then read back from the
    // map, so the caller gets the owned copy.
    qt_set_SearchFilter(plID, made, ids, text, true);
    FilterData* stored = qt_get_SearchFilter(plID, true);
    if (!stored) AssertAlert("dataP", __FILE__, __LINE__);
    return stored;
}

void SVDatabase::qt_set_SearchFilter(unsigned long plID, FilterData& filter, const std::vector<uint64_t>& ids,
                                     const std::string& idsText, bool force) {
    AssertMainThread_PleaseCrash();
    // Erasing comes first, so an empty term without force removes the old filter and stores
    // nothing.
    i_searchFilters.erase(plID);
    if (!force && filter.i_text.empty()) return;
    // The map owns a copy; the caller's filter is left without results.
    auto copy = std::make_unique<FilterData>(filter);
    copy->SetResults(ids, idsText);
    i_searchFilters[plID] = std::move(copy);
}

void SVDatabase::qt_remove_SearchFilter(unsigned long plID) {
    AssertMainThread_PleaseCrash();
    i_searchFilters.erase(plID);
}

// The result is a fragment that starts with AND, to follow a WHERE clause, and its values are
// appended to binds. No filter gives an empty string.
QString SVDatabase::qt_get_SearchFilterStr(unsigned long plID, csql::Binds* binds) {
    AssertMainThread_PleaseCrash();
    FilterData* filter = qt_get_SearchFilter(plID, false);
    if (!filter) return QString();
    // Result IDs take precedence over the tokens. For example, IDs 3 and 8 give AND p.piIx IN
    // (3,8), narrowed through int like SqlID.
    if (!filter->i_resultIDs.empty()) {
        // Made from the numbers themselves, never from a text.
        QString list;
        for (uint64_t id : filter->i_resultIDs) {
            if (!list.isEmpty()) list += QLatin1Char(',');
            list += QString::number(qlonglong(int(id)));
        }
        return QStringLiteral(" AND p.piIx IN (") + list + QStringLiteral(") ");
    }
    QString text;
    csql::Binds values;
    // Only columns of the store's own key list take part.
    std::vector<QString> columns;
    // piIx is taken from the playlist alias. Other keys go through ColumnName, and a key with no
    // name is dropped; with no columns left, the text stays empty.
    for (UInt32 key : filter->i_columns) {
        if (key == kKey_piIx) {
            columns.push_back(QStringLiteral("p.`piIx`"));
        } else {
            const SuperString name = ColumnName(key);
            if (!name.empty()) columns.push_back(QStringLiteral("s.") + name.q_str());
        }
    }
    if (!columns.empty()) {
        // Each token makes one group, ORed across the columns, and the groups are ANDed together.
        // Two tokens over two columns give two groups and four values, bound in text order.
        for (const FilterToken& token : filter->i_tokens) {
            const std::string& word = token.i_utf8;
            // A word starting with = is compared exactly without that sign; for example, =Rock
            // binds Rock.
            const bool exact = !word.empty() && word[0] == '=';
            QString group = QStringLiteral(" AND (");
            csql::Binds groupValues;
            for (size_t i = 0; i < columns.size(); ++i) {
                if (i) group += QStringLiteral(" OR ");
                if (exact) {
                    group += columns[i] + QStringLiteral(" = ?");
                    groupValues << QString::fromUtf8(word.data() + 1, qsizetype(word.size() - 1));
                } else {
                    group += columns[i] + QStringLiteral(" LIKE ? ESCAPE '\\'");
                    groupValues << ContainsPattern(word);
                }
            }
            group += QStringLiteral(") ");
            if (exact) {
                // An exact word stands alone: the others are dropped.
                text = group;
                values = groupValues;
                break;
            }
            text += group;
            values += groupValues;
        }
    }
    Logf("filterStr: '%s'\n", text.toUtf8().constData());
    // Values are appended after what the caller already holds, so the fragment must come after the
    // caller's earlier placeholders in the statement.
    if (binds) *binds += values;
    return text;
}

QStringList SVDatabase::GetColumnsForTable(const QString& table) {
    // One name per column of the named table. A table that doesn't exist gives no rows and an
    // empty list, and the join condition leaves out a column that has the table's own name.
    csql::Result result = Exec("SELECT p.name AS col_name "
                               "FROM sqlite_master m "
                               "LEFT OUTER JOIN pragma_table_info((m.name)) p "
                               "ON m.name <> p.name "
                               "WHERE m.type = 'table' AND m.name = ? ",
                               csql::Binds{table});
    QStringList names;
    while (result.Next()) names << result.GetRow().GetText(0).q_str();
    return names;
}

QString SVDatabase::BuildSelectString(unsigned long plID) {
    const QStringList playlistColumns = GetColumnsForTable(QStringLiteral("playlist"));
    QStringList songColumns;
    // Names in both tables come only from the playlist side; soID, for example, appears once, as
    // p.soID.
    for (const QString& name : GetColumnsForTable(QStringLiteral("song")))
        if (!playlistColumns.contains(name)) songColumns << name;
    // Backquoted: names come from the file, and some end in spaces.
    auto quoted = [](const QString& name) { return QLatin1Char('`') + name + QLatin1Char('`'); };

    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetPlayList(plID) : nullptr;
    // Lists of singers or of playlists with result IDs get a select over TEMP_QUERY, with every
    // song column as an empty string and soID and stIx as 0.
    if (list && (list->IsListOfSingers() || list->IsListOfPlaylists())) {
        FilterData* filter = qt_get_SearchFilter(plID, false);
        if (filter && !filter->i_resultIDs.empty()) {
            QString text = QStringLiteral("SELECT ");
            for (qsizetype i = 0; i < songColumns.size(); ++i) {
                if (i) text += QStringLiteral(", ");
                text += QStringLiteral("'' AS ") + quoted(songColumns[i]);
            }
            text += QStringLiteral(", p.plID, p.piIx, 0 AS soID, 0 as stIx FROM (TEMP_QUERY) AS p  WHERE 1 ");
            return text;
        }
    }
    QString text = QStringLiteral("SELECT ");
    bool first = true;
    for (const QString& name : songColumns) {
        if (!first) text += QStringLiteral(", ");
        text += QStringLiteral("s.") + quoted(name);
        first = false;
    }
    for (const QString& name : playlistColumns) {
        if (!first) text += QStringLiteral(", ");
        text += QStringLiteral("p.") + quoted(name);
        first = false;
    }
    // The WHERE on p.plID drops songs with no row in this list, so the LEFT JOIN keeps only
    // matched rows. The trailing WHERE clause lets a filter fragment starting with AND be
    // appended.
    text += QStringLiteral(" FROM song s LEFT JOIN playlist p ON s.soID= p.soID WHERE p.plID = %1 ")
                .arg(qlonglong(int(plID)));
    return text;
}

// ---------------------------------------------------------------------------
// The view's rows and columns

int SVDatabase::GetNumColumns() {
    QSqlQueryModel* model = GetModel();
    return model ? model->record().count() : 0;
}

UInt32 SVDatabase::LogicalIndexToKey(int column) {
    QSqlQueryModel* model = GetModel();
    // An out-of-range column gives CM_Key_NONE.
    if (!model || column < 0 || column >= model->record().count()) return CM_Key_NONE;
    const QByteArray name = model->record().fieldName(column).toUtf8();
    UInt32 key = 0;
    // The first four bytes of the column name are packed high byte first. A shorter name is padded
    // with zero bytes at the low end, and a longer name keeps only its first four bytes.
    for (int i = 0; i < 4; ++i) key = (key << 8) | (i < name.size() ? UInt8(name[i]) : 0);
    return key;
}

int SVDatabase::KeyToLogicalIndex(UInt32 key) {
    QSqlQueryModel* model = GetModel();
    // The key is turned back into a name and looked up; a missing column alerts and returns -1.
    const int index = model ? model->record().indexOf(OSTypeToString(key).q_str()) : -1;
    if (index == -1) AssertAlert("logicalIndexI != -1", __FILE__, __LINE__);
    return index;
}

QModelIndex SVDatabase::PLI_ID_to_ModelRowIndex(uint64_t pliID) {
    QSqlQueryModel* model = GetModel();
    auto it = i_viewMap.constFind(pliID);
    // A PLI ID not in the view map, or no model, gives an invalid index.
    if (!model || it == i_viewMap.constEnd()) return QModelIndex();
    return model->index(it.value(), 0);
}

uint64_t SVDatabase::ModelRowIndex_to_PLI_ID(int row, bool fromModel) {
    // Either the model row's piIx field is read, or the loaded view items are used. A bad row
    // gives uint64_t(-1) either way, and only the second way alerts.
    if (fromModel) {
        QSqlQueryModel* model = GetModel();
        const QSqlRecord record =
            model && row >= 0 && row < model->rowCount() ? model->record(row) : QSqlRecord();
        if (record.isEmpty()) return uint64_t(-1);
        return uint64_t(record.value(QStringLiteral("piIx")).toLongLong());
    }
    if (row < 0 || size_t(row) >= i_viewItems.size()) {
        AssertAlert("row < i_viewItems.size()", __FILE__, __LINE__);
        return uint64_t(-1);
    }
    return i_viewItems[size_t(row)];
}

void SVDatabase::GetViewItemVec(std::vector<uint64_t>& out) {
    out.clear();
    for (auto it = i_viewMap.constBegin(); it != i_viewMap.constEnd(); ++it) out.push_back(it.key());
}

uint64_t SVDatabase::GetVisual_PLI_ID(bool first) {
    // With no rows loaded there is no item to answer: none.
    const size_t index = first ? 0 : size_t(i_viewMap.size()) - 1;
    if (i_viewMap.isEmpty() || index >= i_viewItems.size()) return SDB_kUninitializedID;
    return i_viewItems[index];
}
