/*
 * Wraps one QSqlRecord with bounds-checked typed reads. Value gives an invalid QVariant for a row
 * without data or an index out of range, so each getter yields 0 or empty. GetBlob keeps its bytes
 * in i_blob, where its pointer lives until the next GetBlob or assignment.
 */
#include "storage/csql_Row.h"

#include <QVariant>

namespace csql {

Row::Row(const QSqlRecord& record, int rowNumber) : i_record(record), i_rowNumber(rowNumber), i_status(kRow_HasData) {}

// Nothing of the error is kept; the row only reads as status 9, without data.
Row::Row(const QSqlError&) : i_status(kRow_FromError) {}

Row::Row(const Row& other) : i_record(other.i_record), i_rowNumber(other.i_rowNumber), i_status(other.i_status) {}

Row& Row::operator=(const Row& other) {
    if (this != &other) {
        i_record = other.i_record;
        // Clearing the buffer voids any pointer an earlier GetBlob on this row handed out.
        i_blob.clear();
        i_rowNumber = other.i_rowNumber;
        i_status = other.i_status;
    }
    return *this;
}

int Row::GetColumnIndex(const SuperString& name) const {
    return i_record.indexOf(name.q_str());
}

SuperString Row::GetColumnName(int index) const {
    return SuperString(i_record.fieldName(index));
}

QVariant Row::Value(int index) const {
    // An unknown column name arrives here as -1 from GetColumnIndex and reads as empty.
    if (!IsOk() || index < 0 || index >= i_record.count()) return {};
    return i_record.value(index);
}

bool Row::HasData(int index) const {
    return IsOk() && index >= 0 && index < i_record.count() && !i_record.isNull(index);
}

int Row::GetInt(int index) const {
    return Value(index).toInt();
}

long long Row::GetInt64(int index) const {
    return Value(index).toLongLong();
}

double Row::GetDouble(int index) const {
    return Value(index).toDouble();
}

SuperString Row::GetText(int index) const {
    return SuperString(Value(index).toString());
}

const void* Row::GetBlob(int index) {
    if (!IsOk()) return nullptr;
    i_blob = Value(index).toByteArray();
    // A zero-length blob and a null value both give null.
    return i_blob.isEmpty() ? nullptr : i_blob.constData();
}

int Row::GetBlobSize(int index) const {
    return int(Value(index).toByteArray().size());
}

} // namespace csql
