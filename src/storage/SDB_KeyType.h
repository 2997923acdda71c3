#pragma once
// The key names of the library's files as small numbers (their place in the
// fixed vocabulary), and the four-character metadata keys that some of them
// stand for. So far the vocabulary holds the names of a singer's older
// per-song settings; the other names of the files grow here.

#include "platform/cf/CoreFoundation.h"

using SDB_KeyType = SInt32;

enum : SDB_KeyType {
    kSDB_Key_None = 0,
    kSDB_Key_Date = 50,
    kSDB_Key_TimesSung = 51,
    kSDB_Key_Bio = 53,
    kSDB_Key_Pitch = 56,
    kSDB_Key_Tempo = 57,
    kSDB_Key_Rating = 58,
    kSDB_Key_Label = 61,
};

// The number of a key name (compared byte for byte); a name of four bytes
// that is no known name is read as a metadata key. 0 when unknown.
SDB_KeyType KeyType_String_to_SDB(CFStringRef key);
// The number a metadata key stands for; 0 for any other key.
SDB_KeyType KeyType_CM_To_SDB(UInt32 key);
// The metadata key of a number that has one; any other is reported and
// gives 'xxxx'.
UInt32 KeyType_SDB_to_CM(SDB_KeyType type);
