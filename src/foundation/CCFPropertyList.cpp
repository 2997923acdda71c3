/*
 * Turns dictionaries into XML property-list data and back, and moves that data to and from files
 * by URL. Write_PList gives file-bound dictionaries to the writer installed through
 * SetDictFileWriter. That writer is kept in an atomic, so installing it and loading it need no
 * lock. Every other case is serialised with CCFPropertyListCreateXMLData and written through
 * CFWriteDataToURL. Read_PList and SetXML both parse through CCFData::CopyAs_Dict with mutable
 * containers.
 */
#include "foundation/CCFPropertyList.h"

#include <QDir>
#include <QStandardPaths>

#include <atomic>

#include "foundation/AssertAlert.h"
#include "foundation/CCFData.h"
#include "foundation/CCFDictionary.h"
#include "platform/cf/CFURLAccess.h"

CFDataRef CCFPropertyListCreateXMLData(CFPropertyListRef plist, CFErrorRef* error) {
    return CFPropertyListCreateData(plist, kCFPropertyListXMLFormat_v1_0, 0, error);
}

bool Read_PList(const CFURLRef& url, CFDictionaryRef* out) {
    // *out is cleared before the load, so an exception caught below still leaves it null.
    if (!out) return false;
    *out = nullptr;
    try {
        // Loading by URL can throw an int, which the catch turns into false.
        CCFData data(url, false);
        *out = data.CopyAs_Dict(true);
    } catch (int) {
        return false;
    }
    return *out != nullptr;
}

namespace {
std::atomic<DictFileWriter> s_dictWriter{nullptr};
} // namespace

DictFileWriter SetDictFileWriter(DictFileWriter writer) {
    return s_dictWriter.exchange(writer);
}

int Write_PList(CFPropertyListRef plist, CFURLRef url) {
    // A dictionary stored in a file is saved safely, as every stored one is.
    UInt8 path[4096];
    const DictFileWriter writer = s_dictWriter.load();
    // The installed writer is used only when all of these hold: a writer is set, plist is a
    // dictionary, and url is a file URL whose path fits the 4096-byte buffer. Anything else falls
    // through to the plain XML write.
    if (writer && plist && CFGetTypeID(plist) == CFDictionaryGetTypeID() && url && CFURLIsFileURL(url) &&
        CFURLGetFileSystemRepresentation(url, true, path, sizeof path))
        return writer(static_cast<CFDictionaryRef>(plist), reinterpret_cast<const char*>(path));
    CCFData data(CCFPropertyListCreateXMLData(plist, nullptr));
    if (!data) {
        LogErr("### Error creating xml data", 1);
        return 1;
    }
    return CFWriteDataToURL(url, data);
}

int CFWriteDataToURL(CFURLRef url, CFDataRef data) {
    SInt32 status = 0;
    // The call can fail without setting a status; -10 keeps that failure from reading as 0, which
    // means success.
    if (!CFURLWriteDataAndPropertiesToResource(url, data, nullptr, &status) && status == 0) status = -10;
    return status;
}

CFURLRef CFURLCreateWithPathStr(const SuperString& path) {
    const ustring& bytes = path.utf8();
    return CFURLCreateFromFileSystemRepresentation(bytes.data(), static_cast<CFIndex>(bytes.size()), false);
}

// ---------------------------------------------------------------------------
// The XML members of CCFDictionary

CCFDictionary::CCFDictionary(const SuperString& text, bool isJSON) : CCFDictionary(nullptr, true) {
    if (isJSON)
        SetJSON(text, nullptr);
    else
        SetXML(text);
}

void CCFDictionary::SetXML(const SuperString& text) {
    // The text is treated as UTF-8 only when its declaration says so; otherwise it is treated as
    // UTF-16.
    const CFStringEncoding enc =
        text.Contains("encoding=\"UTF-8\"") ? kCFStringEncodingUTF8 : kCFStringEncodingUnicode;
    CCFData data(text, enc);
    if (CFDictionaryRef dict = data.CopyAs_Dict(true)) {
        // Read with mutable containers, so the root is a mutable dictionary.
        Adopt(const_cast<CFMutableDictionaryRef>(dict));
    }
    // If nothing was adopted and i_ref is still null, an empty mutable dictionary takes its place,
    // and failing to create one throws 1.
    if (!i_ref) {
        CFMutableDictionaryRef empty = CFDictionaryCreateMutable(0);
        if (!empty) throw 1;
        Adopt(empty);
    }
}

SuperString CCFDictionary::GetXML() const {
    CCFData data;
    data.Set(i_ref);
    return data.GetAs_String();
}

void CCFDictionary::DebugWrite(const SuperString& name) const {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/Sonvi/Debug");
    QDir().mkpath(folder);
    // For example, the name "state" gives "<cache>/Sonvi/Debug/state.plist".
    ScCFReleaser<CFURLRef> url(CFURLCreateWithPathStr(SuperString(folder + u'/') + name + ".plist"));
    if (url) Write_PList(i_ref, url);
}
