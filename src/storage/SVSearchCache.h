#pragma once
// What a word search of a list reads from the song store, kept in memory so
// that typing into the search box does not wait for the file: every search
// row's text, its letters A-Z folded as LIKE folds them, found through the
// three-byte sequences it holds; and per list and order asked, the list's
// items in that order, as the store sorts them.
//
// It answers exactly what the store's search statement answers, in the same
// order, or not at all: then the statement runs. One cache serves every
// connection to a file (it lives in the file's share). It holds the file's
// write count it was read at and is read anew once the count moved and the
// file stayed still from one search to the next; while any connection holds
// a transaction open it does not answer.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace csql {
class Database;
}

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

    // Searches answered, and times the texts were read in.
    long Answered() const { return i_answered.load(); }
    long Reads() const { return i_reads.load(); }

    struct Texts;
    struct Order;

private:
    std::shared_ptr<const Order> FindOrder(const Texts* texts, const Query& query) const;

    // Guards the members below; held only to look up and publish.
    std::mutex i_mutex;
    std::shared_ptr<const Texts> i_texts;
    std::vector<std::shared_ptr<const Order>> i_orders;
    // The write count the last search saw stale: read in only when the next
    // one sees it unmoved.
    uint64_t i_pendingWrites = ~uint64_t(0);
    // One thread reads the store in; others meanwhile ask the statement.
    std::mutex i_readMutex;
    std::atomic<long> i_answered{0};
    std::atomic<long> i_reads{0};
};
