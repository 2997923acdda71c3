// The questions the playlists ask of the store: which items of a list match
// the words of a search, in which order a list's items fall under a sort,
// and the per-item totals of a summary.
//
// A search is one statement on the calling thread's connection, each word
// bound with its LIKE wildcards escaped; the statement stays prepared for the
// next search of its shape. With the trigram index over the search rows
// (searchx), the longest word of three or more characters is looked up there
// and each other word tests only the found songs' own rows; the LIKE on the
// row's text decides, so the index changes how fast a search answers, never
// what it answers. Without it, or with only shorter words, the words narrow
// one by one through table expressions v1 … vN, each scanning the rows.
// A number, or an "=" text, compares whole values of the song's columns.
// With the trigram index, the file's search cache answers word searches
// when it can, exactly as the statement would.

#include <stdexcept>

#include "files/DurationReport.h"
#include "foundation/AssertAlert.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "library/FilterData.h"
#include "playlists/CPlayList.h"
#include "songs/CDataTraits.h"
#include "storage/SVDatabase.h"
#include "storage/SVSearchCache.h"
#include "storage/SVTextOrder.h"
#include "threads/CMainThreadProc.h"
#include "threads/CTaskMgr.h"

namespace {

constexpr UInt32 kKey_plID = 0x706C4944; // 'plID'
constexpr UInt32 kKey_piIx = 0x70694978; // 'piIx'
constexpr UInt32 kKey_stIx = 0x73744978; // 'stIx'

// IDs reach statements as signed 32-bit numbers, as they always have.
qlonglong SqlID(unsigned long id) {
    return qlonglong(int(id));
}

// A text as it is bound: SQLite's texts end at a NUL.
QString BoundText(QString text) {
    text.remove(QChar(0));
    return text;
}

// "%word%" with the word's own "%", "_" and "\" standing for themselves
// under ESCAPE '\'.
QString LikePattern(const QString& word) {
    QString text = word;
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('%'), QLatin1String("\\%"));
    text.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return BoundText(QLatin1Char('%') + text + QLatin1Char('%'));
}

// The word as one phrase of the trigram index: every occurrence of it as a
// substring, whatever its case.
QString PhraseText(const QString& word) {
    QString text = word;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return BoundText(QLatin1Char('"') + text + QLatin1Char('"'));
}

// The column keys as an SQL list of string literals.
QString Literal(const QString& text) {
    QString quoted = text;
    quoted.remove(QChar(0));
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The trigram index finds a word only from three characters on.
bool Indexable(const QString& word) {
    return word.toUcs4().size() >= 3;
}

// A key whose values are texts (a key no trait knows is not).
bool IsTextKey(UInt32 key) {
    if (key == kKey_piIx || key == kKey_stIx || !CData::FindTraits(key)) return false;
    CDataTraits* traits = CData::GetTraits(key);
    return traits && traits->GetType() == CData::ValType_STRING;
}

// A list of decimal IDs joined by ",", as Search makes them.
bool IsIDList(const std::string& text) {
    for (char c : text)
        if (c != ',' && (c < '0' || c > '9')) return false;
    return true;
}

// Hands a search's found items to the main thread, where they become the
// list's search filter.
class CMainThread_SetSearchFilter : public CMainThreadProc {
public:
    CMainThread_SetSearchFilter(unsigned long plID, const FilterData& job, const std::vector<uint64_t>& ids,
                                const SuperString& idsText)
        : CMainThreadProc("CMainThread_SetSearchFilter", false), i_plID(plID), i_ids(ids), i_jobP(new FilterData(job)),
          i_idsText(idsText) {}
    ~CMainThread_SetSearchFilter() override { delete i_jobP; }

    void operator()() override {
        if (SVDatabase* db = SVDatabase::Get())
            db->qt_set_SearchFilter(i_plID, *i_jobP, i_ids, i_idsText.std_str(), false);
    }

private:
    unsigned long i_plID;
    std::vector<uint64_t> i_ids;
    FilterData* i_jobP;
    SuperString i_idsText;
};

} // namespace

// ---------------------------------------------------------------------------
// Order

SuperString GetOrderQueryStr(const CM_SortSpec& specIn, bool allFromSong) {
    CM_SortSpec spec = specIn;
    spec.SetKeyIndex(0);
    std::vector<UInt32> keys = spec.GetKeys();
    if (keys.empty()) throw std::out_of_range("GetOrderQueryStr: no sort key");
    if (keys.front() != kKey_piIx) keys.push_back(kKey_piIx);
    const char* direction = spec.IsAscending() ? "ASC" : "DESC";

    std::string text = " ORDER BY ";
    for (size_t i = 0; i < keys.size(); ++i) {
        const UInt32 key = keys[i];
        if (key == kKey_plID) AssertAlert("key != CM_Key_PLAYLIST_ID", __FILE__, __LINE__);
        if (i) text += ", ";
        text += (key == kKey_stIx || key == kKey_piIx) && !allFromSong ? "p." : "s.";
        // Backquoted: some keys end in spaces ('Bio ', 'bpm ').
        std::string name = OSTypeToString(key).std_str();
        std::string quoted;
        for (char c : name) {
            if (c == '\0') continue;
            if (c == '`') quoted += '`';
            quoted += c;
        }
        text += "`" + quoted + "` ";
        if (IsTextKey(key)) {
            text += "COLLATE ";
            text += SVTextOrder::kName;
            text += ' ';
        }
        text += direction;
    }
    return SuperString(text.c_str());
}

// ---------------------------------------------------------------------------
// Searching

bool SVDatabase::HasSearchIndex() {
    if (i_searchIndexL < 0) i_searchIndexL = HasTable("searchx") ? 1 : 0;
    return i_searchIndexL == 1;
}

int SVDatabase::Search(FilterData& job, std::vector<uint64_t>& ids, std::vector<SummaryBlock>* blocks) {
    if (blocks) blocks->clear();
    const bool values = job.IsNumberSearch() || (job.i_tokens.size() == 1 && job.i_tokens.front().i_exactB);
    if (job.i_playlistP && !values && !job.i_taskRecP) AssertAlert("filterData.i_taskRecP", __FILE__, __LINE__);
    std::string list;
    bool aborted = false;
    const int status = FindItems(job, ids, list, aborted);
    if (status == -50 || aborted || (values && status != 0)) return status;
    // No list text means the whole list to GetSummaryBlock: nothing found
    // has no totals.
    if (blocks && !ids.empty()) GetSummaryBlock(job.i_playlistP, *blocks, list);
    (new CMainThread_SetSearchFilter(job.i_playlistP->GetID(), job, ids, SuperString(list.c_str())))
        ->call(kCMT_Async);
    return status;
}

int SVDatabase::Find(FilterData& job, std::vector<uint64_t>& ids) {
    std::string list;
    bool aborted = false;
    return FindItems(job, ids, list, aborted);
}

int SVDatabase::FindItems(FilterData& job, std::vector<uint64_t>& ids, std::string& list, bool& aborted) {
    ids.clear();
    list.clear();
    aborted = false;
    if (!job.i_playlistP) return -50;
    const bool exact = job.i_tokens.size() == 1 && job.i_tokens.front().i_exactB;
    if (job.IsNumberSearch() || exact) return FindValues(job, ids, list, aborted);

    const bool log = LogQueries();
    const unsigned long plID = job.i_playlistP->GetID();
    QString columns = QStringLiteral("(");
    for (size_t i = 0; i < job.i_columns.size(); ++i) {
        if (i) columns += QLatin1Char(',');
        columns += Literal(OSTypeToString(job.i_columns[i]).q_str());
    }
    columns += QLatin1Char(')');

    std::vector<std::string> words;
    for (const FilterToken& token : job.i_tokens) words.push_back(token.i_utf8);
    if (words.empty()) words.emplace_back();
    const bool indexed = HasSearchIndex();
    std::vector<QString> texts;
    // Without their NULs from the start: the cache, the choice of the word the
    // index looks up and the statement then all read the same words.
    for (const std::string& text : words)
        texts.push_back(BoundText(QString::fromUtf8(text.data(), qsizetype(text.size()))));
    const SuperString order = GetOrderQueryStr(ColumnsOnly(job.i_sortSpec), false);

    // Each found item in turn; false once the search was stopped.
    auto take = [&](uint64_t id) {
        ids.push_back(id);
        list += std::to_string(id);
        list += ',';
        if (job.i_taskRecP && job.i_taskRecP->GetStatus() != 0) {
            aborted = true;
            return false;
        }
        return true;
    };

    bool ran = false;
    if (indexed && i_searchCacheB)
        if (const std::shared_ptr<SVSearchCache> cache = SVSearchCache::For(*this)) {
            SVSearchCache::Query query;
            query.plID = SqlID(plID);
            query.words = texts;
            for (UInt32 key : job.i_columns) query.columns.push_back(BoundText(OSTypeToString(key).q_str()));
            query.orderBy = order.q_str();
            std::vector<uint64_t> found;
            if (cache->Find(*this, query, found)) {
                ran = true;
                for (uint64_t id : found)
                    if (!take(id)) break;
            }
        }
    if (!ran) ran = SearchStatement(texts, columns, order, plID, indexed, log, take);
    if (!list.empty()) list.pop_back();
    if (aborted) return 0;
    return ran ? 0 : -1;
}

bool SVDatabase::SearchStatement(const std::vector<QString>& texts, const QString& columns, const SuperString& order,
                                 unsigned long plID, bool indexed, bool log,
                                 const std::function<bool(uint64_t)>& take) {
    // The word read from the index: the longest holds the most trigrams, so
    // the index hands over the fewest rows.
    size_t driver = texts.size();
    for (size_t i = 0; indexed && i < texts.size(); ++i)
        if (Indexable(texts[i]) &&
            (driver == texts.size() || texts[i].toUcs4().size() > texts[driver].toUcs4().size()))
            driver = i;

    QString sql = QStringLiteral("WITH ");
    csql::Binds binds;
    size_t last = 1;
    if (driver < texts.size()) {
        // The index's rows hold the search rows' texts (its triggers copy
        // them), so the LIKE reads them there. A song found through the
        // driving word must hold each other word in one of its own rows in
        // the columns: only those few rows are tested, none scanned.
        sql += QStringLiteral("v1 AS (SELECT DISTINCT l.soID FROM searchx x JOIN lookup l ON l.searchid = x.rowid "
                              "WHERE x.text MATCH ? AND l.column IN ") +
               columns + QStringLiteral(" AND x.text LIKE ? ESCAPE '\\'");
        binds << PhraseText(texts[driver]) << LikePattern(texts[driver]);
        for (size_t i = 0; i < texts.size(); ++i) {
            if (i == driver) continue;
            sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM lookup lw JOIN searchx xw ON xw.rowid = lw.searchid "
                                  "WHERE lw.soID = l.soID AND lw.column IN ") +
                   columns + QStringLiteral(" AND xw.text LIKE ? ESCAPE '\\')");
            binds << LikePattern(texts[i]);
        }
        sql += QLatin1Char(')');
    } else {
        // Each word's songs in a table expression of its own (v1 … vN),
        // each narrowing the one before.
        for (size_t n = 1; n <= texts.size(); ++n) {
            if (n > 1) sql += QStringLiteral(", ");
            sql += QStringLiteral("v%1 AS (SELECT DISTINCT l.searchid, l.soID FROM lookup l JOIN search sr ON "
                                  "l.soid = sr.soid AND l.column = sr.column WHERE l.column IN ")
                       .arg(n) +
                   columns + QStringLiteral(" AND sr.text LIKE ? ESCAPE '\\'");
            binds << LikePattern(texts[n - 1]);
            if (n > 1) sql += QStringLiteral(" AND l.soID IN (SELECT soID FROM v%1)").arg(n - 1);
            sql += QLatin1Char(')');
        }
        last = texts.size();
    }
    // Found songs first, then their items: left to itself the planner walks
    // every item of the list and looks each up in the words' songs.
    sql += QStringLiteral(" SELECT DISTINCT p.piIx FROM v%1 v CROSS JOIN playlist p ON v.soID = p.soID CROSS JOIN "
                          "song s ON p.soID = s.soID WHERE p.plID = ?")
               .arg(last);
    binds << SqlID(plID);
    const SuperString statement = SuperString(sql) + order;
    IfLog(log, "searchSort", statement);
    ScReportDuration timer("\texec query", true);
    return ExecKept(statement, binds, [&](qlonglong row) { return take(uint64_t(row)); });
}

int SVDatabase::FindValues(FilterData& job, std::vector<uint64_t>& ids, std::string& list, bool& aborted) {
    std::vector<QString> columns;
    for (UInt32 key : job.i_columns)
        if (key == kKey_piIx)
            columns.push_back(QStringLiteral("p.`piIx`"));
        else if (const SuperString name = ColumnName(key); !name.empty())
            columns.push_back(QStringLiteral("s.") + name.q_str());
    const unsigned long plID = job.i_playlistP->GetID();
    if (columns.empty()) return 0;

    QString sql = QStringLiteral("SELECT p.piIx FROM playlist p JOIN song s ON s.soID = p.soID WHERE p.plID = ? AND (");
    csql::Binds binds{SqlID(plID)};
    const std::string text = job.IsNumberSearch() ? std::string() : job.i_tokens.front().i_utf8;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i) sql += QStringLiteral(" OR ");
        if (job.IsNumberSearch()) {
            sql += columns[i] + QStringLiteral(" = ?");
            binds << qlonglong(job.i_number);
        } else {
            sql += columns[i] + QStringLiteral(" = ? COLLATE NOCASE");
            binds << QString::fromUtf8(text.data(), qsizetype(text.size()));
        }
    }
    sql += QLatin1Char(')');
    const SuperString statement = SuperString(sql) + GetOrderQueryStr(ColumnsOnly(job.i_sortSpec), false);
    IfLog(LogQueries(), "searchSort", statement);
    csql::Result found = Exec(statement, binds);
    if (!found.IsOk()) return -1;
    while (found.Next()) {
        const uint64_t id = uint64_t(found.GetRow().GetInt(0));
        ids.push_back(id);
        list += (list.empty() ? "" : ",") + std::to_string(id);
        if (job.i_taskRecP && job.i_taskRecP->GetStatus() != 0) {
            aborted = true;
            return 0;
        }
    }
    return 0;
}

void SVDatabase::SetSearchResult(unsigned long plID, FilterData* job, const std::vector<uint64_t>& ids) {
    if (!job) return;
    (new CMainThread_SetSearchFilter(plID, *job, ids, SuperString()))->call(kCMT_Async);
}

CM_SortSpec SVDatabase::ColumnsOnly(const CM_SortSpec& spec) const {
    std::vector<UInt32> keys;
    for (UInt32 key : spec.GetKeys())
        if (key == kKey_piIx || key == kKey_stIx || !ColumnName(key).empty()) keys.push_back(key);
    if (keys.empty()) keys.push_back(kKey_piIx);
    CM_SortSpec columns;
    columns.SetKeys(keys, spec.IsAscending());
    return columns;
}

// ---------------------------------------------------------------------------
// Summaries and sorting

void SVDatabase::GetSummaryBlock(CPlayList* playlist, std::vector<SummaryBlock>& blocks, const std::string& list) {
    if (!playlist) return;
    if (!IsIDList(list)) {
        AssertAlert("IsIDList(list)", __FILE__, __LINE__);
        return;
    }
    SuperString sql("SELECT s.`Tsrt`, s.`Tend`, s.`drtn`, s.`SIZE` FROM playlist p JOIN song s ON p.soID = s.soID "
                    "WHERE p.plID = ?");
    if (!list.empty()) sql.append(SuperString((" AND p.piIx IN (" + list + ")").c_str()));
    IfLog(LogQueries(), "searchSort", sql);
    blocks.reserve(blocks.size() + playlist->size());
    csql::Result rows = Exec(sql, csql::Binds{SqlID(playlist->GetID())});
    while (rows.Next()) {
        const csql::Row row = rows.GetRow();
        blocks.push_back(SummaryBlock{SInt32(row.GetInt(0)), SInt32(row.GetInt(1)), SInt32(row.GetInt(2)),
                                      SInt32(row.GetInt(3))});
    }
}

bool SVDatabase::GetSummaryTotals(unsigned long plID, SummaryTotals& totals) {
    totals = SummaryTotals();
    // Each value as a block holds it: its low 32 bits (NULL is 0). A block's
    // length is (Tend / 4, else drtn) - Tsrt / 4 in 32-bit unsigned
    // arithmetic; its size counts when, read as signed, it is above 0.
    static const char* const kSql =
        "SELECT COUNT(*), "
        "IFNULL(SUM(((CASE WHEN (IFNULL(s.`Tend`, 0) & 4294967295) >> 2 != 0 "
        "THEN (IFNULL(s.`Tend`, 0) & 4294967295) >> 2 ELSE IFNULL(s.`drtn`, 0) & 4294967295 END) "
        "- ((IFNULL(s.`Tsrt`, 0) & 4294967295) >> 2)) & 4294967295), 0), "
        "IFNULL(SUM(CASE WHEN (IFNULL(s.`SIZE`, 0) & 4294967295) BETWEEN 1 AND 2147483647 "
        "THEN IFNULL(s.`SIZE`, 0) & 4294967295 ELSE 0 END), 0) "
        "FROM playlist p JOIN song s ON p.soID = s.soID WHERE p.plID = ?";
    const SuperString sql(kSql);
    IfLog(LogQueries(), "searchSort", sql);
    csql::Result rows = Exec(sql, csql::Binds{SqlID(plID)});
    const csql::Row row = rows.GetRow();
    if (!row.IsOk()) return false;
    totals.count = static_cast<unsigned long>(row.GetInt64(0));
    totals.duration = UInt32(uint64_t(row.GetInt64(1)));
    totals.size = UInt64(row.GetInt64(2));
    return true;
}

int SVDatabase::Sort(unsigned long plID, const CM_SortSpec& spec, std::vector<uint64_t>& ids) {
    ids.clear();
    // Every row of the list, also one whose song row is missing: a sorted
    // list must hold every item.
    const SuperString sql =
        SuperString("SELECT p.piIx FROM playlist p LEFT JOIN song s ON p.soID = s.soID WHERE p.plID = ?") +
        GetOrderQueryStr(ColumnsOnly(spec), false);
    IfLog(LogQueries(), "searchSort", sql);
    const bool ran = ExecKept(sql, csql::Binds{SqlID(plID)}, [&](qlonglong row) {
        ids.push_back(uint64_t(row));
        return true;
    });
    return ran ? 0 : -1;
}
