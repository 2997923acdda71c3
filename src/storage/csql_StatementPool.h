#pragma once
// A connection's prepared statements that no result holds, by their text,
// for its next run of the same text: SQLite then parses and plans a statement
// once, not on every run (a load runs a few shapes hundreds of thousands of
// times). A result takes its statement out and hands it back when its last
// copy ends, so one still being read is never run again underneath it; a
// second run of the text meanwhile prepares one of its own. Lives on the
// connection's thread, as its results do.

#include <QHash>
#include <QSqlQuery>
#include <QString>

#include <vector>

namespace csql {

class StatementPool {
public:
    StatementPool() = default;
    StatementPool(const StatementPool&) = delete;
    StatementPool& operator=(const StatementPool&) = delete;
    ~StatementPool() { Close(); }

    // An idle statement prepared from the text for that many values, or null.
    QSqlQuery* Take(const QString& text, qsizetype binds) {
        auto found = i_idle.find(text);
        if (found == i_idle.end()) return nullptr;
        std::vector<Idle>& idle = found.value();
        for (size_t i = idle.size(); i-- > 0;) {
            if (idle[i].binds != binds) continue;
            QSqlQuery* query = idle[i].query;
            idle.erase(idle.begin() + std::ptrdiff_t(i));
            return query;
        }
        return nullptr;
    }

    // Takes a statement back once its result is done with it; rows is how
    // far its result was read. One whose rows filled much memory, one more
    // than a few of its text, and any after Close are ended instead.
    void GiveBack(QSqlQuery* query, const QString& text, qsizetype binds, int rows) {
        // Drops its place in the rows and any lock on the file it held.
        query->finish();
        if (i_closedB || rows > kMostRows) {
            delete query;
            return;
        }
        auto found = i_idle.find(text);
        if (found == i_idle.end()) {
            // Texts that are built with values in them would fill the pool.
            if (i_idle.size() >= kMostTexts) Clear();
            found = i_idle.insert(text, {});
        }
        if (found.value().size() >= kMostPerText) {
            delete query;
            return;
        }
        found.value().push_back({query, binds});
    }

    // Ends every idle statement; those handed back later are ended too.
    // Before the connection closes.
    void Close() {
        i_closedB = true;
        Clear();
    }
    // A connection opened again keeps statements again.
    void Reopen() { i_closedB = false; }

    size_t IdleCount() const {
        size_t count = 0;
        for (const std::vector<Idle>& idle : i_idle) count += idle.size();
        return count;
    }

private:
    struct Idle {
        QSqlQuery* query;
        qsizetype binds;
    };
    static constexpr qsizetype kMostTexts = 128;
    static constexpr size_t kMostPerText = 4;
    // A statement keeps the rows it read until it runs again.
    static constexpr int kMostRows = 1000;

    void Clear() {
        for (std::vector<Idle>& idle : i_idle)
            for (const Idle& each : idle) delete each.query;
        i_idle.clear();
    }

    QHash<QString, std::vector<Idle>> i_idle;
    bool i_closedB = false;
};

} // namespace csql
