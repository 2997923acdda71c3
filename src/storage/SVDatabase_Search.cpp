// Sorting and searching whole playlists in the store.

#include <memory>

#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "playlists/CPlayList.h"
#include "storage/SVDatabase.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// As the playlist rows store them: signed 32-bit numbers.
qlonglong SqlPlaylistID(unsigned long id) {
    // Keeps the low 32 bits of the ID read as signed, so 4294967295 binds as -1 and 7 binds as 7.
    return qlonglong(int(id));
}

// A LIKE pattern that finds the text as it is: its wildcards and the escape
// character stand for themselves.
QString LikePattern(const std::string& text) {
    // The backslash must be doubled before the "%" and "_" escapes are added, or their escape
    // characters would be doubled too: "50%_off" becomes "%50\%\_off%", while the other order
    // would give "%50\\%\\_off%".
    QString value = QString::fromUtf8(text.data(), qsizetype(text.size()));
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('%'), QLatin1String("\\%"));
    value.replace(QLatin1Char('_'), QLatin1String("\\_"));
    // The surrounding "%" makes the LIKE match the text anywhere in the value, not only the whole
    // value.
    return QLatin1Char('%') + value + QLatin1Char('%');
}

// A job's finished search, taken to the main thread.
class MT_SetSearchResult : public CMainThreadProc {
public:
    // The job and the found IDs are held by value, so the result no longer depends on the search's
    // own objects once it is queued.
    MT_SetSearchResult(unsigned long plID, const FilterData& job, const std::vector<uint64_t>& ids)
        : CMainThreadProc("set search result"), i_plID(plID), i_job(job), i_ids(ids) {}
    // Runs on the main thread; if no SVDatabase exists by then, the result is dropped.
    void operator()() override {
        if (SVDatabase* db = SVDatabase::Get()) {
            std::string text;
            for (uint64_t id : i_ids) {
                // A comma goes before every ID but the first, so {3, 7, 12} gives "3,7,12" and no
                // IDs give an empty text.
                if (!text.empty()) text += ',';
                text += std::to_string(id);
            }
            db->qt_set_SearchFilter(i_plID, i_job, i_ids, text, false);
        }
    }

private:
    unsigned long i_plID;
    FilterData i_job;
    std::vector<uint64_t> i_ids;
};

// The ORDER BY of a spec: its keys that have columns, then the list order.
QString OrderBy(SVDatabase& db, const CM_SortSpec& spec) {
    // Every key takes the same direction. Keys without a song column and the item-index key are
    // skipped, and the item index is always added last in ascending order. It breaks ties between
    // equal values and is the whole order when no key is left: for an empty spec this gives "
    // ORDER BY p.`piIx` ASC".
    QString order;
    const char* direction = spec.IsAscending() ? " ASC" : " DESC";
    for (UInt32 key : spec.GetKeys()) {
        if (key == SDB_Key_PLI || !db.ColumnExists(key)) continue;
        order += (order.isEmpty() ? QStringLiteral(" ORDER BY ") : QStringLiteral(", ")) + QStringLiteral("s.") +
                 db.ColumnName(key).q_str() + QLatin1String(direction);
    }
    order += (order.isEmpty() ? QStringLiteral(" ORDER BY ") : QStringLiteral(", ")) + QStringLiteral("p.`piIx` ASC");
    return order;
}

} // namespace

int SVDatabase::Sort(unsigned long plID, const CM_SortSpec& spec, std::vector<uint64_t>& ids) {
    ids.clear();
    // The LEFT JOIN keeps items whose song row is missing; their song columns are NULL in the
    // sort, so they still appear in ids.
    const QString sql = QStringLiteral("SELECT p.piIx FROM playlist p LEFT JOIN song s ON s.soID = p.soID "
                                       "WHERE p.plID = ?") +
                        OrderBy(*this, spec);
    csql::Result result = Exec(SuperString(sql), csql::Binds{SqlPlaylistID(plID)});
    // The IDs were cleared first, so a failed statement leaves ids empty and returns -1.
    if (!result.IsOk()) return -1;
    while (result.Next()) ids.push_back(uint64_t(result.GetRow().GetInt(0)));
    return 0;
}

// Returns -50 without a playlist, -1 when the statement fails, and 0 otherwise, including when
// nothing is found. When given, blocks ends up with one entry per found ID, in the same order.
int SVDatabase::Search(FilterData& job, std::vector<uint64_t>& ids, std::vector<SummaryBlock>* blocks) {
    ids.clear();
    if (blocks) blocks->clear();
    if (!job.i_playlistP) return -50;
    std::vector<QString> columns;
    // The item-index key searches the item number itself. Other keys count only if the song table
    // has their column; the rest are dropped without notice.
    for (UInt32 key : job.i_columns)
        if (key == SDB_Key_PLI)
            columns.push_back(QStringLiteral("p.`piIx`"));
        else if (ColumnExists(key))
            columns.push_back(QStringLiteral("s.") + ColumnName(key).q_str());

    QString sql = QStringLiteral("SELECT p.piIx");
    const UInt32 totals[] = {0x54737274 /*Tsrt*/, 0x54656e64 /*Tend*/, 0x6472746e /*drtn*/, 0x53495a45 /*SIZE*/};
    // A total whose column is missing is selected as the literal 0, so the four totals always sit
    // in result columns 1 to 4.
    for (UInt32 key : totals)
        sql += ColumnExists(key) ? QStringLiteral(", s.") + ColumnName(key).q_str() : QStringLiteral(", 0");
    sql += QStringLiteral(" FROM playlist p LEFT JOIN song s ON s.soID = p.soID WHERE p.plID = ?");
    csql::Binds binds{SqlPlaylistID(job.i_playlistP->GetID())};
    // With no tokens there is no filter, and every item of the list is returned in sort order.
    if (!job.i_tokens.empty()) {
        // Words to find but no column to look in: this returns success with ids empty.
        if (columns.empty()) return 0;
        if (job.IsNumberSearch()) {
            sql += QStringLiteral(" AND (");
            for (size_t i = 0; i < columns.size(); ++i) {
                // Each column is compared with the same number, so one bind is added per column
                // and any column holding the number matches.
                sql += (i ? QStringLiteral(" OR ") : QString()) + columns[i] + QStringLiteral(" = ?");
                binds << qlonglong(job.i_number);
            }
            sql += QLatin1Char(')');
        } else {
            // Each token adds its own AND group, so an item must hold every token, each in at
            // least one column.
            for (const FilterToken& token : job.i_tokens) {
                // Only a lone token starting with "=" is exact. "=Blue" then matches a whole value
                // "blue" through NOCASE. Among two or more tokens, "=Blue" is searched as the
                // substring "=Blue".
                const bool exact = job.i_tokens.size() == 1 && !token.i_utf8.empty() && token.i_utf8[0] == '=';
                const std::string text = exact ? token.i_utf8.substr(1) : token.i_utf8;
                sql += QStringLiteral(" AND (");
                for (size_t i = 0; i < columns.size(); ++i) {
                    sql += i ? QStringLiteral(" OR ") : QString();
                    if (exact) {
                        sql += columns[i] + QStringLiteral(" = ? COLLATE NOCASE");
                        binds << QString::fromUtf8(text.data(), qsizetype(text.size()));
                    } else {
                        // ESCAPE '\' is what lets the backslashes added by LikePattern mark "%"
                        // and "_" as plain characters.
                        sql += columns[i] + QStringLiteral(" LIKE ? ESCAPE '\\'");
                        binds << LikePattern(text);
                    }
                }
                sql += QLatin1Char(')');
            }
        }
    }
    sql += OrderBy(*this, job.i_sortSpec);
    csql::Result result = Exec(SuperString(sql), binds);
    if (!result.IsOk()) return -1;
    while (result.Next()) {
        const csql::Row row = result.GetRow();
        ids.push_back(uint64_t(row.GetInt(0)));
        // The four totals are read from columns 1 to 4, in the order of the totals array.
        if (blocks)
            blocks->push_back(SummaryBlock{SInt32(row.GetInt(1)), SInt32(row.GetInt(2)), SInt32(row.GetInt(3)),
                                           SInt32(row.GetInt(4))});
    }
    return 0;
}

// A null job is ignored. The ID text is built later, on the main thread, when the queued procedure
// runs.
void SVDatabase::SetSearchResult(unsigned long plID, FilterData* job, const std::vector<uint64_t>& ids) {
    if (!job) return;
    (new MT_SetSearchResult(plID, *job, ids))->call(kCMT_Async);
}
