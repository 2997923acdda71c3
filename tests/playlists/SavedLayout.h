/*
 * Turns a SavedLayout into a CF dictionary and back: NewLayoutDict writes the three number lists
 * as arrays of SInt64 numbers and the sort column as one number, and ReadLayout rebuilds the
 * struct from such a dictionary. A key that is missing reads back as an empty list, or as -1 for
 * the sort column, so a round trip gives an equal layout that tests compare with ==.
 */
#pragma once
// A saved column layout of a list as plain numbers: written into the
// dictionary the lists store, and read back from one.

#include <vector>

#include "platform/cf/CFArray.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFString.h"

struct SavedLayout {
    std::vector<SInt64> columns;
    std::vector<SInt64> widths;
    std::vector<SInt64> directions;
    // -1 when the dictionary read has no "SORTCOL".
    SInt64 sortColumn;
    // Compares all four fields member by member, so the order of the numbers counts.
    bool operator==(const SavedLayout&) const = default;
};

// +1: "COLUMNS", "COLWIDS", "SORTDIR" and "SORTCOL".
inline CFMutableDictionaryRef NewLayoutDict(const SavedLayout& layout) {
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(0);
    // Each number and each array is released once it has been put into its container; the
    // dictionary returned is the caller's one reference to release.
    auto setArray = [&](CFStringRef key, const std::vector<SInt64>& numbers) {
        CFMutableArrayRef array = CFArrayCreateMutable(0);
        for (SInt64 n : numbers) {
            CFNumberRef number = CFNumberCreate(kCFNumberSInt64Type, &n);
            CFArrayAppendValue(array, number);
            CFRelease(number);
        }
        CFDictionarySetValue(dict, key, array);
        CFRelease(array);
    };
    setArray(CFSTR("COLUMNS"), layout.columns);
    setArray(CFSTR("COLWIDS"), layout.widths);
    setArray(CFSTR("SORTDIR"), layout.directions);
    CFNumberRef sort = CFNumberCreate(kCFNumberSInt64Type, &layout.sortColumn);
    CFDictionarySetValue(dict, CFSTR("SORTCOL"), sort);
    CFRelease(sort);
    return dict;
}

inline SavedLayout ReadLayout(CFDictionaryRef dict) {
    auto numbers = [&](CFStringRef key) {
        std::vector<SInt64> out;
        auto array = static_cast<CFArrayRef>(CFDictionaryGetValue(dict, key));
        // A missing array ends the loop at once and gives an empty list; n starts at 0, so an
        // element that cannot be read as an SInt64 is stored as 0.
        for (CFIndex i = 0; array && i < CFArrayGetCount(array); ++i) {
            SInt64 n = 0;
            CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i)), kCFNumberSInt64Type,
                             &n);
            out.push_back(n);
        }
        return out;
    };
    SInt64 sort = -1;
    if (CFTypeRef value = CFDictionaryGetValue(dict, CFSTR("SORTCOL")))
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &sort);
    // The braces fill the fields in declaration order: columns, widths, directions, then the sort
    // column.
    return {numbers(CFSTR("COLUMNS")), numbers(CFSTR("COLWIDS")), numbers(CFSTR("SORTDIR")), sort};
}
