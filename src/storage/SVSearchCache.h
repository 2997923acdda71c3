#pragma once
// What a word search of a list reads from the song store, kept in memory so
// that typing into the search box does not wait for the file: every search
// row's text, its letters A-Z folded as LIKE folds them, found through the
// three-byte sequences it holds; and per list and order asked, the list's
// items in that order, as the store sorts them.
//
// It answers exactly what the store's search statement answers, in the same
// order, or not at all: then the statement runs. One cache serves every
// connection to a file (it lives in the file's share). It follows the rows
// each write changed, which the connections tell the share: a changed
// song's search rows are read again, and a list item whose row or song
// changed is taken out and put back where the store's order puts it. A
// change it cannot follow (the schema, too many rows at once) makes it read
// everything anew, once the file stayed still from one search to the next.
// While any connection holds a transaction open it does not answer.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace csql {
class Database;
struct FileChange;
} // namespace csql

class SVSearchCache {
public:
    struct Query {
        // The list, as the statement binds it.
        qlonglong plID = 0;
        // The words as bound (without NUL characters); each must stand in
        // one of the song's rows of the columns.
        std::vector<QString> words;
        // The search rows' column names to look in.
        std::vector<QString> columns;
        // The statement's " ORDER BY …" over the list's rows p and the song
        // rows s.
        QString orderBy;
    };

    // The cache of the handle's file, made on first use; null for a handle
    // without a file.
    static std::shared_ptr<SVSearchCache> For(csql::Database& db);

    // The PLI IDs the search finds, in order; false when the cache cannot
    // answer now (the store changes, a transaction is open, another thread
    // is reading the store in, a value the cache cannot judge) and the
    // statement must. Reads the store through db, on the calling thread.
    bool Find(csql::Database& db, const Query& query, std::vector<uint64_t>& items);

    // Off: every change makes the cache read everything anew, as a cache
    // that follows no rows would (for measuring what following saves).
    static void FollowRows(bool follow) { s_followRows = follow; }

    // Searches answered, times the texts were read in, and times changed
    // rows were followed.
    long Answered() const { return i_answered.load(); }
    long Reads() const { return i_reads.load(); }
    long Follows() const { return i_follows.load(); }

    struct Texts;
    struct Order;

private:
    Order* FindOrder(const Query& query) const;
    // Under the exclusive lock: brings the texts to the file's state at
    // `writes`; false when the statement must answer this time.
    bool Update(csql::Database& db, uint64_t writes);
    bool Follow(csql::Database& db, const std::vector<csql::FileChange>& changes);
    // The songs with every word in one of their rows of the columns, and
    // their items in the list's order.
    std::vector<uint32_t> FoundSongs(const std::vector<QByteArray>& words, const Query& query) const;
    void ItemsOf(const Order& order, const std::vector<uint32_t>& songs, std::vector<uint64_t>& items) const;

    // Readers share it while matching; changes take it alone.
    mutable std::shared_mutex i_state;
    std::shared_ptr<Texts> i_texts;
    std::vector<std::unique_ptr<Order>> i_orders;
    // The write count the texts stand for, and the number of the first
    // change told that they do not hold yet.
    uint64_t i_writes = ~uint64_t(0);
    uint64_t i_seen = 0;
    // The write count the last search saw stale: read in only when the next
    // one sees it unmoved.
    uint64_t i_pendingWrites = ~uint64_t(0);
    std::atomic<long> i_answered{0};
    std::atomic<long> i_reads{0};
    std::atomic<long> i_follows{0};
    static inline std::atomic<bool> s_followRows{true};
};
