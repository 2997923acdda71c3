/*
 * Owns a CF data block and moves it between forms: text in an encoding, the bytes of a URL
 * resource, XML property lists and, on reading, JSON or property-list dictionaries and UTF-8 text.
 * Loads go through Download_Resource, which can rewrite undeclared XML that is not UTF-8 as UTF-8
 * via CreateFixedXMLEncoding. Calls that grow the data first swap in a mutable copy via
 * MakeMutable. Failures are thrown as integer statuses or answered as null data.
 */
#include "foundation/CCFData.h"

#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/CCFDictionary.h"
#include "foundation/CCFPropertyList.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/CFURLAccess.h"
#include "threads/CAppState.h"
#include "threads/CTaskMgr.h"

namespace {

// The encoding named by the XML declaration at the start of bytes, or empty
// when there is no declaration or it names none.
QByteArray DeclaredXMLEncoding(const UInt8* p, size_t n) {
    // A UTF-8 byte-order mark is skipped before the declaration is looked for.
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3, n -= 3;
    // Only the first 512 bytes are searched.
    const QByteArray head(reinterpret_cast<const char*>(p), static_cast<qsizetype>(std::min<size_t>(n, 512)));
    if (!head.startsWith("<?xml")) return {};
    const qsizetype end = head.indexOf("?>");
    // Without a closing "?>" the whole head counts as the declaration.
    const QByteArray decl = head.left(end < 0 ? head.size() : end);
    qsizetype at = decl.indexOf("encoding");
    if (at < 0) return {};
    at += 8;
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
        ++at;
    if (at >= decl.size() || decl[at] != '=') return {};
    ++at;
    while (at < decl.size() && (decl[at] == ' ' || decl[at] == '\t' || decl[at] == '\r' || decl[at] == '\n'))
        ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
    const char quote = decl[at++];
    const qsizetype close = decl.indexOf(quote, at);
    // For <?xml version="1.0" encoding = 'UTF-8'?> the answer is UTF-8; an unclosed quote gives
    // empty.
    return close < 0 ? QByteArray() : decl.mid(at, close - at);
}

// Text in a 16- or 32-bit form announces itself by a byte-order mark or by
// the zero bytes around its first "<".
bool IsWideText(const UInt8* p, size_t n) {
    if (n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE))) return true;
    // Without a mark, a "<" in 16-bit text has a zero byte beside it: 00 3C big-endian, 3C 00
    // little-endian.
    return n >= 2 && (p[0] == 0 || p[1] == 0);
}

// Undeclared XML must reach the parser as UTF-8: bytes that already are
// UTF-8 stay, anything else is taken as Windows Latin-1 (ISO Latin-1 where
// cp1252 leaves a byte undefined). Declared encodings are the parser's.
CFDataRef CreateFixedXMLEncoding(CFDataRef data) {
    const UInt8* p = CFDataGetBytePtr(data);
    const size_t n = static_cast<size_t>(CFDataGetLength(data));
    // Null means the bytes stay as loaded; wide text is left to the parser.
    if (n == 0 || IsWideText(p, n)) return nullptr;
    const QByteArray declared = DeclaredXMLEncoding(p, n);
    if (!declared.isEmpty()) {
        // A declared encoding other than UTF-8 is reported, and any declared encoding leaves the
        // bytes unchanged.
        if (declared.compare("UTF-8", Qt::CaseInsensitive) != 0)
            AssertAlert("!str.Contains(kXML_EncodingKey \"=\")", "shared/CCFData", 44);
        return nullptr;
    }
    // Bytes that already decode as UTF-8 are kept.
    if (CFStringRef utf8 = CFStringCreateWithBytes(p, static_cast<CFIndex>(n), kCFStringEncodingUTF8, true)) {
        CFRelease(utf8);
        return nullptr;
    }
    CFStringRef text =
        CFStringCreateWithBytes(p, static_cast<CFIndex>(n), kCFStringEncodingWindowsLatin1, false);
    // The whole buffer falls back to ISO Latin-1 only when the Windows Latin-1 decode fails.
    if (!text) text = CFStringCreateWithBytes(p, static_cast<CFIndex>(n), kCFStringEncodingISOLatin1, false);
    if (!text) return nullptr;
    CCFData fixed(SuperString(text, false), kCFStringEncodingUTF8);
    // The UTF-8 bytes are handed out +1 for the caller to adopt.
    return fixed.Detach();
}

} // namespace

CCFData::CCFData(const SuperString& text, CFStringEncoding enc) {
    CFStringRef s = text.ref();
    const CFRange all = CFRangeMake(0, CFStringGetLength(s));
    CFIndex used = 0;
    // The first call only measures; converting fewer characters than the text holds means enc
    // cannot hold one of them, so the data stays null.
    if (CFStringGetBytes(s, all, enc, 0, true, nullptr, 0, &used) != all.length) return;
    std::vector<UInt8> bytes(static_cast<size_t>(used));
    CFStringGetBytes(s, all, enc, 0, true, bytes.data(), used, &used);
    i_ref = CFDataCreate(bytes.data(), used);
}

CCFData::CCFData(CFURLRef url, bool fixXMLEncoding) {
    const OSStatus status = Download_Resource(url, nullptr, &fixXMLEncoding);
    if (status != 0) {
        // The partly loaded data is dropped before the status is thrown.
        Release();
        throw static_cast<int>(status);
    }
}

OSStatus CCFData::Download_Resource(CFURLRef url, CFDictionaryRef* properties, const bool* fixXMLEncoding) {
    const SuperString urlText = url ? SuperString(url) : SuperString();
    CPW_TaskRec* task = nullptr;
    CTaskMgr* mgr = CTaskMgr::Get();
    // Progress is only tracked past start-up, and not for URLs containing the excluded path text.
    if (mgr && gApp && !gApp->IsStartup() && !urlText.Contains("Sonvi/Producer"))
        task = mgr->AddTask(urlText.ref(), nullptr);

    // The old data is released first, so a failed load leaves no data.
    Release();
    SInt32 code = 0;
    CFDataRef loaded = nullptr;
    const bool ok = CFURLCreateDataAndPropertiesFromResource(url, &loaded, properties, nullptr, &code);
    i_ref = loaded;
    // A failed load that gives no code of its own is answered as -2131.
    OSStatus status = ok ? 0 : (code != 0 ? code : -2131);

    // The fix only runs after a successful load with the flag set; Adopt releases the loaded bytes
    // in favour of the fixed ones.
    if (status == 0 && fixXMLEncoding && *fixXMLEncoding && i_ref) {
        if (CFDataRef fixed = CreateFixedXMLEncoding(i_ref)) Adopt(fixed);
    }
    // The task is closed with a final update after a failed load as well as a good one.
    if (task) {
        CPW_ProgData progress;
        task->MT_UpdateData(&progress, true);
        task->Delete();
    }
    return status;
}

void CCFData::SetBytes(const void* bytes, size_t length) {
    CFDataRef data = CFDataCreate(static_cast<const UInt8*>(bytes), static_cast<CFIndex>(length));
    // Adopt takes over the +1 data and releases what was held before.
    if (!data) throw -108;
    Adopt(data);
}

void CCFData::Set(CFDictionaryRef dict, CFDictionaryRef* errorOut) {
    if (errorOut) *errorOut = nullptr;
    CFErrorRef error = nullptr;
    // Adopt takes whatever the writer answers, so on failure the data becomes null.
    Adopt(CCFPropertyListCreateXMLData(dict, &error));
    if (error) {
        if (errorOut) *errorOut = CFErrorCopyAsDict(error);
        CFRelease(error);
    }
}

CFDictionaryRef CCFData::CopyAs_Dict(bool mutableContainers) const {
    if (!i_ref || CFDataGetLength(i_ref) == 0) return nullptr;
    const char first[2] = {static_cast<char>(CFDataGetBytePtr(i_ref)[0]), 0};
    // The first character alone decides that the data is read as JSON.
    if (SuperString(QByteArray(first, 1)).IsJSON()) {
        try {
            CCFDictionary dict;
            dict.SetJSON(GetAs_String());
            return dict.Detach();
        } catch (int) {
            return nullptr;
        }
    }
    CFPropertyListRef plist = CFPropertyListCreateFromXMLData(
        i_ref, mutableContainers ? kCFPropertyListMutableContainersAndLeaves : kCFPropertyListImmutable,
        nullptr);
    // A parsed root of another type is released and null answered.
    if (plist && CFGetTypeID(plist) == CFDictionaryGetTypeID()) return static_cast<CFDictionaryRef>(plist);
    if (plist) CFRelease(plist);
    return nullptr;
}

SuperString CCFData::GetAs_String() const {
    if (!i_ref || CFDataGetLength(i_ref) == 0) return SuperString();
    return SuperString(
        CFStringCreateWithBytes(CFDataGetBytePtr(i_ref), CFDataGetLength(i_ref), kCFStringEncodingUTF8, true),
        false);
}

CFMutableDataRef CCFData::MakeMutable() {
    // Data that is already mutable is handed back as is; the pointer stays owned by this object.
    if (i_ref && i_ref->isMutable()) return const_cast<CFMutableDataRef>(i_ref);
    CFMutableDataRef data = i_ref ? CFDataCreateMutableCopy(0, i_ref) : CFDataCreateMutable(0);
    Adopt(data);
    return data;
}

void CCFData::pad(unsigned long n) {
    if (n == 0) return;
    CFMutableDataRef data = MakeMutable();
    // The bytes added by growing the length are zeros.
    CFDataSetLength(data, CFDataGetLength(data) + static_cast<CFIndex>(n));
}

void CCFData::pad_to_multiple(unsigned long m) {
    if (m == 0) return;
    // Example: with length 10 and m 4 the leftover is 2, so two bytes are added and the length
    // becomes 12.
    const unsigned long leftover = static_cast<unsigned long>(GetLength()) % m;
    if (leftover != 0) pad(m - leftover);
    const unsigned long leftoverL = static_cast<unsigned long>(GetLength()) % m;
    SS_ASSERT(leftoverL == 0);
}

const UInt8* CCFData::GetBytePtr() const {
    // Empty data throws too, since it has no bytes to point at.
    if (!i_ref || CFDataGetLength(i_ref) == 0) throw 1;
    return CFDataGetBytePtr(i_ref);
}
