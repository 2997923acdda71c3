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
#include <unordered_map>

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
    uint64_t writes = 0;
    // A value the statement would compare otherwise than as text here: the
    // statement answers until the store changes.
    bool usable = true;
    std::vector<QString> columns;
    std::unordered_map<qlonglong, uint32_t> songIndex;
    // Rows come grouped by song: song s holds rows songFirstRow[s] up to
    // songFirstRow[s + 1].
    std::vector<uint32_t> songFirstRow;
    std::vector<uint32_t> rowSong;
    std::vector<uint16_t> rowColumn;
    // Row r's text is text[rowStart[r], rowStart[r + 1] - 1), a NUL after
    // it.
    std::vector<uint32_t> rowStart;
    std::string text;
    // Rows holding a sequence of a list: gramRows[gramFirst[g], gramFirst[g + 1]),
    // ascending.
    std::vector<uint32_t> gramFirst;
    std::vector<uint32_t> gramRows;

    size_t Rows() const { return rowColumn.size(); }
    const char* RowText(uint32_t row) const { return text.data() + rowStart[row]; }
    size_t RowLength(uint32_t row) const { return rowStart[row + 1] - rowStart[row] - 1; }
    uint32_t GramCount(uint32_t gram) const { return gramFirst[gram + 1] - gramFirst[gram]; }
};

struct SVSearchCache::Order {
    std::shared_ptr<const Texts> texts;
    qlonglong plID = 0;
    QString orderBy;
    // Two items of one PLI ID, which the statement's DISTINCT would fold,
    // or a value not read as a number: the statement answers.
    bool usable = true;
    std::vector<uint64_t> items;
    // The positions in items of song s: positions[songFirst[s], songFirst[s + 1]).
    std::vector<uint32_t> songFirst;
    std::vector<uint32_t> positions;
};

namespace {

// Reads the search rows in.
std::shared_ptr<SVSearchCache::Texts> ReadTexts(csql::Database& db, uint64_t writes) {
    auto texts = std::make_shared<SVSearchCache::Texts>();
    texts->writes = writes;
    auto unusable = [&] {
        auto none = std::make_shared<SVSearchCache::Texts>();
        none->writes = writes;
        none->usable = false;
        return none;
    };
    bool ok = true;
    qlonglong lastSong = 0;
    int lastColumn = -1;
    const bool ran = db.ExecEach(
        "SELECT l.soID, l.column, x.text FROM lookup l JOIN searchx x ON x.rowid = l.searchid ORDER BY l.soID",
        csql::Binds(), [&](const std::vector<QVariant>& row) {
            // A NULL joins nothing, is in no column list and holds no word.
            if (row[0].isNull() || row[1].isNull() || row[2].isNull()) return true;
            if (row[0].typeId() != QMetaType::LongLong || row[2].typeId() != QMetaType::QString) {
                ok = false;
                return false;
            }
            // A blob equals no column name.
            if (row[1].typeId() != QMetaType::QString) return true;
            const qlonglong song = row[0].toLongLong();
            if (texts->songFirstRow.empty() || song != lastSong) {
                if (!texts->songIndex.emplace(song, uint32_t(texts->songFirstRow.size())).second) {
                    ok = false;
                    return false;
                }
                texts->songFirstRow.push_back(uint32_t(texts->Rows()));
                lastSong = song;
            }
            const QString column = row[1].toString();
            if (lastColumn < 0 || texts->columns[size_t(lastColumn)] != column) {
                auto found = std::find(texts->columns.begin(), texts->columns.end(), column);
                if (found == texts->columns.end()) {
                    if (texts->columns.size() >= std::numeric_limits<uint16_t>::max()) {
                        ok = false;
                        return false;
                    }
                    found = texts->columns.insert(texts->columns.end(), column);
                }
                lastColumn = int(found - texts->columns.begin());
            }
            QString value = row[2].toString();
            if (const qsizetype end = value.indexOf(QChar(0)); end >= 0) value.truncate(end);
            if (!ReadsAsItIs(value)) {
                ok = false;
                return false;
            }
            QByteArray bytes = value.toUtf8();
            Fold(bytes);
            if (texts->text.size() + size_t(bytes.size()) + 1 >= kNone) {
                ok = false;
                return false;
            }
            texts->rowStart.push_back(uint32_t(texts->text.size()));
            texts->rowSong.push_back(uint32_t(texts->songFirstRow.size() - 1));
            texts->rowColumn.push_back(uint16_t(lastColumn));
            texts->text.append(bytes.constData(), size_t(bytes.size()));
            texts->text.push_back('\0');
            return true;
        });
    if (!ran || !ok) return unusable();
    texts->rowStart.push_back(uint32_t(texts->text.size()));
    texts->songFirstRow.push_back(uint32_t(texts->Rows()));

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

std::shared_ptr<SVSearchCache::Order> ReadOrder(csql::Database& db, const std::shared_ptr<const SVSearchCache::Texts>& texts,
                                                const SVSearchCache::Query& query) {
    auto order = std::make_shared<SVSearchCache::Order>();
    order->texts = texts;
    order->plID = query.plID;
    order->orderBy = query.orderBy;
    std::vector<uint32_t> itemSong;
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
            const auto song = texts->songIndex.find(row[1].toLongLong());
            itemSong.push_back(song == texts->songIndex.end() ? kNone : song->second);
            return true;
        });
    if (!ran || !ok || order->items.size() >= kNone) {
        order->items.clear();
        order->usable = false;
        return order;
    }
    std::vector<uint64_t> sorted = order->items;
    std::sort(sorted.begin(), sorted.end());
    order->usable = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();

    const size_t songs = texts->songFirstRow.size() - 1;
    order->songFirst.assign(songs + 1, 0);
    for (uint32_t song : itemSong)
        if (song != kNone) ++order->songFirst[song + 1];
    for (size_t s = 0; s < songs; ++s) order->songFirst[s + 1] += order->songFirst[s];
    order->positions.resize(order->songFirst[songs]);
    std::vector<uint32_t> next(order->songFirst.begin(), order->songFirst.end() - 1);
    for (uint32_t position = 0; position < uint32_t(itemSong.size()); ++position)
        if (itemSong[position] != kNone) order->positions[next[itemSong[position]]++] = position;
    return order;
}

// The rows in all of the lists (each ascending).
std::vector<uint32_t> Intersect(const std::vector<const uint32_t*>& firsts, const std::vector<const uint32_t*>& ends) {
    std::vector<uint32_t> rows(firsts[0], ends[0]);
    for (size_t list = 1; list < firsts.size() && !rows.empty(); ++list) {
        const uint32_t* at = firsts[list];
        size_t kept = 0;
        for (uint32_t row : rows) {
            at = std::lower_bound(at, ends[list], row);
            if (at == ends[list]) break;
            if (*at == row) rows[kept++] = row;
        }
        rows.resize(kept);
    }
    return rows;
}

} // namespace

std::shared_ptr<SVSearchCache> SVSearchCache::For(csql::Database& db) {
    const std::shared_ptr<csql::FileShare> share = db.GetFileShare();
    if (!share) return nullptr;
    std::lock_guard lock(share->i_mutex);
    if (!share->i_attached) share->i_attached = std::make_shared<SVSearchCache>();
    return std::static_pointer_cast<SVSearchCache>(share->i_attached);
}

std::shared_ptr<const SVSearchCache::Order> SVSearchCache::FindOrder(const Texts* texts, const Query& query) const {
    for (const std::shared_ptr<const Order>& order : i_orders)
        if (order->texts.get() == texts && order->plID == query.plID && order->orderBy == query.orderBy) return order;
    return nullptr;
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

    std::shared_ptr<const Texts> texts;
    std::shared_ptr<const Order> order;
    {
        std::lock_guard lock(i_mutex);
        if (i_texts && i_texts->writes == writes) {
            texts = i_texts;
            order = FindOrder(texts.get(), query);
        } else if (i_pendingWrites != writes) {
            // The store is changing: read it in once it holds still.
            i_pendingWrites = writes;
            return false;
        }
    }
    if (!texts || !order) {
        std::unique_lock reading(i_readMutex, std::try_to_lock);
        if (!reading.owns_lock()) return false;
        {
            // Another thread may have read it in meanwhile.
            std::lock_guard lock(i_mutex);
            if (i_texts && i_texts->writes == writes) {
                texts = i_texts;
                order = FindOrder(texts.get(), query);
            }
        }
        const bool newTexts = !texts;
        if (newTexts) {
            texts = ReadTexts(db, writes);
            ++i_reads;
        }
        if (texts->usable && !order) order = ReadOrder(db, texts, query);
        // What was read must be what the count stands for.
        if (share->i_writes.load() != writes || share->i_transactions.load() != 0) return false;
        std::lock_guard lock(i_mutex);
        if (newTexts) {
            i_texts = texts;
            i_orders.clear();
        }
        if (order) {
            if (i_orders.size() >= kMostOrders) i_orders.erase(i_orders.begin());
            i_orders.push_back(order);
        }
    }
    if (!texts->usable || !order->usable) return false;

    std::vector<char> inColumns(texts->columns.size(), 0);
    for (const QString& column : query.columns)
        for (size_t i = 0; i < texts->columns.size(); ++i)
            if (texts->columns[i] == column) inColumns[i] = 1;
    auto rowCounts = [&](uint32_t row, const QByteArray& word) {
        return inColumns[texts->rowColumn[row]] && Holds(texts->RowText(row), texts->RowLength(row), word);
    };

    // The word whose rarest sequence is rarest leads; others are tested on
    // the songs it finds.
    size_t lead = words.size();
    uint32_t leadCount = kNone;
    for (size_t w = 0; w < words.size(); ++w)
        for (qsizetype i = 0; i + 3 <= words[w].size(); ++i)
            if (const uint32_t count = texts->GramCount(Gram(words[w].constData() + i)); count < leadCount) {
                leadCount = count;
                lead = w;
            }

    std::vector<uint32_t> songs;
    auto addSong = [&](uint32_t row) {
        const uint32_t song = texts->rowSong[row];
        if (songs.empty() || songs.back() != song) songs.push_back(song);
    };
    if (lead < words.size()) {
        const QByteArray& word = words[lead];
        std::vector<uint32_t> grams;
        for (qsizetype i = 0; i + 3 <= word.size(); ++i) grams.push_back(Gram(word.constData() + i));
        std::sort(grams.begin(), grams.end(),
                  [&](uint32_t a, uint32_t b) { return texts->GramCount(a) < texts->GramCount(b); });
        grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
        std::vector<const uint32_t*> firsts, ends;
        for (size_t g = 0; g < grams.size() && g < 3; ++g) {
            firsts.push_back(texts->gramRows.data() + texts->gramFirst[grams[g]]);
            ends.push_back(texts->gramRows.data() + texts->gramFirst[grams[g] + 1]);
        }
        for (uint32_t row : Intersect(firsts, ends))
            if (rowCounts(row, word)) addSong(row);
    } else {
        // Only words under three bytes: the longest, through every text.
        lead = 0;
        for (size_t w = 1; w < words.size(); ++w)
            if (words[w].size() > words[lead].size()) lead = w;
        const QByteArray& word = words[lead];
        const uint32_t rows = uint32_t(texts->Rows());
        if (word.isEmpty()) {
            for (uint32_t row = 0; row < rows; ++row)
                if (inColumns[texts->rowColumn[row]]) addSong(row);
        } else {
            const char* base = texts->text.data();
            size_t at = 0;
            uint32_t row = 0;
            while (const void* hit = memmem(base + at, texts->text.size() - at, word.constData(), size_t(word.size()))) {
                const size_t offset = size_t(static_cast<const char*>(hit) - base);
                while (texts->rowStart[row + 1] <= offset) ++row;
                if (inColumns[texts->rowColumn[row]]) addSong(row);
                at = texts->rowStart[row + 1];
            }
        }
    }
    for (size_t w = 0; w < words.size() && !songs.empty(); ++w) {
        if (w == lead || words[w].isEmpty()) continue;
        size_t kept = 0;
        for (uint32_t song : songs) {
            bool holds = false;
            for (uint32_t row = texts->songFirstRow[song]; row < texts->songFirstRow[song + 1] && !holds; ++row)
                holds = rowCounts(row, words[w]);
            if (holds) songs[kept++] = song;
        }
        songs.resize(kept);
    }

    // The found songs' items in the list's order.
    if (songs.size() * 16 < order->items.size()) {
        std::vector<uint32_t> positions;
        for (uint32_t song : songs)
            positions.insert(positions.end(), order->positions.begin() + order->songFirst[song],
                             order->positions.begin() + order->songFirst[song + 1]);
        std::sort(positions.begin(), positions.end());
        items.reserve(positions.size());
        for (uint32_t position : positions) items.push_back(order->items[position]);
    } else {
        std::vector<char> found(order->items.size(), 0);
        for (uint32_t song : songs)
            for (uint32_t i = order->songFirst[song]; i < order->songFirst[song + 1]; ++i)
                found[order->positions[i]] = 1;
        for (size_t position = 0; position < found.size(); ++position)
            if (found[position]) items.push_back(order->items[position]);
    }
    ++i_answered;
    return true;
}
