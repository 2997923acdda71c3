#include "storage/CListRowBatch.h"

#include <QString>

#include <algorithm>

#include "foundation/AssertAlert.h"
#include "playlists/CPlayList.h"
#include "playlists/CPlayListItem.h"
#include "storage/SVDatabase.h"

namespace {

// Rows per statement: four values each, well below SQLite's 999 bound
// values.
constexpr size_t kRowsPerStatement = 100;
// Rows deleted per statement by their item IDs.
constexpr size_t kIDsPerStatement = 500;

// IDs reach statements as signed 32-bit numbers, as they always have.
qlonglong SqlNumber(unsigned long value) {
    return qlonglong(int(value));
}

QString InsertText(size_t rows) {
    QString text = QStringLiteral("INSERT INTO playlist(plID, piIx, soID, stIx) VALUES(?, ?, ?, ?)");
    for (size_t i = 1; i < rows; ++i) text += QStringLiteral(", (?, ?, ?, ?)");
    return text;
}

QString DeleteText(size_t ids) {
    QString text = QStringLiteral("DELETE FROM playlist WHERE plID = ? AND piIx IN (?");
    for (size_t i = 1; i < ids; ++i) text += QStringLiteral(", ?");
    return text + QStringLiteral(")");
}

bool ByID(const CListRowBatch::Row& a, const CListRowBatch::Row& b) {
    return a.piIx < b.piIx;
}

} // namespace

CListRowBatch* CListRowBatch::s_current = nullptr;

CListRowBatch::CListRowBatch(CPlayList* list) : i_listP(list) {
    if (s_current) AssertAlert("!s_current", __FILE__, __LINE__);
    else s_current = this;
    SVDatabase* sql = SVDatabase::Get();
    if (!sql || !i_listP) return;
    auto number = [](const QVariant& value) { return value.isNull() ? kNull : value.toLongLong(); };
    i_storedRead = sql->ExecEach("SELECT piIx, soID, stIx FROM playlist WHERE plID = ? ORDER BY piIx",
                                 csql::Binds{SqlNumber(i_listP->GetID())}, [&](const std::vector<QVariant>& row) {
                                     i_stored.push_back({number(row[0]), number(row[1]), number(row[2])});
                                     return true;
                                 });
    // Unread, they are all deleted at the write, as ever.
    if (!i_storedRead) i_stored.clear();
    // In order already where the unique index is there.
    if (!std::is_sorted(i_stored.begin(), i_stored.end(), ByID)) std::stable_sort(i_stored.begin(), i_stored.end(), ByID);
    i_items.reserve(i_stored.size());
}

CListRowBatch::~CListRowBatch() {
    Write();
    if (s_current == this) s_current = nullptr;
}

bool CListRowBatch::Gather(const CPlayList* list, CPlayListItem* item) {
    if (!s_current || !list || list != s_current->i_listP || !item) return false;
    if (item->GetPLIType() == SDB_kPLItem_SONG) s_current->i_items.emplace_back(item->GetPLI_ID(), item);
    return true;
}

bool CListRowBatch::Write() {
    std::vector<std::pair<unsigned long, CPlayListItem*>> items;
    items.swap(i_items);
    const bool settle = !i_settledB;
    i_settledB = true;
    std::vector<Row> stored;
    stored.swap(i_stored);
    SVDatabase* sql = SVDatabase::Get();
    if (!sql || !i_listP) return true;
    const qlonglong plID = SqlNumber(i_listP->GetID());
    std::vector<Row> rows;
    rows.reserve(items.size());
    for (auto [pliID, item] : items) {
        // The slot is compared before the item is touched: one that left
        // may be gone.
        if (i_listP->GetPLItem(pliID) != item) continue;
        rows.push_back({SqlNumber(item->GetPLI_ID()), SqlNumber(item->GetSongID()),
                        qlonglong(int(item->GetIndex_Sort1()))});
    }

    // Which rows to write, and which item IDs' stored rows go first: a row
    // stored exactly as it would be written stays.
    std::vector<bool> write(rows.size(), !settle || stored.empty() || !i_storedRead);
    std::vector<qlonglong> drop;
    bool dropAll = settle && !i_storedRead;
    bool dropNull = false;
    if (settle && i_storedRead && !stored.empty()) {
        std::vector<size_t> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return rows[a].piIx < rows[b].piIx; });
        size_t s = 0, w = 0;
        while (s < stored.size() || w < order.size()) {
            qlonglong id = s < stored.size() ? stored[s].piIx : rows[order[w]].piIx;
            if (w < order.size()) id = std::min(id, rows[order[w]].piIx);
            size_t s2 = s, w2 = w;
            while (s2 < stored.size() && stored[s2].piIx == id) ++s2;
            while (w2 < order.size() && rows[order[w2]].piIx == id) ++w2;
            if (s2 - s != 1 || w2 - w != 1 || stored[s] != rows[order[w]]) {
                if (id == kNull) dropNull = true;
                else if (s2 > s) drop.push_back(id);
                for (size_t k = w; k < w2; ++k) write[order[k]] = true;
            }
            s = s2;
            w = w2;
        }
        // Most rows differ (the songs changed since, or the store is
        // another's): all go at once, and all are written.
        if (drop.size() + (dropNull ? 1 : 0) > stored.size() / 2) {
            dropAll = true;
            std::fill(write.begin(), write.end(), true);
        }
    }
    std::vector<Row> inserts;
    for (size_t i = 0; i < rows.size(); ++i)
        if (write[i]) inserts.push_back(rows[i]);
    if (!dropAll && !dropNull && drop.empty() && inserts.empty()) return true;

    bool written = true;
    sql->begin();
    if (dropAll) {
        sql->UpdateSongTables(i_listP->GetID(), SVDatabase::kUpdate_DeletePlaylistRows);
    } else {
        if (dropNull) sql->Exec("DELETE FROM playlist WHERE plID = ? AND piIx IS NULL", csql::Binds{plID});
        for (size_t first = 0; first < drop.size(); first += kIDsPerStatement) {
            const size_t count = std::min(kIDsPerStatement, drop.size() - first);
            csql::Binds binds;
            binds.reserve(qsizetype(count + 1));
            binds << plID;
            for (size_t i = first; i < first + count; ++i) binds << drop[i];
            sql->Exec(SuperString(DeleteText(count)), binds);
        }
    }
    for (size_t first = 0; first < inserts.size(); first += kRowsPerStatement) {
        const size_t count = std::min(kRowsPerStatement, inserts.size() - first);
        csql::Binds binds;
        binds.reserve(qsizetype(count * 4));
        for (size_t i = first; i < first + count; ++i)
            binds << plID << inserts[i].piIx << inserts[i].soID << inserts[i].stIx;
        static const SuperString full(InsertText(kRowsPerStatement));
        if (sql->Exec(count == kRowsPerStatement ? full : SuperString(InsertText(count)), binds).IsOk()) continue;
        // A refused row takes its statement's other rows with it: those go
        // one by one, so that only the refused one is missing.
        for (size_t i = first; i < first + count; ++i)
            if (!sql->Exec(SuperString(InsertText(1)),
                           csql::Binds{plID, inserts[i].piIx, inserts[i].soID, inserts[i].stIx})
                     .IsOk())
                written = false;
    }
    sql->commit();
    return written;
}
