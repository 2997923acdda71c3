// The search cache: search-row texts with posting lists of their three-byte
// sequences, and list orders.
//
// The statement's LIKE '%word%' folds only A-Z and compares every other
// character as it is, so a folded word found among the folded bytes of a
// text (UTF-8, which no character's bytes can match across) is exactly a
// match. A text ends at its first NUL for LIKE; so it does here.

#include "storage/SVSearchCache.h"

#include <QVariant>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "storage/csql_Database.h"

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Posting lists per hashed three-byte sequence: sequences that share a list
// only add candidates, which the text itself then rules out.
constexpr int kGramBits = 18;
constexpr uint32_t kGrams = 1u << kGramBits;
// Lists kept at a time (list and order); another one asked drops the
// oldest.
constexpr size_t kMostOrders = 4;
// More changes at once than this are read in whole rather than followed.
constexpr size_t kMostFollowed = 5000;
// Items of a list left for a search to place, at most: past it the oldest
// are placed.
constexpr size_t kMostUnplaced = 256;
// Ranks of a list's items at first: room for many items put between two.
constexpr uint64_t kRankStep = uint64_t(1) << 24;
// LIKE refuses longer patterns; the statement then fails, which the cache
// leaves to it.
constexpr qsizetype kMostPatternBytes = 50000;

uint32_t Gram(const char* bytes) {
    const uint32_t value = (uint32_t(uint8_t(bytes[0])) << 16) | (uint32_t(uint8_t(bytes[1])) << 8) |
                           uint32_t(uint8_t(bytes[2]));
    return (value * 2654435761u) >> (32 - kGramBits);
}

void Fold(QByteArray& bytes) {
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

// Whether LIKE reads the text as the characters it holds: SQLite reads
// U+FFFE, U+FFFF and a broken surrogate as U+FFFD, and a U+FFFD read in may
// stand for bytes that were not UTF-8. Anything else is left to the statement.
bool ReadsAsItIs(const QString& text) {
    if (!text.isValidUtf16()) return false;
    for (QChar c : text)
        if (c.unicode() >= 0xFFFD) return false;
    return true;
}

bool Holds(const char* text, size_t length, const QByteArray& word) {
    if (word.isEmpty()) return true;
    return memmem(text, length, word.constData(), size_t(word.size())) != nullptr;
}

} // namespace

struct SVSearchCache::Texts {
    // A value the statement would compare otherwise than as text here: the
    // statement answers until the store changes.
    bool usable = true;
    std::vector<QString> columns;
    std::unordered_map<qlonglong, uint32_t> songIndex;
    std::vector<qlonglong> songIDs;
    // The songs as read in: song s (below baseSongs) holds rows
    // songFirstRow[s] up to songFirstRow[s + 1], unless changedRows holds
    // its rows since.
    uint32_t baseSongs = 0;
    std::vector<uint32_t> songFirstRow{0};
    std::unordered_map<uint32_t, std::vector<uint32_t>> changedRows;
    // kNone for a row read again since.
    std::vector<uint32_t> rowSong;
    std::vector<uint16_t> rowColumn;
    // Row r's text is text[rowStart[r], rowStart[r + 1] - 1), a NUL after
    // it.
    std::vector<uint32_t> rowStart{0};
    std::string text;
    // Rows holding a sequence of a list: the rows read in,
    // gramRows[gramFirst[g], gramFirst[g + 1]), then those added since in
    // addedRows[g]; each ascending.
    uint32_t baseRows = 0;
    std::vector<uint32_t> gramFirst;
    std::vector<uint32_t> gramRows;
    std::unordered_map<uint32_t, std::vector<uint32_t>> addedRows;

    size_t Rows() const { return rowColumn.size(); }
    const char* RowText(uint32_t row) const { return text.data() + rowStart[row]; }
    size_t RowLength(uint32_t row) const { return rowStart[row + 1] - rowStart[row] - 1; }
    uint32_t GramCount(uint32_t gram) const {
        const auto added = addedRows.find(gram);
        return gramFirst[gram + 1] - gramFirst[gram] + (added == addedRows.end() ? 0 : uint32_t(added->second.size()));
    }
    // Calls each(row) for the song's rows until it answers false.
    template <class Each> void ForEachRow(uint32_t song, Each each) const {
        if (const auto changed = changedRows.find(song); changed != changedRows.end()) {
            for (uint32_t row : changed->second)
                if (!each(row)) return;
        } else if (song < baseSongs) {
            for (uint32_t row = songFirstRow[song]; row < songFirstRow[song + 1]; ++row)
                if (!each(row)) return;
        }
    }
    uint32_t SongOf(qlonglong soID) {
        const auto [found, added] = songIndex.emplace(soID, uint32_t(songIDs.size()));
        if (added) songIDs.push_back(soID);
        return found->second;
    }
    // Appends a row; false when the texts grew past what they can hold.
    bool AddRow(uint32_t song, uint16_t column, const QByteArray& bytes) {
        if (text.size() + size_t(bytes.size()) + 1 >= kNone) return false;
        rowSong.push_back(song);
        rowColumn.push_back(column);
        text.append(bytes.constData(), size_t(bytes.size()));
        text.push_back('\0');
        rowStart.push_back(uint32_t(text.size()));
        return true;
    }
    // The column's number in last, added when new; false past the last
    // number there can be.
    bool ColumnOf(const QString& name, int& last) {
        if (last >= 0 && columns[size_t(last)] == name) return true;
        auto found = std::find(columns.begin(), columns.end(), name);
        if (found == columns.end()) {
            if (columns.size() >= std::numeric_limits<uint16_t>::max()) return false;
            found = columns.insert(columns.end(), name);
        }
        last = int(found - columns.begin());
        return true;
    }
};

struct SVSearchCache::Order {
    qlonglong plID = 0;
    QString orderBy;
    // Two items of one PLI ID, which the statement's DISTINCT would fold,
    // or a value not read as a number: the statement answers.
    bool usable = true;
    // The list's items in order, each with its song and a rank that grows
    // along the order.
    std::vector<uint64_t> items;
    std::vector<uint32_t> itemSong;
    std::vector<uint64_t> itemRank;
    // The items of song s as read in (below baseSongs):
    // songItems[songFirst[s], songFirst[s + 1]), unless changedItems holds
    // them since; each an item and its rank.
    struct Item {
        uint64_t item;
        uint64_t rank;
    };
    uint32_t baseSongs = 0;
    std::vector<uint32_t> songFirst{0};
    std::vector<Item> songItems;
    std::unordered_map<uint32_t, std::vector<Item>> changedItems;
    // Items taken out since, whose place is found when a search finds them
    // (asking the store where an item goes takes a few statements): each
    // with its song and the rank it had, near which it may still belong.
    struct Unplaced {
        uint64_t item;
        uint32_t song;
        uint64_t rank;
    };
    std::vector<Unplaced> unplaced;

    template <class Each> void ForEachItem(uint32_t song, Each each) const {
        if (const auto changed = changedItems.find(song); changed != changedItems.end()) {
            for (const Item& item : changed->second) each(item);
        } else if (song < baseSongs) {
            for (uint32_t i = songFirst[song]; i < songFirst[song + 1]; ++i) each(songItems[i]);
        }
    }
    std::vector<Item>& ChangeItems(uint32_t song) {
        auto [changed, added] = changedItems.try_emplace(song);
        if (added && song < baseSongs)
            changed->second.assign(songItems.begin() + songFirst[song], songItems.begin() + songFirst[song + 1]);
        return changed->second;
    }
    // Ranks spread evenly again, and the songs' items read off the order.
    void Renumber(uint32_t songs) {
        Close();
        for (size_t i = 0; i < items.size(); ++i) itemRank[i] = (uint64_t(i) + 1) * kRankStep;
        changedItems.clear();
        baseSongs = songs;
        songFirst.assign(size_t(songs) + 1, 0);
        for (uint32_t song : itemSong)
            if (song != kNone) ++songFirst[song + 1];
        for (size_t s = 0; s < songs; ++s) songFirst[s + 1] += songFirst[s];
        songItems.resize(songFirst[songs]);
        std::vector<uint32_t> next(songFirst.begin(), songFirst.end() - 1);
        for (size_t i = 0; i < items.size(); ++i)
            if (itemSong[i] != kNone) songItems[next[itemSong[i]]++] = Item{items[i], itemRank[i]};
    }
    // Takes out the item that song holds at that rank: its place stays,
    // empty (no song), until the next item is put in.
    void Remove(uint64_t item, uint32_t song, uint64_t rank) {
        const size_t at = size_t(std::lower_bound(itemRank.begin(), itemRank.end(), rank) - itemRank.begin());
        std::vector<Item>& held = ChangeItems(song);
        held.erase(std::remove_if(held.begin(), held.end(), [&](const Item& h) { return h.item == item; }), held.end());
        if (at == items.size() || items[at] != item || itemSong[at] == kNone) return;
        itemSong[at] = kNone;
        ++empty;
    }
    size_t empty = 0;
    // Drops the empty places.
    void Close() {
        if (empty == 0) return;
        size_t kept = 0;
        for (size_t i = 0; i < items.size(); ++i)
            if (itemSong[i] != kNone) {
                items[kept] = items[i];
                itemSong[kept] = itemSong[i];
                itemRank[kept] = itemRank[i];
                ++kept;
            }
        items.resize(kept);
        itemSong.resize(kept);
        itemRank.resize(kept);
        empty = 0;
    }
    void Insert(size_t at, uint64_t item, uint32_t song, uint32_t songs) {
        const uint64_t before = at == 0 ? 0 : itemRank[at - 1];
        const uint64_t after = at == items.size() ? before + 2 * kRankStep : itemRank[at];
        items.insert(items.begin() + ptrdiff_t(at), item);
        itemSong.insert(itemSong.begin() + ptrdiff_t(at), song);
        itemRank.insert(itemRank.begin() + ptrdiff_t(at), before + (after - before) / 2);
        if (after - before < 2) {
            Renumber(songs);
        } else if (song != kNone) {
            ChangeItems(song).push_back(Item{item, itemRank[at]});
        }
    }
};

namespace {

// The search row's value, folded; false for a row the cache cannot judge.
// A row that joins nothing or names no column is left out (skip).
bool RowBytes(const QVariant& column, const QVariant& text, QByteArray& bytes, bool& skip) {
    skip = column.isNull() || text.isNull() || column.typeId() != QMetaType::QString;
    if (text.isNull()) return true;
    if (text.typeId() != QMetaType::QString) return false;
    if (skip) return true;
    QString value = text.toString();
    if (const qsizetype end = value.indexOf(QChar(0)); end >= 0) value.truncate(end);
    if (!ReadsAsItIs(value)) return false;
    bytes = value.toUtf8();
    Fold(bytes);
    return true;
}

// Reads the search rows in.
std::shared_ptr<SVSearchCache::Texts> ReadTexts(csql::Database& db) {
    auto texts = std::make_shared<SVSearchCache::Texts>();
    auto unusable = [&] {
        auto none = std::make_shared<SVSearchCache::Texts>();
        none->usable = false;
        return none;
    };
    bool ok = true;
    qlonglong lastSong = 0;
    int lastColumn = -1;
    texts->songFirstRow.clear();
    QByteArray bytes;
    const bool ran = db.ExecEach(
        "SELECT l.soID, l.column, x.text FROM lookup l JOIN searchx x ON x.rowid = l.searchid ORDER BY l.soID",
        csql::Binds(), [&](const std::vector<QVariant>& row) {
            // A NULL joins nothing, is in no column list and holds no word.
            if (row[0].isNull() || row[1].isNull() || row[2].isNull()) return true;
            if (row[0].typeId() != QMetaType::LongLong) {
                ok = false;
                return false;
            }
            bool skip = false;
            if (!RowBytes(row[1], row[2], bytes, skip)) {
                ok = false;
                return false;
            }
            if (skip) return true;
            const qlonglong song = row[0].toLongLong();
            if (texts->songFirstRow.empty() || song != lastSong) {
                if (texts->songIndex.count(song)) {
                    ok = false;
                    return false;
                }
                texts->SongOf(song);
                texts->songFirstRow.push_back(uint32_t(texts->Rows()));
                lastSong = song;
            }
            if (!texts->ColumnOf(row[1].toString(), lastColumn) ||
                !texts->AddRow(uint32_t(texts->songIDs.size() - 1), uint16_t(lastColumn), bytes)) {
                ok = false;
                return false;
            }
            return true;
        });
    if (!ran || !ok) return unusable();
    texts->songFirstRow.push_back(uint32_t(texts->Rows()));
    texts->baseSongs = uint32_t(texts->songIDs.size());
    texts->baseRows = uint32_t(texts->Rows());

    // Counted first, then filled: each row once per list, in row order.
    texts->gramFirst.assign(size_t(kGrams) + 1, 0);
    std::vector<uint32_t> lastRow(kGrams, kNone);
    const uint32_t rows = uint32_t(texts->Rows());
    for (int pass = 0; pass < 2; ++pass) {
        std::fill(lastRow.begin(), lastRow.end(), kNone);
        for (uint32_t row = 0; row < rows; ++row) {
            const char* text = texts->RowText(row);
            const size_t length = texts->RowLength(row);
            for (size_t i = 0; i + 3 <= length; ++i) {
                const uint32_t gram = Gram(text + i);
                if (lastRow[gram] == row) continue;
                lastRow[gram] = row;
                if (pass == 0)
                    ++texts->gramFirst[gram + 1];
                else
                    texts->gramRows[texts->gramFirst[gram]++] = row;
            }
        }
        if (pass == 0) {
            for (uint32_t gram = 0; gram < kGrams; ++gram) texts->gramFirst[gram + 1] += texts->gramFirst[gram];
            texts->gramRows.resize(texts->gramFirst[kGrams]);
        } else {
            // Filling moved each start to the next list's start.
            for (uint32_t gram = kGrams; gram > 0; --gram) texts->gramFirst[gram] = texts->gramFirst[gram - 1];
            texts->gramFirst[0] = 0;
        }
    }
    return texts;
}

// Reads one song's search rows again; false when one cannot be judged.
bool ReadSong(csql::Database& db, SVSearchCache::Texts& texts, qlonglong soID) {
    const uint32_t song = texts.SongOf(soID);
    texts.ForEachRow(song, [&](uint32_t row) {
        texts.rowSong[row] = kNone;
        return true;
    });
    std::vector<uint32_t>& rows = texts.changedRows[song];
    rows.clear();
    bool ok = true;
    int lastColumn = -1;
    QByteArray bytes;
    const bool ran = db.ExecEachKept(
        "SELECT l.column, x.text FROM lookup l JOIN searchx x ON x.rowid = l.searchid WHERE l.soID = ?",
        csql::Binds{soID}, [&](const std::vector<QVariant>& row) {
            bool skip = false;
            if (!RowBytes(row[0], row[1], bytes, skip)) {
                ok = false;
                return false;
            }
            if (skip) return true;
            const uint32_t added = uint32_t(texts.Rows());
            if (!texts.ColumnOf(row[0].toString(), lastColumn) || !texts.AddRow(song, uint16_t(lastColumn), bytes)) {
                ok = false;
                return false;
            }
            rows.push_back(added);
            const char* text = texts.RowText(added);
            const size_t length = texts.RowLength(added);
            for (size_t i = 0; i + 3 <= length; ++i) {
                std::vector<uint32_t>& list = texts.addedRows[Gram(text + i)];
                if (list.empty() || list.back() != added) list.push_back(added);
            }
            return true;
        });
    return ran && ok;
}

std::unique_ptr<SVSearchCache::Order> ReadOrder(csql::Database& db, SVSearchCache::Texts& texts,
                                                const SVSearchCache::Query& query) {
    auto order = std::make_unique<SVSearchCache::Order>();
    order->plID = query.plID;
    order->orderBy = query.orderBy;
    bool ok = true;
    const bool ran = db.ExecEach(
        SuperString(QStringLiteral("SELECT p.piIx, p.soID FROM playlist p JOIN song s ON p.soID = s.soID WHERE "
                                   "p.plID = ?") +
                    query.orderBy),
        csql::Binds{query.plID}, [&](const std::vector<QVariant>& row) {
            if (row[0].typeId() != QMetaType::LongLong || row[1].typeId() != QMetaType::LongLong) {
                ok = false;
                return false;
            }
            order->items.push_back(uint64_t(row[0].toLongLong()));
            // Every song of the list has its number: its rows may come later.
            order->itemSong.push_back(texts.SongOf(row[1].toLongLong()));
            return true;
        });
    if (!ran || !ok || order->items.size() >= kNone) {
        order->items.clear();
        order->itemSong.clear();
        order->usable = false;
        return order;
    }
    std::vector<uint64_t> sorted = order->items;
    std::sort(sorted.begin(), sorted.end());
    order->usable = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    order->itemRank.resize(order->items.size());
    order->Renumber(uint32_t(texts.songIDs.size()));
    return order;
}

// The rows in all of the lists (each ascending).
using RowList = std::pair<const uint32_t*, const uint32_t*>;
std::vector<uint32_t> Intersect(const std::vector<RowList>& lists) {
    std::vector<uint32_t> rows(lists[0].first, lists[0].second);
    for (size_t list = 1; list < lists.size() && !rows.empty(); ++list) {
        const uint32_t* at = lists[list].first;
        const uint32_t* end = lists[list].second;
        size_t kept = 0;
        for (uint32_t row : rows) {
            at = std::lower_bound(at, end, row);
            if (at == end) break;
            if (*at == row) rows[kept++] = row;
        }
        rows.resize(kept);
    }
    return rows;
}

// Items of the list compared with one in one statement.
constexpr size_t kPivots = 32;

// How many of the pivots (ascending places in the order, some perhaps
// repeated) the store orders before the item: the store sorts the item and
// the pivots' items. The list's rows are found first: walked from the song
// rows, an index of the ordering column would lead the planner through
// every song. Unset on a failed statement or rows not there.
std::optional<size_t> PivotsBefore(csql::Database& db, const SVSearchCache::Order& order, uint64_t item,
                                   const std::vector<size_t>& pivots) {
    QString sql = QStringLiteral("SELECT p.piIx FROM playlist p CROSS JOIN song s ON p.soID = s.soID WHERE p.plID = ? "
                                 "AND p.piIx IN (?");
    csql::Binds binds{order.plID, qlonglong(item)};
    for (size_t i = 0; i < kPivots; ++i) {
        sql += QStringLiteral(", ?");
        binds << qlonglong(order.items[pivots[std::min(i, pivots.size() - 1)]]);
    }
    sql += QLatin1Char(')') + order.orderBy;
    size_t rows = 0;
    std::optional<size_t> before;
    const bool ran = db.ExecKept(SuperString(sql), binds, [&](qlonglong row) {
        if (uint64_t(row) == item) before = rows;
        ++rows;
        return true;
    });
    size_t distinct = 0;
    for (size_t i = 0; i < pivots.size(); ++i)
        if (i == 0 || pivots[i] != pivots[i - 1]) ++distinct;
    if (!ran || rows != distinct + 1) return std::nullopt;
    return before;
}

// Puts the item back where the store's order puts it among the items in the
// order (which are in that order): where it was, when it still belongs
// there, else found among ever fewer items. False on a failed statement.
bool Place(csql::Database& db, SVSearchCache::Order& order, uint64_t item, uint32_t song, uint64_t oldRank,
           uint32_t songs) {
    order.Close();
    size_t low = 0, high = order.items.size();
    if (oldRank != 0 && high > 0) {
        const size_t at = size_t(std::lower_bound(order.itemRank.begin(), order.itemRank.end(), oldRank) -
                                 order.itemRank.begin());
        std::vector<size_t> neighbours;
        if (at > 0) neighbours.push_back(at - 1);
        if (at < order.items.size()) neighbours.push_back(at);
        const std::optional<size_t> before = PivotsBefore(db, order, item, neighbours);
        if (!before) return false;
        if (*before == (at > 0 ? 1u : 0u)) {
            order.Insert(at, item, song, songs);
            return true;
        }
    }
    std::vector<size_t> pivots;
    while (low < high) {
        // Pivots spread evenly over the items left; all of them when few.
        pivots.clear();
        const size_t count = high - low;
        for (size_t i = 0; i < kPivots && i < count; ++i)
            pivots.push_back(low + (count <= kPivots ? i : (count * (2 * i + 1)) / (2 * kPivots)));
        const std::optional<size_t> before = PivotsBefore(db, order, item, pivots);
        if (!before) return false;
        if (*before > 0) low = pivots[*before - 1] + 1;
        if (*before < pivots.size()) high = pivots[*before];
    }
    order.Insert(low, item, song, songs);
    return true;
}

// Places the items waiting whose songs are among those given (sorted), or
// all of them. False on a failed statement.
bool PlaceAll(csql::Database& db, SVSearchCache::Order& order, const std::vector<uint32_t>* songs, uint32_t songCount) {
    std::vector<SVSearchCache::Order::Unplaced> waiting;
    waiting.swap(order.unplaced);
    bool ok = true;
    for (const SVSearchCache::Order::Unplaced& item : waiting) {
        if (ok && (!songs || std::binary_search(songs->begin(), songs->end(), item.song)))
            ok = Place(db, order, item.item, item.song, item.rank, songCount);
        else
            order.unplaced.push_back(item);
    }
    return ok;
}

// Whether an item of a song found waits for its place.
bool Waiting(const SVSearchCache::Order& order, const std::vector<uint32_t>& songs, size_t songCount) {
    if (order.unplaced.empty() || songs.empty()) return false;
    if (songs.size() > 4096) {
        std::vector<char> found(songCount, 0);
        for (uint32_t song : songs) found[song] = 1;
        for (const SVSearchCache::Order::Unplaced& item : order.unplaced)
            if (found[item.song]) return true;
        return false;
    }
    std::vector<uint32_t> waiting;
    for (const SVSearchCache::Order::Unplaced& item : order.unplaced) waiting.push_back(item.song);
    std::sort(waiting.begin(), waiting.end());
    for (uint32_t song : songs)
        if (std::binary_search(waiting.begin(), waiting.end(), song)) return true;
    return false;
}

} // namespace

std::shared_ptr<SVSearchCache> SVSearchCache::For(csql::Database& db) {
    const std::shared_ptr<csql::FileShare> share = db.GetFileShare();
    if (!share) return nullptr;
    std::lock_guard lock(share->i_mutex);
    if (!share->i_attached) share->i_attached = std::make_shared<SVSearchCache>();
    return std::static_pointer_cast<SVSearchCache>(share->i_attached);
}

SVSearchCache::Order* SVSearchCache::FindOrder(const Query& query) const {
    for (const std::unique_ptr<Order>& order : i_orders)
        if (order->plID == query.plID && order->orderBy == query.orderBy) return order.get();
    return nullptr;
}

bool SVSearchCache::Follow(csql::Database& db, const std::vector<csql::FileChange>& changes) {
    Texts& texts = *i_texts;
    std::unordered_set<qlonglong> searchSongs, songs, songsStayed;
    std::unordered_set<int64_t> searchRows, lookupRows;
    // Per list, its items that came or went, with their songs.
    std::unordered_map<qlonglong, std::vector<std::pair<uint64_t, qlonglong>>> listItems;
    for (const csql::FileChange& change : changes) switch (change.kind) {
        case csql::FileChange::Song: (change.b ? songsStayed : songs).insert(change.a); break;
        case csql::FileChange::SearchSong:
            searchSongs.insert(change.a);
            lookupRows.insert(change.b);
            break;
        case csql::FileChange::SearchRow: searchRows.insert(change.a); break;
        case csql::FileChange::ListRow: listItems[change.a].emplace_back(uint64_t(change.b), change.c); break;
        case csql::FileChange::Unknown: return false;
        }
    // An index row's song, as its lookup row names it now (one whose lookup
    // row came or went is told by that).
    for (int64_t searchID : searchRows)
        if (!lookupRows.count(searchID) && !db.ExecEachKept("SELECT soID FROM lookup WHERE searchid = ?", csql::Binds{qlonglong(searchID)},
                         [&](const std::vector<QVariant>& row) {
                             if (row[0].typeId() == QMetaType::LongLong) searchSongs.insert(row[0].toLongLong());
                             return true;
                         }))
            return false;
    for (qlonglong soID : searchSongs)
        if (!ReadSong(db, texts, soID)) {
            texts.usable = false;
            return true;
        }

    for (size_t o = 0; o < i_orders.size();) {
        Order& order = *i_orders[o];
        // Each item that may have come, gone or moved, with the songs it
        // may have had.
        std::unordered_map<uint64_t, std::vector<uint32_t>> items;
        if (const auto listed = listItems.find(order.plID); listed != listItems.end())
            for (const auto& [item, soID] : listed->second) {
                const auto song = texts.songIndex.find(soID);
                items[item].push_back(song == texts.songIndex.end() ? kNone : song->second);
            }
        bool ok = order.usable;
        // A song whose row stayed is in the same items; they may move.
        std::vector<std::pair<uint64_t, uint32_t>> stayed;
        for (qlonglong soID : songsStayed) {
            if (songs.count(soID)) continue;
            const uint32_t song = texts.SongOf(soID);
            order.ForEachItem(song, [&](const Order::Item& held) {
                items[held.item].push_back(song);
                stayed.emplace_back(held.item, song);
            });
        }
        for (qlonglong soID : songs) {
            if (!ok) break;
            const uint32_t song = texts.SongOf(soID);
            order.ForEachItem(song, [&](const Order::Item& held) { items[held.item].push_back(song); });
            for (const Order::Unplaced& waiting : order.unplaced)
                if (waiting.song == song) items[waiting.item].push_back(song);
            ok = db.ExecKept("SELECT p.piIx FROM playlist p CROSS JOIN song s ON p.soID = s.soID WHERE p.plID = ? AND "
                             "p.soID = ?",
                             csql::Binds{order.plID, soID}, [&](qlonglong item) {
                                 items[uint64_t(item)].push_back(song);
                                 return true;
                             });
        }
        // All out first: those left stand in the store's order. An item
        // in the order is held by the song it was put in with, which a
        // change of its row or of that song names.
        std::vector<std::pair<uint64_t, uint64_t>> out; // item, its rank then
        for (const auto& entry : items) {
            if (!ok) break;
            const uint64_t item = entry.first;
            const std::vector<uint32_t>& candidates = entry.second;
            uint64_t rank = 0;
            uint32_t holder = kNone;
            for (uint32_t song : candidates)
                if (song != kNone)
                    order.ForEachItem(song, [&](const Order::Item& held) {
                        if (held.item == item) {
                            rank = held.rank;
                            holder = song;
                        }
                    });
            if (holder != kNone) order.Remove(item, holder, rank);
            for (size_t u = 0; u < order.unplaced.size(); ++u)
                if (order.unplaced[u].item == item) {
                    rank = order.unplaced[u].rank;
                    order.unplaced.erase(order.unplaced.begin() + ptrdiff_t(u));
                    break;
                }
            out.emplace_back(item, rank);
        }
        std::unordered_map<uint64_t, uint32_t> known;
        for (const auto& [item, song] : stayed) known.emplace(item, song);
        for (const auto& [item, rank] : out) {
            if (!ok) break;
            // An item of a song that stayed, not told of itself, is still there.
            if (const auto found = known.find(item); found != known.end() && items[item].size() == 1) {
                order.unplaced.push_back({item, found->second, rank});
                continue;
            }
            qlonglong soID = 0;
            int found = 0;
            ok = db.ExecKept("SELECT p.soID FROM playlist p CROSS JOIN song s ON p.soID = s.soID WHERE p.plID = ? AND "
                             "p.piIx = ?",
                             csql::Binds{order.plID, qlonglong(item)}, [&](qlonglong song) {
                                 soID = song;
                                 return ++found < 2;
                             });
            // Two rows of one item: the statement's DISTINCT folds them.
            if (ok && found > 1) ok = false;
            if (ok && found == 1) order.unplaced.push_back({item, texts.SongOf(soID), rank});
        }
        // Many waiting: placed now.
        while (ok && order.unplaced.size() > kMostUnplaced) {
            const Order::Unplaced oldest = order.unplaced.front();
            order.unplaced.erase(order.unplaced.begin());
            ok = Place(db, order, oldest.item, oldest.song, oldest.rank, uint32_t(texts.songIDs.size()));
        }
        if (ok) {
            ++o;
        } else {
            i_orders.erase(i_orders.begin() + ptrdiff_t(o));
        }
    }
    return true;
}

bool SVSearchCache::Update(csql::Database& db, uint64_t writes) {
    const std::shared_ptr<csql::FileShare> share = db.GetFileShare();
    if (i_texts && i_writes == writes) return true;
    // The rows told since, when there are few enough and the texts have not
    // grown twice their size since they were read.
    std::vector<csql::FileChange> changes;
    uint64_t end = 0;
    if (s_followRows && i_texts && i_texts->usable && share->ChangesSince(i_seen, changes, end) &&
        changes.size() <= kMostFollowed && i_texts->Rows() <= 2 * size_t(i_texts->baseRows) + 100000) {
        if (!Follow(db, changes)) {
            // Something it cannot follow: read in once the file holds still.
            i_pendingWrites = writes;
            i_texts.reset();
            i_orders.clear();
            return false;
        }
        // Read while another write went on: read those rows again next
        // time (reading them again changes nothing else).
        if (share->i_writes.load() != writes || share->i_transactions.load() != 0) return false;
        i_seen = end;
        i_writes = writes;
        share->Forget(end);
        ++i_follows;
        return true;
    }
    if (i_pendingWrites != writes) {
        // The store is changing: read it in once it holds still.
        i_pendingWrites = writes;
        return false;
    }
    const uint64_t seen = s_followRows ? share->FollowChanges() : 0;
    std::shared_ptr<Texts> texts = ReadTexts(db);
    ++i_reads;
    // What was read must be what the count stands for.
    if (share->i_writes.load() != writes || share->i_transactions.load() != 0) return false;
    i_texts = std::move(texts);
    i_orders.clear();
    i_writes = writes;
    i_seen = seen;
    if (s_followRows) share->Forget(seen);
    return true;
}

bool SVSearchCache::Find(csql::Database& db, const Query& query, std::vector<uint64_t>& items) {
    items.clear();
    const std::shared_ptr<csql::FileShare> share = db.GetFileShare();
    if (!share) return false;
    // The count first: a transaction ends after its last count.
    const uint64_t writes = share->i_writes.load();
    if (share->i_transactions.load() != 0) return false;

    std::vector<QByteArray> words;
    for (const QString& word : query.words) {
        if (!ReadsAsItIs(word)) return false;
        QByteArray bytes = word.toUtf8();
        qsizetype pattern = bytes.size() + 2;
        for (char c : bytes)
            if (c == '%' || c == '_' || c == '\\') ++pattern;
        if (pattern >= kMostPatternBytes || bytes.contains('\0')) return false;
        Fold(bytes);
        words.push_back(bytes);
    }
    // No word: any text in the columns.
    if (words.empty()) words.emplace_back();

    {
        // Another thread changing or reading the cache: the statement
        // answers meanwhile.
        std::shared_lock reading(i_state, std::try_to_lock);
        if (!reading.owns_lock()) return false;
        if (i_texts && i_writes == writes) {
            if (!i_texts->usable) return false;
            if (const Order* order = FindOrder(query)) {
                if (!order->usable) return false;
                const std::vector<uint32_t> songs = FoundSongs(words, query);
                if (!Waiting(*order, songs, i_texts->songIDs.size())) {
                    ItemsOf(*order, songs, items);
                    ++i_answered;
                    return true;
                }
            }
        }
    }
    std::unique_lock changing(i_state, std::try_to_lock);
    if (!changing.owns_lock()) return false;
    if (!Update(db, writes) || !i_texts->usable) return false;
    Order* order = FindOrder(query);
    if (!order) {
        if (i_orders.size() >= kMostOrders) i_orders.erase(i_orders.begin());
        i_orders.push_back(ReadOrder(db, *i_texts, query));
        order = i_orders.back().get();
        // What was read must be what the count stands for.
        if (share->i_writes.load() != writes || share->i_transactions.load() != 0) {
            i_orders.pop_back();
            return false;
        }
    }
    if (!order->usable) return false;
    std::vector<uint32_t> songs = FoundSongs(words, query);
    if (Waiting(*order, songs, i_texts->songIDs.size())) {
        std::vector<uint32_t> sorted = songs;
        std::sort(sorted.begin(), sorted.end());
        if (!PlaceAll(db, *order, &sorted, uint32_t(i_texts->songIDs.size()))) {
            i_orders.erase(std::find_if(i_orders.begin(), i_orders.end(),
                                        [&](const std::unique_ptr<Order>& held) { return held.get() == order; }));
            return false;
        }
    }
    ItemsOf(*order, songs, items);
    ++i_answered;
    return true;
}

std::vector<uint32_t> SVSearchCache::FoundSongs(const std::vector<QByteArray>& words, const Query& query) const {
    const Texts& texts = *i_texts;
    std::vector<char> inColumns(texts.columns.size(), 0);
    for (const QString& column : query.columns)
        for (size_t i = 0; i < texts.columns.size(); ++i)
            if (texts.columns[i] == column) inColumns[i] = 1;
    auto rowCounts = [&](uint32_t row, const QByteArray& word) {
        return texts.rowSong[row] != kNone && inColumns[texts.rowColumn[row]] &&
               Holds(texts.RowText(row), texts.RowLength(row), word);
    };

    // The word whose rarest sequence is rarest leads; others are tested on
    // the songs it finds.
    size_t lead = words.size();
    uint32_t leadCount = kNone;
    for (size_t w = 0; w < words.size(); ++w)
        for (qsizetype i = 0; i + 3 <= words[w].size(); ++i)
            if (const uint32_t count = texts.GramCount(Gram(words[w].constData() + i)); count < leadCount) {
                leadCount = count;
                lead = w;
            }

    // A song's live rows are all read in together, so they come together.
    std::vector<uint32_t> songs;
    auto addSong = [&](uint32_t row) {
        const uint32_t song = texts.rowSong[row];
        if (songs.empty() || songs.back() != song) songs.push_back(song);
    };
    if (lead < words.size()) {
        const QByteArray& word = words[lead];
        std::vector<uint32_t> grams;
        for (qsizetype i = 0; i + 3 <= word.size(); ++i) grams.push_back(Gram(word.constData() + i));
        std::sort(grams.begin(), grams.end(),
                  [&](uint32_t a, uint32_t b) { return texts.GramCount(a) < texts.GramCount(b); });
        grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
        std::vector<RowList> lists;
        std::vector<std::vector<uint32_t>> joined;
        joined.reserve(3);
        for (size_t g = 0; g < grams.size() && g < 3; ++g) {
            const uint32_t* first = texts.gramRows.data() + texts.gramFirst[grams[g]];
            const uint32_t* end = texts.gramRows.data() + texts.gramFirst[grams[g] + 1];
            const auto added = texts.addedRows.find(grams[g]);
            if (added == texts.addedRows.end() || added->second.empty()) {
                lists.emplace_back(first, end);
            } else {
                // Added rows come after every row read in.
                joined.emplace_back(first, end);
                joined.back().insert(joined.back().end(), added->second.begin(), added->second.end());
                lists.emplace_back(joined.back().data(), joined.back().data() + joined.back().size());
            }
        }
        for (uint32_t row : Intersect(lists))
            if (rowCounts(row, word)) addSong(row);
    } else {
        // Only words under three bytes: the longest, through every text.
        lead = 0;
        for (size_t w = 1; w < words.size(); ++w)
            if (words[w].size() > words[lead].size()) lead = w;
        const QByteArray& word = words[lead];
        const uint32_t rows = uint32_t(texts.Rows());
        if (word.isEmpty()) {
            for (uint32_t row = 0; row < rows; ++row)
                if (texts.rowSong[row] != kNone && inColumns[texts.rowColumn[row]]) addSong(row);
        } else {
            const char* base = texts.text.data();
            size_t at = 0;
            uint32_t row = 0;
            while (const void* hit = memmem(base + at, texts.text.size() - at, word.constData(), size_t(word.size()))) {
                const size_t offset = size_t(static_cast<const char*>(hit) - base);
                while (texts.rowStart[row + 1] <= offset) ++row;
                if (texts.rowSong[row] != kNone && inColumns[texts.rowColumn[row]]) addSong(row);
                at = texts.rowStart[row + 1];
            }
        }
    }
    for (size_t w = 0; w < words.size() && !songs.empty(); ++w) {
        if (w == lead || words[w].isEmpty()) continue;
        size_t kept = 0;
        for (uint32_t song : songs) {
            bool holds = false;
            texts.ForEachRow(song, [&](uint32_t row) {
                holds = rowCounts(row, words[w]);
                return !holds;
            });
            if (holds) songs[kept++] = song;
        }
        songs.resize(kept);
    }

    return songs;
}

void SVSearchCache::ItemsOf(const Order& order, const std::vector<uint32_t>& songs, std::vector<uint64_t>& items) const {
    const Texts& texts = *i_texts;
    // The found songs' items in the list's order.
    if (songs.size() * 16 < order.items.size()) {
        std::vector<Order::Item> found;
        for (uint32_t song : songs) order.ForEachItem(song, [&](const Order::Item& item) { found.push_back(item); });
        std::sort(found.begin(), found.end(), [](const Order::Item& a, const Order::Item& b) { return a.rank < b.rank; });
        found.erase(std::unique(found.begin(), found.end(),
                                [](const Order::Item& a, const Order::Item& b) { return a.rank == b.rank; }),
                    found.end());
        items.reserve(found.size());
        for (const Order::Item& item : found) items.push_back(item.item);
    } else {
        std::vector<char> found(texts.songIDs.size(), 0);
        for (uint32_t song : songs) found[song] = 1;
        for (size_t position = 0; position < order.items.size(); ++position)
            if (order.itemSong[position] != kNone && order.itemSong[position] < found.size() &&
                found[order.itemSong[position]])
                items.push_back(order.items[position]);
    }
}
