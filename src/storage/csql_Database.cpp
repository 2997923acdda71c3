#include "storage/csql_Database.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlRecord>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>

#include <atomic>
#include <map>
#include <memory>
#include <string>

// Debian's SQLite has the hook before each row change; its header declares
// it only when asked.
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "storage/csql_ResultRecord.h"
#include "storage/csql_StatementPool.h"
#include "threads/Alerts.h"
#include "threads/CMutex.h"
#include "threads/CThreads.h"

namespace csql {

namespace {

// Shared cache between the process's connections, and a locked database is
// waited for (the largest positive 32-bit number of milliseconds) rather
// than reported.
const char* const kConnectOptions = "QSQLITE_ENABLE_SHARED_CACHE=1;QSQLITE_BUSY_TIMEOUT=2147483647";

// Pages are read through a map of the file rather than copied in by a read
// call each: a search or a sort touches pages all over a large store, far
// more than the page cache holds.
const char* const kMapStatement = "PRAGMA mmap_size = 1073741824";

// The shares of the files open in the process, by canonical path; a share
// ends with the last connection to its file.
std::mutex s_sharesMutex;
std::map<QString, std::weak_ptr<FileShare>> s_shares;

std::shared_ptr<FileShare> ShareFor(const QString& path) {
    // A database in memory is one connection's own.
    if (path.isEmpty() || path == QStringLiteral(":memory:") || path.startsWith(QStringLiteral("file:")))
        return std::make_shared<FileShare>();
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    const QString key = canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    std::lock_guard lock(s_sharesMutex);
    for (auto it = s_shares.begin(); it != s_shares.end();)
        it = it->second.expired() ? s_shares.erase(it) : std::next(it);
    std::shared_ptr<FileShare> share = s_shares[key].lock();
    if (!share) {
        share = std::make_shared<FileShare>();
        s_shares[key] = share;
    }
    return share;
}

// What a statement does to the file, by its first word: a query only
// reads (a WITH that names no writing keyword is one).
enum class StatementKind { Query, Begin, End, Write };

StatementKind KindOf(const QString& sql) {
    qsizetype start = 0;
    while (start < sql.size() && sql[start].isSpace()) ++start;
    qsizetype end = start;
    while (end < sql.size() && sql[end].isLetter()) ++end;
    const QString word = sql.mid(start, end - start).toUpper();
    if (word == QStringLiteral("SELECT")) return StatementKind::Query;
    if (word == QStringLiteral("WITH")) {
        for (const char* writing : {"INSERT", "UPDATE", "DELETE", "REPLACE"})
            if (sql.contains(QLatin1String(writing), Qt::CaseInsensitive)) return StatementKind::Write;
        return StatementKind::Query;
    }
    if (word == QStringLiteral("BEGIN")) return StatementKind::Begin;
    if (word == QStringLiteral("COMMIT") || word == QStringLiteral("END")) return StatementKind::End;
    if (word == QStringLiteral("ROLLBACK") && !sql.contains(QLatin1String(" TO "), Qt::CaseInsensitive))
        return StatementKind::End;
    return StatementKind::Write;
}

// A walk over rows that a failing step ended: said in the log, with the
// statement.
void ReportWalkError(const SuperString& sql, const QSqlError& error) {
    Log(SuperString("The rows of a statement ended in an error:"));
    Log(sql);
    Log(SuperString(error.text()));
}

} // namespace

struct Database::Connection {
    SuperString i_path;
    QSqlDatabase i_db;
    QString i_name;
    bool i_registeredB = false;
    CMutexT<int> i_status{kDB_New};
    CMutex i_lock;
    int i_refs = 1; // plain: a connection stays on its thread
    // ExecKept's prepared queries by their text; a few shapes recur.
    std::map<QString, QSqlQuery> i_kept;
    // Exec's prepared statements between runs; shared with the results
    // that hold one, which may outlive the connection.
    std::shared_ptr<StatementPool> i_pool = std::make_shared<StatementPool>();
    std::shared_ptr<FileShare> i_share;
    bool i_inTransactionB = false;
    // Rows the statements of an open transaction changed, and those of
    // transactions that ended, yet to be told (after their statement ran,
    // when a reader sees what they wrote).
    std::vector<FileChange> i_changing;
    std::vector<FileChange> i_changed;

    // Counts a statement that ran (or failed: it may have written before)
    // into the file's share.
    void Note(const QString& sql, bool ran) {
        if (!i_share) return;
        const StatementKind kind = KindOf(sql);
        if (kind == StatementKind::Query) return;
        if (kind == StatementKind::Begin && ran && !i_inTransactionB) {
            i_inTransactionB = true;
            ++i_share->i_transactions;
        }
        if (i_share->i_following.load()) {
            if (kind == StatementKind::Write && !ChangesRows(sql)) i_changed.push_back(FileChange{});
            if (!i_changed.empty()) i_share->Tell(i_changed);
        }
        // Counted before the transaction ends: a reader that sees no
        // transaction open also sees every count it made.
        ++i_share->i_writes;
        if (kind == StatementKind::End && ran) LeaveTransaction();
    }
    // The rows a statement of this kind changes are told one by one;
    // anything else (a table made or dropped, a collation) is not.
    static bool ChangesRows(const QString& sql) {
        qsizetype start = 0;
        while (start < sql.size() && sql[start].isSpace()) ++start;
        qsizetype end = start;
        while (end < sql.size() && sql[end].isLetter()) ++end;
        const QString word = sql.mid(start, end - start).toUpper();
        if (word == QStringLiteral("PRAGMA")) return !sql.contains(QLatin1String("case_sensitive_like"), Qt::CaseInsensitive);
        for (const char* rows : {"INSERT", "UPDATE", "DELETE", "REPLACE", "WITH", "SAVEPOINT", "RELEASE", "ROLLBACK"})
            if (word == QLatin1String(rows)) return true;
        return false;
    }
    void Follow(sqlite3* handle);
    // Too many rows in one transaction: tell that everything changed.
    static constexpr size_t kMostChanging = 100000;
    void Changing(const FileChange& change) {
        if (i_changing.size() < kMostChanging)
            i_changing.push_back(change);
        else if (i_changing.size() == kMostChanging)
            i_changing.push_back(FileChange{});
    }
    void Ended() {
        i_changed.insert(i_changed.end(), i_changing.begin(), i_changing.end());
        i_changing.clear();
    }
    void LeaveTransaction() {
        if (!i_inTransactionB) return;
        i_inTransactionB = false;
        --i_share->i_transactions;
    }
};

namespace {

constexpr size_t kMostKept = 32;
// Connections open on workers too.
std::atomic<Database::ModelFactory> s_modelFactory{nullptr};
// Changes kept for a reader that does not come to read them.
constexpr size_t kMostJournal = 50000;

int64_t ValueOf(sqlite3* handle, bool old, int column) {
    sqlite3_value* value = nullptr;
    const int got = old ? sqlite3_preupdate_old(handle, column, &value) : sqlite3_preupdate_new(handle, column, &value);
    return got == SQLITE_OK && value ? sqlite3_value_int64(value) : 0;
}

void BeforeRowChange(void* context, sqlite3* handle, int op, const char* db, const char* table, sqlite3_int64 oldKey,
                     sqlite3_int64 newKey) {
    auto* connection = static_cast<Database::Connection*>(context);
    if (!connection->i_share || !connection->i_share->i_following.load() || qstrcmp(db, "main") != 0) return;
    const bool hadRow = op != SQLITE_INSERT, hasRow = op != SQLITE_DELETE;
    auto both = [&](auto tell) {
        if (hadRow) tell(true, oldKey);
        if (hasRow) tell(false, newKey);
    };
    if (qstrcmp(table, "song") == 0)
        both([&](bool, int64_t key) {
            // b: the row stayed (its values changed), so the lists that
            // hold it still do.
            connection->Changing({FileChange::Song, key, op == SQLITE_UPDATE && oldKey == newKey ? 1 : 0});
        });
    else if (qstrcmp(table, "lookup") == 0)
        both([&](bool old, int64_t key) { connection->Changing({FileChange::SearchSong, ValueOf(handle, old, 1), key}); });
    else if (qstrcmp(table, "searchx_content") == 0)
        both([&](bool, int64_t key) { connection->Changing({FileChange::SearchRow, key}); });
    else if (qstrcmp(table, "playlist") == 0)
        both([&](bool old, int64_t) {
            connection->Changing({FileChange::ListRow, ValueOf(handle, old, 0), ValueOf(handle, old, 1),
                                  ValueOf(handle, old, 2)});
        });
}

int OnCommit(void* context) {
    static_cast<Database::Connection*>(context)->Ended();
    return 0;
}

// A rolled back row reads as it was: it is read again all the same, since a
// reader may have seen it changed meanwhile.
void OnRollback(void* context) {
    static_cast<Database::Connection*>(context)->Ended();
}

} // namespace

void Database::Connection::Follow(sqlite3* handle) {
    sqlite3_preupdate_hook(handle, BeforeRowChange, this);
    sqlite3_commit_hook(handle, OnCommit, this);
    sqlite3_rollback_hook(handle, OnRollback, this);
}

uint64_t FileShare::FollowChanges() {
    std::lock_guard lock(i_journalMutex);
    i_following = true;
    return i_journalBase + i_journal.size();
}

void FileShare::Tell(std::vector<FileChange>& changes) {
    std::lock_guard lock(i_journalMutex);
    if (i_journal.size() + changes.size() > kMostJournal) {
        i_journalBase += i_journal.size() + changes.size();
        i_journalLost = i_journalBase;
        i_journal.clear();
    } else {
        i_journal.insert(i_journal.end(), changes.begin(), changes.end());
    }
    changes.clear();
}

bool FileShare::ChangesSince(uint64_t from, std::vector<FileChange>& out, uint64_t& end) {
    out.clear();
    std::lock_guard lock(i_journalMutex);
    end = i_journalBase + i_journal.size();
    if (from < i_journalLost || from < i_journalBase) return false;
    out.assign(i_journal.begin() + ptrdiff_t(from - i_journalBase), i_journal.end());
    return true;
}

void FileShare::Forget(uint64_t seen) {
    std::lock_guard lock(i_journalMutex);
    if (seen <= i_journalBase) return;
    const uint64_t drop = std::min<uint64_t>(seen - i_journalBase, i_journal.size());
    i_journal.erase(i_journal.begin(), i_journal.begin() + ptrdiff_t(drop));
    i_journalBase += drop;
}

Database::Database() : i_connP(new Connection) {
    i_connP->i_status.Set(kDB_Closed);
}

Database::Database(const SuperString& path) {
    Init(path, false);
}

Database::Database(Database* other) {
    const SuperString path = other ? other->GetPath() : SuperString();
    if (path.empty()) {
        i_connP = new Connection;
        i_connP->i_status.Set(kDB_Closed);
        return;
    }
    Init(path, false);
}

Database::~Database() {
    Dec();
}

void Database::Init(const SuperString& path, bool) {
    i_connP = new Connection;
    i_connP->i_status.Set(kDB_Closed);
    Open(path, false);
}

QString Database::ConnectionNameFor(const SuperString& path) {
    if (!IsPreemptiveThread()) {
        // The first connection is the main one, which the song table's
        // model finds by the default name; any other connection of a thread
        // the thread system did not make (the web server's) gets its own.
        const QString main = QString::fromLatin1(QSqlDatabase::defaultConnection);
        if (!QSqlDatabase::contains(main)) return main;
        static std::atomic<unsigned> s_other{0};
        return QStringLiteral("other_") + QString::number(++s_other);
    }
    QString name = CThreads::GetThreadName(false).q_str();
    name += QStringLiteral("_") + QString::number(CurThreadIndex());
    const QString base = QFileInfo(path.q_str()).completeBaseName();
    if (base != QStringLiteral("Songs")) name += QStringLiteral("_") + base;
    return name;
}

void Database::SetModelFactory(ModelFactory factory) {
    s_modelFactory.store(factory);
}

void Database::Open(const SuperString& path, bool) {
    const QString name = ConnectionNameFor(path);
    if (QSqlDatabase::contains(name)) AssertAlert("!QSqlDatabase::contains(connectionName)", __FILE__, __LINE__);
    i_connP->i_name = name;
    i_connP->i_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    i_connP->i_registeredB = true;
    i_connP->i_db.setConnectOptions(QString::fromLatin1(kConnectOptions));
    i_connP->i_db.setDatabaseName(path.q_str());
    if (!i_connP->i_db.open()) {
        i_connP->i_status.Set(kDB_OpenFailed);
        Log(SuperString("SQL open failed: ") + SuperString(i_connP->i_db.lastError().text()));
        MessageAlert("awwww fuck", "couldn't create SQLite db");
        return;
    }
    Log(SuperString("Database added as <") + SuperString(name) + SuperString(">"));
    i_connP->i_status.Set(kDB_Open);
    i_connP->i_pool->Reopen();
    i_connP->i_path = path;
    i_connP->i_share = ShareFor(path.q_str());
    if (QSqlDriver* driver = i_connP->i_db.driver()) {
        const QVariant handle = driver->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            if (sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData()))
                i_connP->Follow(connection);
    }
    // With the shared cache, one connection then reads what another wrote
    // but has not committed yet.
    Exec("PRAGMA read_uncommitted = 1");
    Exec(kMapStatement);
    const ModelFactory factory = s_modelFactory.load();
    i_sql_model = factory ? factory(i_connP->i_db) : nullptr;
    if (!i_sql_model) i_sql_model = new QSqlQueryModel();
}

Result Database::Exec(const SuperString& sql, bool, bool) {
    return Exec(sql, Binds());
}

Result Database::Exec(const SuperString& sql, const Binds& binds) {
    if (binds.isEmpty()) {
        auto* query = new QSqlQuery(i_connP->i_db);
        const bool ran = query->exec(sql.q_str());
        i_connP->Note(sql.q_str(), ran);
        Result result = Result::Ran(query, ran);
        if (result.IsOk()) return result;
        Log(sql);
        Log(result.GetMessage());
        return result;
    }
    const QString text = sql.q_str();
    const qsizetype count = binds.size();
    QSqlQuery* query = i_connP->i_pool->Take(text, count);
    bool ran = false;
    if (!query) {
        query = new QSqlQuery(i_connP->i_db);
        ran = query->prepare(text);
    } else {
        ran = true;
    }
    if (ran) {
        // By position: each run sets every value the statement has.
        for (qsizetype i = 0; i < count; ++i) query->bindValue(int(i), binds[i]);
        ran = query->exec();
    }
    i_connP->Note(text, ran);
    Result result = Result::Ran(query, ran);
    if (ran && result.IsOk()) {
        // Back to the pool when the result ends; one that failed is
        // prepared afresh next time.
        result.i_recP->i_pool = i_connP->i_pool;
        result.i_recP->i_text = text;
        result.i_recP->i_binds = count;
    }
    if (result.IsOk()) return result;
    Log(sql);
    Log(result.GetMessage());
    return result;
}

bool Database::ExecKept(const SuperString& sql, const Binds& binds, const std::function<bool(qlonglong)>& each) {
    return ExecEachKept(sql, binds, [&](const std::vector<QVariant>& row) { return each(row[0].toLongLong()); });
}

bool Database::ExecEachKept(const SuperString& sql, const Binds& binds,
                            const std::function<bool(const std::vector<QVariant>&)>& each) {
    const QString text = sql.q_str();
    auto kept = i_connP->i_kept.find(text);
    if (kept == i_connP->i_kept.end()) {
        if (i_connP->i_kept.size() >= kMostKept) i_connP->i_kept.clear();
        QSqlQuery query(i_connP->i_db);
        // Rows are read once, in order: none is copied aside.
        query.setForwardOnly(true);
        if (!query.prepare(text)) {
            Log(sql);
            Log(SuperString(query.lastError().text()));
            return false;
        }
        kept = i_connP->i_kept.emplace(text, std::move(query)).first;
    }
    QSqlQuery& query = kept->second;
    for (qsizetype i = 0; i < binds.size(); ++i) query.bindValue(int(i), binds[i]);
    const bool ran = query.exec();
    i_connP->Note(text, ran);
    if (!ran) {
        Log(sql);
        Log(SuperString(query.lastError().text()));
        i_connP->i_kept.erase(kept);
        return false;
    }
    bool stopped = false;
    std::vector<QVariant> values;
    while (query.next()) {
        if (values.empty()) values.resize(size_t(std::max(1, query.record().count())));
        for (size_t i = 0; i < values.size(); ++i) values[i] = query.value(int(i));
        if (!each(values)) {
            stopped = true;
            break;
        }
    }
    // A step that fails (a damaged page) ends the rows as their end does:
    // only the error tells the two apart.
    const bool failed = !stopped && query.lastError().type() != QSqlError::NoError;
    if (failed) ReportWalkError(sql, query.lastError());
    // A statement left stepping would hold the file's read lock.
    query.finish();
    if (failed) i_connP->i_kept.erase(kept);
    return !failed;
}

bool Database::ExecEach(const SuperString& sql, const Binds& binds,
                        const std::function<bool(const std::vector<QVariant>&)>& each) {
    QSqlQuery query(i_connP->i_db);
    query.setForwardOnly(true);
    bool ran = query.prepare(sql.q_str());
    if (ran) {
        for (const QVariant& value : binds) query.addBindValue(value);
        ran = query.exec();
    }
    i_connP->Note(sql.q_str(), ran);
    if (!ran) {
        Log(sql);
        Log(SuperString(query.lastError().text()));
        return false;
    }
    std::vector<QVariant> values(size_t(query.record().count()));
    bool stopped = false;
    while (query.next()) {
        for (size_t i = 0; i < values.size(); ++i) values[i] = query.value(int(i));
        if (!each(values)) {
            stopped = true;
            break;
        }
    }
    const bool failed = !stopped && query.lastError().type() != QSqlError::NoError;
    if (failed) ReportWalkError(sql, query.lastError());
    query.finish();
    return !failed;
}

bool Database::QuickCheck(SuperString* problem) {
    std::vector<std::string> found;
    const bool ran = ExecEach("PRAGMA quick_check", Binds(), [&](const std::vector<QVariant>& row) {
        if (!row.empty()) found.push_back(row[0].toString().toStdString());
        return found.size() < 10;
    });
    const bool sound = ran && found.size() == 1 && found[0] == "ok";
    if (!sound && problem) {
        if (!ran)
            *problem = SuperString("the check could not read the file");
        else if (found.empty())
            *problem = SuperString("the check answered nothing");
        else
            *problem = FromUTF8(found.front());
    }
    return sound;
}

bool Database::HasTable(const SuperString& name) {
    // The name is bound, never put into the statement.
    Result result = Exec("SELECT * FROM sqlite_master WHERE type = 'table' AND name = ?", Binds{name.q_str()});
    return result.CountRows() == 1;
}

void Database::setQuery(const QString& sql, const Binds& binds) {
    if (!i_sql_model) {
        AssertAlert("i_sql_model", __FILE__, __LINE__);
        return;
    }
    QSqlQuery query(i_connP->i_db);
    if (query.prepare(sql)) {
        for (const QVariant& value : binds) query.addBindValue(value);
        i_connP->Note(sql, query.exec());
    }
    i_sql_model->setQuery(std::move(query));
    const QSqlError error = i_sql_model->lastError();
    if (error.type() != QSqlError::NoError) {
        Logf("SQL SetQuery() error: %s\n", error.text().toUtf8().constData());
        Logf("SQL statement: %s\n", sql.toUtf8().constData());
    }
}

void Database::Close() {
    ScMutex lock(&i_connP->i_status);
    if (i_connP->i_status.Get() != kDB_Open) {
        AssertAlert("status_okayB", __FILE__, __LINE__);
        return;
    }
    i_connP->i_kept.clear();
    i_connP->i_pool->Close();
    // Closing ends (rolls back) an open transaction.
    if (i_connP->i_share && i_connP->i_inTransactionB) {
        // Rolled back with no hook told: what a reader saw meanwhile is
        // unknown.
        std::vector<FileChange> everything{FileChange{}};
        i_connP->i_share->Tell(everything);
        ++i_connP->i_share->i_writes;
        i_connP->LeaveTransaction();
    }
    i_connP->i_db.close();
    i_connP->i_status.Set(kDB_Closed);
}

void Database::Dec() {
    if (!i_connP || --i_connP->i_refs > 0) return;
    const QString name = i_connP->i_name;
    const bool registered = i_connP->i_registeredB;
    delete i_sql_model;
    i_sql_model = nullptr;
    // Only an open connection closes: tearing down one that never opened is
    // no misuse.
    if (i_connP->i_status.Get() == kDB_Open) Close();
    i_connP->i_pool->Close();
    delete i_connP;
    i_connP = nullptr;
    if (registered) {
        QSqlDatabase::removeDatabase(name);
        Log(SuperString("Database removed <") + SuperString(name) + SuperString(">"));
    }
}

int Database::GetStatus() {
    return i_connP ? i_connP->i_status.Get() : kDB_Closed;
}

SuperString Database::GetPath() const {
    return i_connP ? i_connP->i_path : SuperString();
}

std::shared_ptr<FileShare> Database::GetFileShare() const {
    return i_connP ? i_connP->i_share : nullptr;
}

QString Database::GetConnectionName() const {
    return i_connP ? i_connP->i_name : QString();
}

void Database::Lock() {
    i_connP->i_lock.enter();
}

void Database::Unlock() {
    i_connP->i_lock.exit();
}

bool Database::TryLock() {
    return i_connP->i_lock.try_lock();
}

bool Database::IsLocked() {
    if (!TryLock()) return true;
    Unlock();
    return false;
}

} // namespace csql
