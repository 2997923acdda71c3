// The ".strings" table reader: the input as a table file's bytes.

#include <QByteArray>

#include "FuzzSupport.h"
#include "foundation/CStringTables.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)CStringTables::Parse(bytes);
    return 0;
}
