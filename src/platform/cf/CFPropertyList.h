#pragma once
// Property lists: values made of strings, numbers, booleans, dates, data,
// arrays and dictionaries with string keys. Written as XML (version 1.0: tabs,
// sorted keys, reals "%.17g", dates in UTC with "Z", base64 data); read from
// XML and from the binary form "bplist00".

#include "platform/cf/CFBase.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFError.h"
#include "platform/cf/CFString.h"

using CFPropertyListRef = CFTypeRef;

enum CFPropertyListFormat : CFIndex {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};

// What a reader makes mutable.
enum : CFOptionFlags {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2,
};

// Status codes of the errors below (domain kCFErrorDomainCocoa).
enum : CFIndex {
    kCFPropertyListReadCorruptError = 3840,
    kCFPropertyListReadUnknownVersionError = 3841,
    kCFPropertyListWriteStreamError = 3851,
    kCFPropertyListWriteInvalidError = 3852,
};
extern const CFStringRef kCFErrorDomainCocoa;
// The error's text in its user information.
extern const CFStringRef kCFErrorDebugDescriptionKey;

// True when plist holds only property-list values (and dictionaries only
// string keys) and so can be written.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);

// +1 data in the given format; only the XML format is written. Null on
// failure, with error (when asked) a +1 error.
CFDataRef CFPropertyListCreateData(CFPropertyListRef plist, CFPropertyListFormat format,
                                   CFOptionFlags options, CFErrorRef* error);

// +1 value read from XML or binary data; format (when asked) receives the
// form found. Null on failure, with error (when asked) a +1 error. Sets
// become arrays; keyed-archive UIDs become dictionaries {"CF$UID": n}.
CFPropertyListRef CFPropertyListCreateWithData(CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error);

// The older reader: the same, with the error as a +1 string.
CFPropertyListRef CFPropertyListCreateFromXMLData(CFDataRef xmlData, CFOptionFlags mutabilityOption,
                                                  CFStringRef* errorString);
