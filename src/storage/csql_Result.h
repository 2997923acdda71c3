#pragma once
// The outcome of one executed statement: its status and its rows. Copies
// share one record; the last copy to go ends the Qt query. A result and its
// copies stay on the thread of their connection, which must outlive them.

#include "foundation/SuperString.h"
#include "storage/csql_Row.h"

class QSqlQuery;

namespace csql {

enum ResultStatus : int {
    kResult_UnknownError = 2,    // Qt's unknown error
    kResult_ConnectionError = 3, // the connection failed
    kResult_NoRow = 4,           // a transaction error, or no further row
    kResult_NotRun = 5,          // the statement failed or never ran
    kResult_Rows = 6,            // a query: rows may be read
    kResult_Done = 7,            // any other statement ran
};

class Result {
public:
    // A result that never ran.
    Result();
    Result(int error, const SuperString& message);
    Result(const Result& other);
    Result& operator=(const Result& other);
    ~Result();

    int GetStatus() const;
    bool IsOk() const;
    // The query's last error type (QSqlError::ErrorType) and its text; only
    // a result of Database::Exec has them.
    int GetError() const;
    SuperString GetErrorMsg() const;
    // The message recorded with the failure.
    SuperString GetMessage() const;

    // Steps to the first row, then on; false at the end or on failure.
    bool Begin();
    bool Next();
    // Whether the rows ended in a failed step (a damaged page), not at
    // their end.
    bool EndedInError() const;
    // The current row, stepping to the first one when the query stands
    // before it (fetched tells whether that step found a row).
    Row GetRow(bool* fetched = nullptr);
    // The rows a query yields (which leaves it before its first row), or the
    // rows any other statement changed; 0 unless the status is 6 or 7.
    int CountRows();

    // Drops this copy's share early.
    void Dec();

private:
    friend class Database;
    struct Record;
    explicit Result(Record* record) : i_recP(record) {}
    // Made by Database::Exec: takes the query over; ran is what its exec
    // answered.
    static Result Ran(QSqlQuery* query, bool ran);

    Record* i_recP;
};

} // namespace csql
