#pragma once
// Collation keys: a byte string whose order (std::string's) is the order of
// CFStringCompareWithOptions for the same options in the user's collation
// locale, so that keys made once stand in for many comparisons.

#include <string>

#include "platform/cf/CFString.h"

// A null string gives the empty key.
void CFStringGetCollationKey(CFStringRef s, CFOptionFlags options, std::string* out);
