#pragma once
// Texts made safe as file names (characters file systems cannot hold become
// look-alikes) and recovered.

#include "foundation/SuperString.h"

// How many rows of the substitution table are applied: 2 the first 8, 1 the
// first 9, any other value all 10.
enum CFRecoverType : int {
    kCFRecover_All = 0,
    kCFRecover_KeepSlash = 1,
    kCFRecover_KeepDashAndSlash = 2,
};

CFMutableStringRef CFStrCreateRecoverableName(CFStringRef text, CFRecoverType mode);
CFMutableStringRef CFStrRecoverName(CFStringRef name);
// toPeriod: a final "_" becomes "."; otherwise a final "." becomes "_".
void FixTrailingPeriod(bool toPeriod, CFMutableStringRef s);
