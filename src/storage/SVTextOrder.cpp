/*
 * Registers a collation on a SQLite connection opened through Qt, comparing two UTF-16 texts with
 * CFStringCompareCharacters under the options CFStringCompareOptions(false) gives.
 */
#include "storage/SVTextOrder.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include "foundation/StringCompareOptions.h"
#include "platform/cf/CFCollationKey.h"

namespace {

// Both texts come as UTF-16 in the machine's order, aligned (the
// collation asks for that form).
int CompareTexts(void*, int bytesA, const void* a, int bytesB, const void* b) {
    // Lengths come in bytes, so halving them gives the count of UTF-16 units; the comparison's
    // result is returned as the collation's int.
    return int(CFStringCompareCharacters(static_cast<const UniChar*>(a), bytesA / 2, static_cast<const UniChar*>(b),
                                         bytesB / 2, CFStringCompareOptions(false)));
}

} // namespace

bool SVTextOrder::Install(const QSqlDatabase& db) {
    QSqlDriver* driver = db.driver();
    if (!driver) return false;
    const QVariant handle = driver->handle();
    // Only a driver whose handle is a sqlite3* can take the collation; any other answers false.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    if (!connection) return false;
    // Registered with no context and no destructor; SQLITE_UTF16_ALIGNED makes SQLite hand
    // CompareTexts texts already converted to that form.
    return sqlite3_create_collation_v2(connection, kName, SQLITE_UTF16_ALIGNED, nullptr, CompareTexts, nullptr) ==
           SQLITE_OK;
}
