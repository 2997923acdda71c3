/*
 * Parses XML data into the CFTree owned by CCFXmlTree, with an optional second attempt after
 * re-encoding. It also finds direct children of the root by case-insensitive name and builds text
 * from entity references. Read_XML loads a file through CCFData and passes the bytes to
 * CreateFromData with white space skipped. CCFXMLTreeCreateFromData is the single call into the
 * parser and always passes version 1. A failed parse either logs the parser's error dictionary or
 * posts an alert.
 */
#include "foundation/CCFXmlTree.h"

#include "foundation/CCFData.h"
#include "foundation/CCFPropertyList.h"
#include "foundation/Log.h"
#include "threads/Alerts.h"

CFTreeRef CCFXMLTreeCreateFromData(CFDataRef data, CFURLRef url, CFOptionFlags options,
                                   CFDictionaryRef* errorDict) {
    return CFXMLTreeCreateFromDataWithError(data, url, options, 1, errorDict);
}

bool CCFXmlTree::CreateFromData(CFDataRef data, CFURLRef url, CFOptionFlags options) {
    if (!data) return false;
    // The re-encode bit is this code's own flag, so it is read here and cleared before the options
    // reach the parser.
    const bool reencode = options & kXMLParser_ReencodeOnFailure;
    options &= ~kXMLParser_ReencodeOnFailure;
    ScCFReleaser<CFDictionaryRef> errorDict;
    CFTreeRef tree = CCFXMLTreeCreateFromData(data, url, options, errorDict.AddressOf());
    if (!tree && reencode) {
        const CFIndex n = CFDataGetLength(data);
        const UInt8* p = CFDataGetBytePtr(data);
        // FE FF and FF FE mark UTF-16 and EF BB BF marks UTF-8. The decoder is told the data is an
        // external representation, so it reads the mark and drops it.
        const bool bom = n >= 2 && ((p[0] == 0xFE && p[1] == 0xFF) || (p[0] == 0xFF && p[1] == 0xFE) ||
                                    (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF));
        SuperString text;
        if (bom)
            text.Set(CFStringCreateWithBytes(
                         p, n, p[0] == 0xEF ? kCFStringEncodingUTF8 : kCFStringEncodingUnicode, true),
                     false);
        else
            text.Set(CFStringCreateWithBytes(p, n, kCFStringEncodingMacRoman, false), false);
        // The byte-order mark makes the parser read UTF-8 whatever the
        // declaration still says.
        ustring bytes = reinterpret_cast<const unsigned char*>("\xEF\xBB\xBF");
        bytes += text.utf8();
        CCFData again;
        again.SetBytes(bytes.data(), bytes.size());
        tree = CCFXMLTreeCreateFromData(again, url, options, errorDict.AddressOf());
    }
    // The result is adopted even when it is null, so a failed parse leaves the tree empty.
    Adopt(tree);
    if (!tree) {
        // A non-empty error dictionary is logged. Otherwise the alert names the URL, or nothing
        // when there is no URL.
        if (errorDict && CFDictionaryGetCount(errorDict) > 0) {
            CCFLog(true)(errorDict.Get());
        } else {
            const SuperString where = url ? SuperString(url) : SuperString();
            PostAlert("Illegal XML file", where.c_str());
        }
    }
    return tree != nullptr;
}

CFTreeRef CCFXmlTree::GetChildNamed(CFStringRef name) const {
    if (!i_ref || !name) return nullptr;
    // Only the root's direct children are searched, and the first match wins.
    for (CFTreeRef child : i_ref->children()) {
        CFStringRef s = CFXMLNodeGetString(CFXMLTreeGetNode(child));
        if (s && CFStringCompareWithOptions(s, name, CFRangeMake(0, CFStringGetLength(s)),
                                            kCFCompareCaseInsensitive) == kCFCompareEqualTo)
            return child;
    }
    return nullptr;
}

CFTreeRef CCFXmlTree::GetChild(const char* name) const {
    if (!name) return nullptr;
    ScCFReleaser<CFStringRef> s(CFStringCreateWithCString(name, kCFStringEncodingUTF8));
    return GetChildNamed(s);
}

void CCFXmlTree::ParseEntityRef(ScCFReleaser<CFStringRef>& text, CCFXMLNode& node, short) {
    CFStringRef name = node.GetString();
    // A node with no name or an empty name appends nothing.
    if (!name || CFStringGetLength(name) == 0) return;
    SuperString entity("&");
    entity.append_CFString(name).append_char(';');
    // For example, the name "amp" becomes "&amp;" and then "&", while "eacute" stays "&eacute;".
    entity.UnEscapeAmpersands();
    // A mutable copy is built because text may hold an immutable string; adopting it releases the
    // old string.
    CFMutableStringRef longer = text ? CFStringCreateMutableCopy(0, text) : CFStringCreateMutable(0);
    CFStringAppend(longer, entity.ref());
    text.Adopt(longer);
}

bool Read_XML(CFURLRef url, CCFXmlTree& tree, bool reencode) {
    try {
        CCFData data(url, reencode);
        // An empty file counts as a failure without being parsed.
        if (data.GetLength() == 0) return false;
        return tree.CreateFromData(
            data, url, kCFXMLParserSkipWhitespace | (reencode ? kXMLParser_ReencodeOnFailure : 0));
    } catch (int) {
        return false;
    }
}

bool Read_XML(const SuperString& path, CCFXmlTree& tree) {
    ScCFReleaser<CFURLRef> url(CFURLCreateWithPathStr(path));
    if (!url) return false;
    // A path is always read without re-encoding.
    return Read_XML(url, tree, false);
}
