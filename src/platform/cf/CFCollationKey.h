#pragma once
// Collation keys: a byte string whose order (std::string's) is the order of
// CFStringCompareWithOptions for the same options in the user's collation
// locale, so that keys made once stand in for many comparisons; and that
// comparison of texts held elsewhere, without making strings of them.

#include <string>

#include "platform/cf/CFString.h"

// A null string gives the empty key.
void CFStringGetCollationKey(CFStringRef s, CFOptionFlags options, std::string* out);

// As CFStringCompareWithOptions of two texts' UTF-16 units, in the user's
// collation locale.
CFComparisonResult CFStringCompareCharacters(const UniChar* a, CFIndex lengthA, const UniChar* b, CFIndex lengthB,
                                             CFOptionFlags options);
