// The song table's window of rows: the rows a playlist shows, the SELECT of
// the rows in sight (and one more, partly in sight) that the table's model
// holds, the map between model rows and playlist items, and the selection
// put back on the rows. A playlist may hold a hundred thousand songs, so
// every scroll step costs one small query instead of the whole list.

#include <QSqlQueryModel>
#include <QStringList>

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "library/CSongDatabase.h"
#include "library/FilterData.h"
#include "library/ILibraryUi.h"
#include "library/SDB_Selection.h"
#include "playlists/CPlayList.h"
#include "storage/SVDatabase.h"
#include "threads/CAppState.h"

namespace {

// SQLite refuses a compound SELECT of 500 terms or more.
constexpr int kLiteralRowsPerSelect = 499;

// The interface while it shows a browser window; null otherwise.
ILibraryUi* WindowUi() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    return ui && ui->HasBrowserWindow() ? ui : nullptr;
}

// The literal rows as one SELECT: joined directly while SQLite takes them
// in one compound, else as a compound of sub-selects of 499 rows each.
QString JoinLiteralRows(const QStringList& rows) {
    if (rows.size() <= kLiteralRowsPerSelect) return rows.join(QStringLiteral(" UNION "));
    QStringList chunks;
    for (qsizetype at = 0; at < rows.size(); at += kLiteralRowsPerSelect)
        chunks << QStringLiteral(" SELECT * FROM (") +
                      rows.mid(at, kLiteralRowsPerSelect).join(QStringLiteral(" UNION ")) +
                      QStringLiteral(") ");
    return chunks.join(QStringLiteral(" UNION "));
}

QString SqlID(uint64_t id) {
    return QString::number(qlonglong(int(id)));
}

} // namespace

int SVDatabase::GetRowCount(unsigned long plID) {
    if (FilterData* filter = qt_get_SearchFilter(plID, false); filter && !filter->i_resultIDs.empty())
        return int(filter->i_resultIDs.size());
    csql::Binds binds{qlonglong(int(plID))};
    QString sql = QStringLiteral("select count(*) as cnt from song s left join playlist p on s.soID = p.soID "
                                 "where p.plID = ?");
    sql += qt_get_SearchFilterStr(plID, &binds);
    csql::Result count = Exec(SuperString(sql), binds);
    return count.IsOk() ? int(count.GetRow().GetInt(0)) : 0;
}

void SVDatabase::SelectSongTable(unsigned long plID, int scroll) {
    ILibraryUi* ui = WindowUi();
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetPlayList(plID) : nullptr;
    if (ui) {
        const int fit = ui->GetNumRowsThatFit();
        const int maximum = std::max(GetRowCount(plID) - std::max(fit, 0), 0);
        ui->SetTableScrollRange(fit - 1, maximum);
        scroll = std::min(scroll, maximum);
    }
    // A list that holds no songs makes its filter anew from its items.
    if (list && !list->IsSongList()) qt_remove_SearchFilter(plID);
    SelectSongTableForScroll(plID, std::max(scroll, 0));
}

void SVDatabase::SelectSongTableForScroll(unsigned long plID, int first) {
    AssertMainThread_PleaseCrash();
    const bool log = LogQueries();
    QString query = BuildSelectString(plID);
    csql::Binds binds;
    ILibraryUi* ui = WindowUi();
    CPlayList* list = nullptr;
    if (ui)
        if (CSongDatabase* db = CSongDatabase::Get()) list = db->GetPlayList(plID);
    FilterData* filter = qt_get_SearchFilter(plID, false);
    if (list) list->SaveBrowserSort();

    int rowsToLoad = 1;
    if (ui) {
        const bool ascending = ui->GetTableSortAscending();
        if (!list)
            AssertAlert("playlistP0", __FILE__, __LINE__);
        else if (!list->IsSelected())
            AssertAlert("playlistP0->IsSelected()", __FILE__, __LINE__);
        ui->SetTableScrollValue(first);
        rowsToLoad = ui->GetNumRowsThatFit() + 1;
        IfLog(log, "SVDB_View", SuperString(query));
        if (filter && !filter->i_resultIDs.empty()) {
            // The window spelled out: its items listed, kept in the result's
            // order by a CASE, so the list is never sorted whole.
            const std::vector<uint64_t>& results = filter->i_resultIDs;
            const long count = long(results.size());
            const bool literal = query.contains(QStringLiteral("TEMP_QUERY"));
            QStringList literalRows;
            QString items;
            QString cases;
            for (int k = 0; k < rowsToLoad; ++k) {
                const long index = ascending ? long(first) + k : count - 1 - first - k;
                if (index < 0 || index >= count) break;
                const QString id = SqlID(results[size_t(index)]);
                if (literal)
                    literalRows << QStringLiteral(" SELECT ") + id + QStringLiteral(" AS piIx, ") +
                                       SqlID(plID) + QStringLiteral(" AS plID ");
                items += id + QLatin1Char(',');
                cases += QStringLiteral("WHEN ") + id + QStringLiteral(" THEN ") + QString::number(k) +
                         QLatin1Char(' ');
            }
            if (items.isEmpty()) {
                // A window past the results: a query that finds nothing
                // rather than one SQLite cannot read.
                query.replace(QStringLiteral("TEMP_QUERY"), QStringLiteral(" SELECT 0 AS piIx, ") +
                                                                SqlID(plID) + QStringLiteral(" AS plID "));
                query += QStringLiteral(" AND 0 ");
            } else {
                query.replace(QStringLiteral("TEMP_QUERY"), JoinLiteralRows(literalRows));
                items.chop(1);
                const QString in = QStringLiteral(" AND p.piIx IN (") + items + QLatin1Char(')');
                const QString order =
                    QStringLiteral(" ORDER BY CASE p.piIx ") + cases + QStringLiteral("END ");
                IfLog(log, "SVDB_View", SuperString(in));
                IfLog(log, "SVDB_View", SuperString(order));
                query += in + order;
            }
        } else {
            const QString filterText = qt_get_SearchFilterStr(plID, &binds);
            IfLog(log, "SVDB_View", SuperString(filterText));
            query += filterText;
            if (list && !list->GetSortSpec().GetKeys().empty()) {
                CM_SortSpec spec;
                spec.SetKeys(ColumnsOnly(list->GetSortSpec()).GetKeys(), list->GetSortAscending());
                query += GetOrderQueryStr(spec, false).q_str();
            }
            query += QStringLiteral(" limit %1, %2").arg(first).arg(rowsToLoad);
        }
    } else {
        query += qt_get_SearchFilterStr(plID, &binds);
        query += QStringLiteral(" limit %1, %2").arg(first).arg(1);
    }

    IfLog(log, "SVDB_View", SuperString(query));
    setQuery(query, binds);
    QSqlQueryModel* model = GetModel();
    while (model && model->canFetchMore()) model->fetchMore();

    i_viewMap = QHash<uint64_t, int>();
    i_viewItems.clear();
    if (ui && model) {
        const int rows = model->rowCount();
        i_viewItems.resize(size_t(rows));
        i_viewMap.reserve(rows);
        for (int row = 0; row < rows; ++row) {
            const uint64_t id = ModelRowIndex_to_PLI_ID(row, true);
            i_viewItems[size_t(row)] = id;
            ui->ShowTableRow(row);
            if (i_viewMap.contains(id)) {
                AssertAlert("\"pli_id to index map already has element?\" == NULL", __FILE__, __LINE__);
                continue;
            }
            i_viewMap.insert(id, row);
        }
    }
    RestoreSelection(false);
    if (ui) ui->InvalTableHeader();
}

void SVDatabase::RestoreSelection(bool check) {
    ILibraryUi* ui = WindowUi();
    if (!ui) return;
    CSongDatabase* db = CSongDatabase::Get();
    CPlayList* list = db ? db->GetSelectedPlayList(false) : nullptr;
    if (!list) return;
    SDB_Selection& selection = list->GetSelection();
    if (selection.empty()) return;
    std::vector<uint64_t> ids;
    selection.GetAsVector_PLI_IDs(ids);
    ui->SelectTableItems(ids, check);
}
