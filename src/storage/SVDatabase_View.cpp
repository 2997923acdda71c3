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

// The interface while it shows the browser window's track table; null
// otherwise.
ILibraryUi* WindowUi() {
    ILibraryUi* ui = CSongDatabase::GetUi();
    return ui && ui->HasTrackTable() ? ui : nullptr;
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

// Narrows the query to the window's items and keeps them in the window's
// order by a CASE, so that no row is sorted; a query whose rows come from a
// literal list ("TEMP_QUERY") gets them as literal rows.
void AppendListedRows(QString& query, unsigned long plID, const std::vector<uint64_t>& window, bool log) {
    if (window.empty()) {
        // A window past the end: a query that finds nothing rather than one
        // SQLite cannot read.
        query.replace(QStringLiteral("TEMP_QUERY"),
                      QStringLiteral(" SELECT 0 AS piIx, ") + SqlID(plID) + QStringLiteral(" AS plID "));
        query += QStringLiteral(" AND 0 ");
        return;
    }
    const bool literal = query.contains(QStringLiteral("TEMP_QUERY"));
    QStringList literalRows;
    QString items;
    QString cases;
    for (size_t k = 0; k < window.size(); ++k) {
        const QString id = SqlID(window[k]);
        if (literal)
            literalRows << QStringLiteral(" SELECT ") + id + QStringLiteral(" AS piIx, ") + SqlID(plID) +
                               QStringLiteral(" AS plID ");
        items += id + QLatin1Char(',');
        cases += QStringLiteral("WHEN ") + id + QStringLiteral(" THEN ") + QString::number(qulonglong(k)) +
                 QLatin1Char(' ');
    }
    if (literal) query.replace(QStringLiteral("TEMP_QUERY"), JoinLiteralRows(literalRows));
    items.chop(1);
    const QString in = QStringLiteral(" AND p.piIx IN (") + items + QLatin1Char(')');
    const QString order = QStringLiteral(" ORDER BY CASE p.piIx ") + cases + QStringLiteral("END ");
    IfLog(log, "SVDB_View", SuperString(in));
    IfLog(log, "SVDB_View", SuperString(order));
    query += in + order;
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
            // The window spelled out from the results, in their order.
            const std::vector<uint64_t>& results = filter->i_resultIDs;
            const long count = long(results.size());
            std::vector<uint64_t> window;
            for (int k = 0; k < rowsToLoad; ++k) {
                const long index = ascending ? long(first) + k : count - 1 - first - k;
                if (index < 0 || index >= count) break;
                window.push_back(results[size_t(index)]);
            }
            AppendListedRows(query, plID, window, log);
        } else {
            const QString filterText = qt_get_SearchFilterStr(plID, &binds);
            IfLog(log, "SVDB_View", SuperString(filterText));
            QString order;
            if (list && !list->GetSortSpec().GetKeys().empty()) {
                CM_SortSpec spec;
                spec.SetKeys(ColumnsOnly(list->GetSortSpec()).GetKeys(), list->GetSortAscending());
                order = GetOrderQueryStr(spec, false).q_str();
            }
            // The top of a list is the sorter's first rows; further down the
            // list's whole order is read once and kept for the next windows.
            const std::vector<uint64_t>* sorted =
                order.isEmpty() ? nullptr : ViewOrderFor(plID, filterText, binds, order, first > 0);
            if (sorted) {
                const size_t from = std::min(size_t(first), sorted->size());
                const size_t to = std::min(from + size_t(rowsToLoad), sorted->size());
                query += filterText;
                AppendListedRows(
                    query, plID,
                    std::vector<uint64_t>(sorted->begin() + long(from), sorted->begin() + long(to)), log);
            } else {
                query += filterText + order;
                query += QStringLiteral(" limit %1, %2").arg(first).arg(rowsToLoad);
            }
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

const std::vector<uint64_t>* SVDatabase::ViewOrderFor(unsigned long plID, const QString& filter,
                                                      const csql::Binds& binds, const QString& order,
                                                      bool readIfMissing) {
    const std::shared_ptr<csql::FileShare> share = GetFileShare();
    if (!share) return nullptr;
    QString key = filter;
    for (const QVariant& value : binds) key += QChar(0x1F) + value.toString();
    key += order;
    const uint64_t writes = share->i_writes.load();
    if (i_viewOrder.validB && i_viewOrder.plID == plID && i_viewOrder.writes == writes &&
        i_viewOrder.key == key)
        return &i_viewOrder.ids;
    if (!readIfMissing) return nullptr;
    i_viewOrder = ViewOrder();
    std::vector<uint64_t> ids;
    const QString sql = QStringLiteral("SELECT p.piIx FROM song s LEFT JOIN playlist p ON s.soID = p.soID "
                                       "WHERE p.plID = ") +
                        SqlID(plID) + QLatin1Char(' ') + filter + order;
    IfLog(LogQueries(), "SVDB_View", SuperString(sql));
    if (!ExecKept(SuperString(sql), binds, [&](qlonglong id) {
            ids.push_back(uint64_t(id));
            return true;
        }))
        return nullptr;
    i_viewOrder.plID = plID;
    i_viewOrder.key = key;
    i_viewOrder.writes = writes;
    i_viewOrder.ids = std::move(ids);
    i_viewOrder.validB = true;
    return &i_viewOrder.ids;
}
