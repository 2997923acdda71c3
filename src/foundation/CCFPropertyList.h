#pragma once
// XML property lists to and from dictionaries, and files by URL.

#include "foundation/SuperString.h"
#include "platform/cf/CFError.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/CFURL.h"

// +1 data holding plist as an XML property list 1.0; null on failure, with
// error (when asked) a +1 error.
CFDataRef CCFPropertyListCreateXMLData(CFPropertyListRef plist, CFErrorRef* error);

// Reads a property-list or JSON file. True only when the file loaded and its
// root is a dictionary; *out then holds it (+1, mutable containers and
// leaves), else null.
bool Read_PList(const CFURLRef& url, CFDictionaryRef* out);
// Writes plist as an XML property list; 0 on success, 1 when it cannot be
// expressed as one, else the write's status. A dictionary going to a file
// goes through the installed dictionary writer (the file layer's safe save,
// where a failure leaves the previous file).
int Write_PList(CFPropertyListRef plist, CFURLRef url);
// Saves a dictionary to the file at the POSIX path; answers as Write_PList.
using DictFileWriter = int (*)(CFDictionaryRef dict, const char* path);
// Installed at start-up (null: the data is written in place); answers the
// previous writer.
DictFileWriter SetDictFileWriter(DictFileWriter writer);
// Writes data to url; 0 on success.
int CFWriteDataToURL(CFURLRef url, CFDataRef data);
// +1 file URL for a POSIX path; null when the path is refused.
CFURLRef CFURLCreateWithPathStr(const SuperString& path);
