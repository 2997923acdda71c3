#pragma once
// One fetched row of a statement's result, with typed access to its columns.
// A plain value: copies share nothing but the column values.

#include <QByteArray>
#include <QSqlError>
#include <QSqlRecord>

#include "foundation/SuperString.h"

namespace csql {

enum RowStatus : int {
    kRow_Empty = 0,    // made with nothing
    kRow_HasData = 8,  // read from a result
    kRow_FromError = 9 // made from an error
};

class Row {
public:
    Row() = default;
    Row(const QSqlRecord& record, int rowNumber);
    explicit Row(const QSqlError& error);
    // The blob buffer is not copied.
    Row(const Row& other);
    Row& operator=(const Row& other);

    int GetStatus() const { return i_status; }
    bool IsOk() const { return i_status == kRow_HasData; }
    // The row's position in its result; 0 without data.
    int RowNumber() const { return IsOk() ? i_rowNumber : 0; }

    // -1 when no column has that name.
    int GetColumnIndex(const SuperString& name) const;
    int GetColumnIndex(const QString& name) const { return i_record.indexOf(name); }
    SuperString GetColumnName(int index) const;
    int Count() const { return i_record.count(); }

    // The row has data and the value is not null.
    bool HasData(int index) const;
    bool HasData(const SuperString& name) const { return HasData(GetColumnIndex(name)); }

    // 0 or empty unless the row has data.
    int GetInt(int index) const;
    long long GetInt64(int index) const;
    double GetDouble(int index) const;
    SuperString GetText(int index) const;
    // The value's bytes, kept in the row until the next GetBlob on it or its
    // end; null when there are none.
    const void* GetBlob(int index);
    int GetBlobSize(int index) const;

    int GetInt(const SuperString& name) const { return GetInt(GetColumnIndex(name)); }
    double GetDouble(const SuperString& name) const { return GetDouble(GetColumnIndex(name)); }
    SuperString GetText(const SuperString& name) const { return GetText(GetColumnIndex(name)); }
    const void* GetBlob(const SuperString& name) { return GetBlob(GetColumnIndex(name)); }
    int GetBlobSize(const SuperString& name) const { return GetBlobSize(GetColumnIndex(name)); }

    const QSqlRecord& GetRecord() const { return i_record; }

private:
    QVariant Value(int index) const;

    QSqlRecord i_record;
    QByteArray i_blob;
    int i_rowNumber = 0;
    int i_status = kRow_Empty;
};

} // namespace csql
