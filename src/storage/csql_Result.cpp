/*
 * Turns a run Qt query into a result whose copies share one reference-counted record. Ran reads
 * the query's error into a status. The copy constructor, assignment and Dec keep the count, and
 * the last Dec deletes the record, whose destructor deletes the query or gives it back to its
 * pool. Begin and Next step through rows and record a failed step's error, so EndedInError can
 * tell a walk cut short from the end. CountRows counts once and caches the answer.
 */
#include "storage/csql_Result.h"

#include <QSqlError>
#include <QSqlQuery>

#include "foundation/AssertAlert.h"
#include "foundation/Log.h"
#include "storage/csql_ResultRecord.h"

namespace csql {

namespace {

// With no error, a query reads as 6 (rows may be read) and any other statement as 7 (done); a
// statement error becomes 5 and a transaction error 4.
int ErrorTypeToStatus(QSqlError::ErrorType type, bool isSelect) {
    switch (type) {
    case QSqlError::NoError:
        return isSelect ? kResult_Rows : kResult_Done;
    case QSqlError::ConnectionError:
        return kResult_ConnectionError;
    case QSqlError::StatementError:
        return kResult_NotRun;
    case QSqlError::TransactionError:
        return kResult_NoRow;
    case QSqlError::UnknownError:
    default:
        return kResult_UnknownError;
    }
}

} // namespace

Result::Result() : i_recP(new Record) {}

Result::Result(int error, const SuperString& message) : i_recP(new Record) {
    i_recP->i_errorType = error;
    i_recP->i_message = message;
}

Result::Result(const Result& other) : i_recP(other.i_recP) {
    if (i_recP) ++i_recP->i_refs;
}

// Compares records, not objects: self-assignment never reaches Dec, which on a record with one
// reference would delete it before it is taken again.
Result& Result::operator=(const Result& other) {
    if (i_recP != other.i_recP) {
        Dec();
        i_recP = other.i_recP;
        if (i_recP) ++i_recP->i_refs;
    }
    return *this;
}

Result::~Result() {
    Dec();
}

// Nulling the pointer makes a later Dec or the destructor do nothing, and the result then reads as
// not run.
void Result::Dec() {
    if (i_recP && --i_recP->i_refs == 0) delete i_recP;
    i_recP = nullptr;
}

// The new record starts at one reference, and the private constructor takes it without adding one,
// so the returned result is its only owner.
Result Result::Ran(QSqlQuery* query, bool ran) {
    auto* record = new Record;
    record->i_qquery = query;
    const QSqlError error = query->lastError();
    record->i_errorType = int(error.type());
    record->i_status = ErrorTypeToStatus(error.type(), query->isSelect());
    if (error.type() != QSqlError::NoError) {
        record->i_message = SuperString(error.text());
    } else if (!ran) {
        // Qt refuses a statement on a connection that is not open without
        // recording an error: that is no success.
        record->i_errorType = int(QSqlError::ConnectionError);
        record->i_status = kResult_ConnectionError;
        record->i_message = SuperString("database not open");
    }
    return Result(record);
}

int Result::GetStatus() const {
    return i_recP ? i_recP->i_status : kResult_NotRun;
}

bool Result::IsOk() const {
    const int status = GetStatus();
    return status == kResult_Rows || status == kResult_Done;
}

// The query's current error comes first, so an error from a later step shows even before
// Record_Error has copied it.
int Result::GetError() const {
    if (!i_recP) return 0;
    if (i_recP->i_qquery && i_recP->i_qquery->lastError().type() != QSqlError::NoError)
        return int(i_recP->i_qquery->lastError().type());
    return i_recP->i_errorType;
}

SuperString Result::GetErrorMsg() const {
    return i_recP && i_recP->i_qquery ? SuperString(i_recP->i_qquery->lastError().text()) : SuperString();
}

SuperString Result::GetMessage() const {
    return i_recP ? i_recP->i_message : SuperString();
}

// An empty result leaves the status at 5, so later Begin or Next calls answer false and IsOk is
// false.
bool Result::Begin() {
    if (!i_recP || !i_recP->i_qquery || i_recP->i_status == kResult_NotRun) return false;
    QSqlQuery* query = i_recP->i_qquery;
    if (query->first()) {
        i_recP->i_currentRow = query->at();
        i_recP->i_status = kResult_Rows;
        return true;
    }
    i_recP->i_status = kResult_NotRun;
    if (query->lastError().type() != QSqlError::NoError) {
        i_recP->i_status = kResult_NoRow;
        i_recP->Record_Error();
        Log(SuperString("The rows of a statement ended in an error:"));
        Log(i_recP->i_message);
    }
    return false;
}

// At a plain end the recorded error type is 0 (no error), so EndedInError stays false; only a
// failed step leaves a non-zero type.
bool Result::Next() {
    if (!i_recP || !i_recP->i_qquery || i_recP->i_status == kResult_NotRun) return false;
    QSqlQuery* query = i_recP->i_qquery;
    if (query->next()) {
        i_recP->i_status = kResult_Rows;
        i_recP->i_currentRow = query->at();
        return true;
    }
    i_recP->i_status = kResult_NoRow;
    i_recP->Record_Error();
    // A failing step ends the rows as their end does: said, so that a walk
    // cut short by a damaged page is never taken for all there is.
    if (EndedInError()) {
        Log(SuperString("The rows of a statement ended in an error:"));
        Log(i_recP->i_message);
    }
    return false;
}

bool Result::EndedInError() const {
    return i_recP && i_recP->i_status == kResult_NoRow && i_recP->i_errorType != int(QSqlError::NoError);
}

// fetched is false both when the step found no row and when the query already stood on a row, so
// no step was needed.
Row Result::GetRow(bool* fetched) {
    bool stepped = false;
    if (i_recP && i_recP->i_qquery && i_recP->i_qquery->at() == QSql::BeforeFirstRow) stepped = Next();
    if (fetched) *fetched = stepped;
    if (!i_recP || !i_recP->i_qquery) return Row();
    return Row(i_recP->i_qquery->record(), i_recP->i_qquery->at());
}

// i_rowCount of -1 means not yet counted. For 3 rows, last() puts at() at 2, so the count is 3.
// first() and then previous() leave the query before its first row, so the next Next or GetRow
// starts at row one.
int Result::CountRows() {
    if (!i_recP || !IsOk()) return 0;
    if (i_recP->i_rowCount >= 0) return i_recP->i_rowCount;
    QSqlQuery* query = i_recP->i_qquery;
    int count = 0;
    if (!query->isSelect()) {
        count = query->numRowsAffected();
    } else if (query->isActive()) {
        // SQLite does not tell the size of a result: walk to its end and
        // back before its first row.
        query->last();
        const int last = query->at();
        query->first();
        query->previous();
        count = last < 0 ? 0 : last + 1;
    } else {
        AssertAlert("0", __FILE__, __LINE__);
    }
    i_recP->i_rowCount = count;
    return count;
}

} // namespace csql
