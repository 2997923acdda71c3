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

struct ListRow {
    qlonglong plID, piIx, soID, stIx;
};

// IDs reach statements as signed 32-bit numbers, as they always have.
qlonglong SqlNumber(unsigned long value) {
    return qlonglong(int(value));
}

QString InsertText(size_t rows) {
    QString text = QStringLiteral("INSERT INTO playlist(plID, piIx, soID, stIx) VALUES(?, ?, ?, ?)");
    for (size_t i = 1; i < rows; ++i) text += QStringLiteral(", (?, ?, ?, ?)");
    return text;
}

} // namespace

CListRowBatch* CListRowBatch::s_current = nullptr;

CListRowBatch::CListRowBatch(CPlayList* list) : i_listP(list) {
    if (s_current) AssertAlert("!s_current", __FILE__, __LINE__);
    else s_current = this;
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
    SVDatabase* sql = SVDatabase::Get();
    if (!sql || !i_listP || items.empty()) return true;
    const qlonglong plID = SqlNumber(i_listP->GetID());
    std::vector<ListRow> rows;
    rows.reserve(items.size());
    for (auto [pliID, item] : items) {
        // The slot is compared before the item is touched: one that left
        // may be gone.
        if (i_listP->GetPLItem(pliID) != item) continue;
        rows.push_back({plID, SqlNumber(item->GetPLI_ID()), SqlNumber(item->GetSongID()),
                        qlonglong(int(item->GetIndex_Sort1()))});
    }
    bool written = true;
    sql->begin();
    for (size_t first = 0; first < rows.size(); first += kRowsPerStatement) {
        const size_t count = std::min(kRowsPerStatement, rows.size() - first);
        csql::Binds binds;
        binds.reserve(qsizetype(count * 4));
        for (size_t i = first; i < first + count; ++i)
            binds << rows[i].plID << rows[i].piIx << rows[i].soID << rows[i].stIx;
        static const SuperString full(InsertText(kRowsPerStatement));
        if (sql->Exec(count == kRowsPerStatement ? full : SuperString(InsertText(count)), binds).IsOk()) continue;
        // A refused row takes its statement's other rows with it: those go
        // one by one, so that only the refused one is missing.
        for (size_t i = first; i < first + count; ++i)
            if (!sql->Exec(SuperString(InsertText(1)),
                           csql::Binds{rows[i].plID, rows[i].piIx, rows[i].soID, rows[i].stIx})
                     .IsOk())
                written = false;
    }
    sql->commit();
    return written;
}
