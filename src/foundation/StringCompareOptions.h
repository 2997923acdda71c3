#pragma once
// The options of the system string order (CFStringCompare and its
// relatives) as they stand now: the diacritic preference changes them.

#include "platform/cf/CFString.h"

CFOptionFlags CFStringCompareOptions(bool caseSensitive);
