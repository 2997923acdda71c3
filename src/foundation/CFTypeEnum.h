#pragma once
// The kind of any CoreFoundation value, as writers and typed getters see it.

#include "platform/cf/CFBase.h"

enum CFTypeEnum : int {
    CFType_UNKNOWN = 0,
    CFType_NULL = 1,
    CFType_BOOL = 2,
    CFType_NUMBER_INT = 3,
    CFType_NUMBER_FLOAT = 4,
    CFType_DATE = 5,
    CFType_TIMEZONE = 6,
    CFType_STRING = 7,
    CFType_DICT = 8,
    CFType_ARRAY = 9,
    CFType_DATA = 10,
    CFType_HTTP_MESSAGE = 11,
    CFType_URL = 12,
    CFType_RANGE = 13,
};

// A null value asserts and gives CFType_UNKNOWN.
CFTypeEnum CFGetCFType(CFTypeRef value);
