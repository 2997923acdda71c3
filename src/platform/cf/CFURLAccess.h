#pragma once
// File URLs and the resources they name: POSIX paths to and from "file://"
// URLs, and whole-file reading and writing. Other schemes are not served.

#include "platform/cf/CFArray.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFURL.h"

// Status codes of resource access.
enum : SInt32 {
    kCFURLUnknownError = -10,
    kCFURLUnknownSchemeError = -11,
    kCFURLResourceNotFoundError = -12,
    kCFURLResourceAccessViolationError = -13,
    kCFURLRemoteHostUnavailableError = -14,
    kCFURLImproperArgumentsError = -15,
    kCFURLUnknownPropertyKeyError = -16,
    kCFURLPropertyKeyUnavailableError = -17,
    kCFURLTimeoutError = -18,
};

// +1 file URL ("file:///...", percent-escaped) for the bytes of a POSIX path;
// a directory's URL ends in "/". Null for an empty or relative path.
CFURLRef CFURLCreateFromFileSystemRepresentation(const UInt8* buffer, CFIndex bufLen, Boolean isDirectory);
// Writes the zero-terminated POSIX path of a file URL into buffer; false for
// other URLs, malformed escapes or a buffer too small.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer,
                                         CFIndex maxBufLen);
// True for URLs with the "file" scheme.
Boolean CFURLIsFileURL(CFURLRef url);

// Reads the whole resource into *resourceData (+1). Properties are not kept:
// *properties, when asked, receives an empty dictionary. On failure the
// result is false, *resourceData null and *errorCode one of the codes above.
Boolean CFURLCreateDataAndPropertiesFromResource(CFURLRef url, CFDataRef* resourceData,
                                                 CFDictionaryRef* properties, CFArrayRef desiredProperties,
                                                 SInt32* errorCode);
// Replaces the resource's contents with data (creating the file). False with
// *errorCode on failure; a failed write may leave the file partly written.
Boolean CFURLWriteDataAndPropertiesToResource(CFURLRef url, CFDataRef data, CFDictionaryRef properties,
                                              SInt32* errorCode);
