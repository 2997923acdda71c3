#pragma once
// The only way the program talks to SQLite: one named connection of Qt's
// "QSQLITE" driver to one database file, with its status, a lock for callers
// that share the object, and the query model the song table shows. Nothing
// here throws: failures become statuses, log lines or an alert.
//
// A connection, its results and their rows belong to the thread that opened
// it (Qt allows a connection only on its own thread), so its name comes from
// the thread: a worker's "<thread>_<index>", followed by "_<file base name>"
// for any file but "Songs"; Qt's default name elsewhere.

#include <QString>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/SuperString.h"
#include "storage/csql_Result.h"

class QSqlDatabase;
class QSqlQueryModel;

namespace csql {

// The values of a statement's "?" placeholders, in order. Every value a
// statement carries (texts, numbers, data, paths) travels this way.
using Binds = QVariantList;

// What the process's connections to one file share. Every statement that
// may change the file (anything but a query) counts one write after it ran,
// on whichever connection; a reader that keeps what it read in memory keeps
// the count with it and reads anew once the count moved. Transactions
// counts the connections inside BEGIN … COMMIT.
//
// Once a reader asks for it (FollowChanges), every connection also tells
// which rows its statements changed, after they ran: a reader can then read
// those rows again instead of everything. A row named needs reading again;
// naming one too many costs a read, never a wrong answer.
struct FileChange {
    enum Kind : uint8_t {
        Song,      // a: the song row's soID; b: 1 when only its values changed
        SearchSong, // a: the soID, b: the search ID of a lookup row that came or went
        SearchRow, // a: the rowid (search ID) of an index row
        ListRow,   // a: plID, b: piIx, c: soID of a list row that came or went
        Unknown,   // the schema or anything else changed: read everything
    };
    Kind kind = Unknown;
    int64_t a = 0, b = 0, c = 0;
};

struct FileShare {
    std::atomic<uint64_t> i_writes{0};
    std::atomic<int> i_transactions{0};
    // Guards i_attached: what such a reader keeps for the file.
    std::mutex i_mutex;
    std::shared_ptr<void> i_attached;

    // The changes told since the journal's base, in order; a change's
    // number is its place counted from the first ever told.
    std::atomic<bool> i_following{false};
    std::mutex i_journalMutex;
    std::vector<FileChange> i_journal;
    uint64_t i_journalBase = 0;
    // Changes before this number were dropped unread (the journal grew past
    // its bound): a reader behind it reads everything.
    uint64_t i_journalLost = 0;

    // Starts telling changes; the number of the next one.
    uint64_t FollowChanges();
    void Tell(std::vector<FileChange>& changes);
    // The changes from number `from` on into out, and the number after the
    // last; false when some of them were dropped.
    bool ChangesSince(uint64_t from, std::vector<FileChange>& out, uint64_t& end);
    // Changes before `seen` are needed no more.
    void Forget(uint64_t seen);
};

enum DatabaseStatus : int {
    kDB_New = 0,
    kDB_Open = 1,
    kDB_OpenFailed = 2,
    kDB_Closed = 3,
};

class Database {
public:
    // Opens the file.
    explicit Database(const SuperString& path);
    // A second, independent connection to the other's file, for the calling
    // thread; one of a connection that never opened stays closed.
    explicit Database(Database* other);
    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Init(const SuperString& path, bool);
    void Open(const SuperString& path, bool);
    // Runs one statement; the flags have no effect.
    Result Exec(const SuperString& sql, bool = false, bool = false);
    // Runs one statement with its placeholders bound.
    Result Exec(const SuperString& sql, const Binds& binds);
    // Runs a query kept prepared on the connection for the next run of the
    // same text (a search or a sort asked again and again), handing the
    // first column of each row to each; each answers false to stop there.
    // False when the statement failed, also when a step failed partway
    // (a damaged page): the rows then seen are not all there are.
    bool ExecKept(const SuperString& sql, const Binds& binds, const std::function<bool(qlonglong)>& each);
    // Runs a query once, reading its rows forward only, handing each row's
    // values to each; each answers false to stop there. False when the
    // statement failed or a step failed partway; either is logged.
    bool ExecEach(const SuperString& sql, const Binds& binds,
                  const std::function<bool(const std::vector<QVariant>&)>& each);
    // ExecEach over a query kept prepared, as ExecKept keeps them: for a
    // small query asked again and again.
    bool ExecEachKept(const SuperString& sql, const Binds& binds,
                      const std::function<bool(const std::vector<QVariant>&)>& each);
    // SQLite's quick check of the whole file: true when every page holds
    // together. problem, when given, gets the first complaint.
    bool QuickCheck(SuperString* problem = nullptr);
    // Whether a table of that name exists.
    bool HasTable(const SuperString& name);
    // Hands a query to the song table's model: its rows replace the model's.
    void setQuery(const QString& sql, const Binds& binds = Binds());
    // Closes an open connection; reports misuse on any other.
    void Close();
    // Drops the object's share of the connection; the last tears it down.
    void Dec();
    void ClearResults() {}

    int GetStatus();
    bool IsOk() { return GetStatus() == kDB_Open; }
    // The file's path once opened; empty otherwise.
    SuperString GetPath() const;
    QString GetConnectionName() const;
    // What the connections to this file share; null for a connection that
    // never opened.
    std::shared_ptr<FileShare> GetFileShare() const;
    QSqlQueryModel* GetModel() const { return i_sql_model; }

    // Makes the song table's model of each connection opened from then on,
    // on the opening thread, without a parent: the interface installs the
    // model its track table shows at start-up. Without one (or when it
    // answers null) a plain query model serves. Any thread.
    using ModelFactory = QSqlQueryModel* (*)(const QSqlDatabase& connection);
    static void SetModelFactory(ModelFactory factory);

    // The lock is the callers': no operation here takes it.
    void Lock();
    void Unlock();
    bool TryLock();
    bool IsLocked();

    // The name a connection to the file gets on the calling thread.
    static QString ConnectionNameFor(const SuperString& path);

    // One connection's state; named here for the hooks SQLite calls.
    struct Connection;

protected:
    // An object without a connection: every statement fails. For handles
    // that stand in for a store.
    Database();

private:
    Connection* i_connP = nullptr;
    QSqlQueryModel* i_sql_model = nullptr;
};

} // namespace csql
