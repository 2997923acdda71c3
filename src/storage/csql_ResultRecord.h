#pragma once
// What the copies of one result share; for the result and the connection
// that makes it, nobody else.

#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <algorithm>
#include <memory>

#include "storage/csql_Result.h"
#include "storage/csql_StatementPool.h"

namespace csql {

struct Result::Record {
    QSqlQuery* i_qquery = nullptr;
    int i_rowCount = -1;
    int i_errorType = 0;
    SuperString i_message;
    int i_currentRow = -1;
    int i_status = kResult_NotRun;
    // Plain: a result stays on its thread.
    int i_refs = 1;
    // Where the query goes back to, and as what.
    std::shared_ptr<StatementPool> i_pool;
    QString i_text;
    qsizetype i_binds = 0;

    ~Record() {
        if (!i_qquery) return;
        if (!i_pool) {
            delete i_qquery;
            return;
        }
        const int rows = i_qquery->isSelect() ? std::max(i_rowCount, i_currentRow + 1) : 0;
        i_pool->GiveBack(i_qquery, i_text, i_binds, rows);
    }

    void Record_Error() {
        const QSqlError error = i_qquery->lastError();
        i_errorType = int(error.type());
        i_message = SuperString(error.text());
    }
};

} // namespace csql
