/*
 * Tests the XML tree parser and file URL access. parse wraps the bytes in a CFData that is
 * released on return and builds a tree, optionally returning an error dictionary that the caller
 * owns. children prints a node's children as "type:string" items joined by '|', and rootElement
 * picks the first element child. The type codes in the expected strings come from those printouts:
 * 2 element, 4 processing instruction, 5 comment, 6 text, 7 CDATA, 10 entity reference, 11
 * doctype, 12 whitespace. OwnedTree and Owned release their references through Releaser when they
 * go out of scope.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/cf/CFNumber.h"
#include "platform/cf/CFURLAccess.h"
#include "platform/cf/CFXMLTree.h"

namespace {

// Lets std::unique_ptr hold CF references and release them on scope exit.
struct Releaser {
    void operator()(CFTypeRef ref) const {
        if (ref) CFRelease(ref);
    }
};
using OwnedTree = std::unique_ptr<CFTreeObj, Releaser>;
using Owned = std::unique_ptr<const CFObject, Releaser>;

OwnedTree parse(const QByteArray& bytes, CFOptionFlags options, CFDictionaryRef* error = nullptr) {
    // The CFData is owned only for the duration of the parse call.
    Owned data(CFDataCreate(reinterpret_cast<const UInt8*>(bytes.constData()), bytes.size()));
    return OwnedTree(
        CFXMLTreeCreateFromDataWithError(static_cast<CFDataRef>(data.get()), nullptr, options, 1, error));
}

// The children of a tree as "type:string" items, for compact comparisons.
std::string children(CFTreeRef tree) {
    QStringList out;
    // The child count is read again on each pass.
    for (CFIndex i = 0; i < CFTreeGetChildCount(tree); ++i) {
        CFXMLNodeRef node = CFXMLTreeGetNode(CFTreeGetChildAtIndex(tree, i));
        out << QStringLiteral("%1:%2")
                   .arg(CFXMLNodeGetTypeCode(node))
                   .arg(CFStringToQString(CFXMLNodeGetString(node)));
    }
    return out.join(u'|').toStdString();
}

// Returns the first child that is an element, skipping doctype, comment, whitespace and other
// nodes. Returns null when the node has no element child.
CFTreeRef rootElement(CFTreeRef document) {
    for (CFIndex i = 0; i < CFTreeGetChildCount(document); ++i) {
        CFTreeRef child = CFTreeGetChildAtIndex(document, i);
        if (CFXMLNodeGetTypeCode(CFXMLTreeGetNode(child)) == kCFXMLNodeTypeElement) return child;
    }
    return nullptr;
}

} // namespace

TEST(CFXMLTree, ReferencesStayAsWrittenEvenWhenUndeclared) {
    OwnedTree doc =
        parse("<?xml version=\"1.0\"?>\n<song>Rock &amp; Roll &eacute;t&#233; &#xE9; & more</song>",
              kCFXMLParserSkipWhitespace);
    ASSERT_TRUE(doc);
    // The tree's root is a document node, and the song element is among its children.
    EXPECT_EQ(CFXMLNodeGetTypeCode(CFXMLTreeGetNode(doc.get())), kCFXMLNodeTypeDocument);
    CFTreeRef song = rootElement(doc.get());
    ASSERT_TRUE(song);
    // A bare "&" that starts no reference is text; the white space alone
    // between two references is skipped.
    EXPECT_EQ(children(song), "6:Rock |10:amp|6: Roll |10:eacute|6:t|10:#233|10:#xE9|6: & more");
}

TEST(CFXMLTree, OptionsShapeTheNodes) {
    const QByteArray xml = "<!DOCTYPE list SYSTEM \"list.dtd\"><!-- c --><list>\n  <a x='1' y=\"&amp;\"/>\n"
                           "  <?app data?><b><![CDATA[<raw>]]>&lt;&#65;&nope;</b></list>";
    OwnedTree plain = parse(xml, kCFXMLParserNoOptions);
    ASSERT_TRUE(plain);
    // With no options, the doctype and the comment stay as nodes before the root element.
    EXPECT_EQ(children(plain.get()), "11:list|5: c |2:list");
    CFTreeRef list = rootElement(plain.get());
    EXPECT_EQ(children(list), "12:\n  |2:a|12:\n  |4:app|2:b");

    // Index 1 is element "a", because index 0 is the whitespace text before it.
    auto a = static_cast<const CFXMLElementInfo*>(
        CFXMLNodeGetInfoPtr(CFXMLTreeGetNode(CFTreeGetChildAtIndex(list, 1))));
    ASSERT_TRUE(a);
    // A self-closing tag sets isEmpty.
    EXPECT_TRUE(a->isEmpty);
    EXPECT_EQ(CFArrayGetCount(a->attributeOrder), 2);
    EXPECT_EQ(CFStringToQString(static_cast<CFStringRef>(CFDictionaryGetValue(a->attributes, CFSTR("y")))),
              QStringLiteral("&amp;")); // attribute values are kept as written
    // Index 4 is "b". Its CDATA section is kept raw, and each reference, known or not, is its own
    // node.
    EXPECT_EQ(children(CFTreeGetChildAtIndex(list, 4)), "7:<raw>|10:lt|10:#65|10:nope");

    // These three options together drop the doctype, the comment, the processing instruction and
    // the whitespace nodes.
    OwnedTree lean = parse(xml, kCFXMLParserSkipWhitespace | kCFXMLParserSkipMetaData |
                                    kCFXMLParserReplacePhysicalEntities);
    ASSERT_TRUE(lean);
    EXPECT_EQ(children(lean.get()), "2:list");
    list = rootElement(lean.get());
    // The child at index 1 is now "b". Its "&lt;&#65;" is replaced and merged into the single text
    // node "<A".
    EXPECT_EQ(children(list), "2:a|2:b");
    // Replacing turns the predefined and character references into text;
    // an unknown entity still stands alone.
    EXPECT_EQ(children(CFTreeGetChildAtIndex(list, 1)), "7:<raw>|6:<A|10:nope");
}

TEST(CFXMLTree, EncodingsComeFromTheMarkOrTheDeclaration) {
    const QString text = QStringLiteral("<t>café</t>");
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Each UTF-16 form starts with its byte-order mark and then holds every code unit in that
    // order.
    QByteArray utf16le("\xFF\xFE", 2), utf16be("\xFE\xFF", 2);
    for (QChar c : text) {
        // Little endian writes the low byte first, so 'c' (0x0063) becomes 63 00.
        utf16le += static_cast<char>(c.unicode() & 0xFF), utf16le += static_cast<char>(c.unicode() >> 8);
        utf16be += static_cast<char>(c.unicode() >> 8), utf16be += static_cast<char>(c.unicode() & 0xFF);
    }
    // In every case the content decodes to "café". Under the declared Latin-1 or cp1252 encoding,
    // the byte 0xE9 is é.
    const Case cases[] = {
        {"undeclared UTF-8", text.toUtf8()},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 LE", utf16le},
        {"UTF-16 BE", utf16be},
        {"declared Latin-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>caf\xE9</t>"},
        {"declared cp1252", "<?xml version='1.0' encoding='windows-1252'?><t>caf\xE9</t>"},
    };
    for (const Case& c : cases) {
        OwnedTree doc = parse(c.bytes, kCFXMLParserNoOptions);
        ASSERT_TRUE(doc) << c.what;
        EXPECT_EQ(children(rootElement(doc.get())), "6:café") << c.what;
    }
}

TEST(CFXMLTree, BrokenDocumentsFailWithAnErrorDictionary) {
    struct Case {
        const char* xml;
        CFXMLParserStatusCode status;
    };
    // Empty data and whitespace-only data fail with different codes. Two roots, text before the
    // root, and text after it all count as a malformed document. An undeclared 0xE9 is read as
    // UTF-8 and fails conversion.
    const Case cases[] = {
        {"", kCFXMLErrorNoData},
        {"  \n ", kCFXMLErrorElementlessDocument},
        {"<a><b></a>", kCFXMLErrorMalformedCloseTag},
        {"<a>", kCFXMLErrorUnexpectedEOF},
        {"<a x='1'", kCFXMLErrorUnexpectedEOF},
        {"<a x></a>", kCFXMLErrorMalformedStartTag},
        {"<a><!-- open</a>", kCFXMLErrorMalformedComment},
        {"<a><![CDATA[x</a>", kCFXMLErrorMalformedCDSect},
        {"<a/><b/>", kCFXMLErrorMalformedDocument},
        {"text<a/>", kCFXMLErrorMalformedDocument},
        {"<a/>\ntrailing", kCFXMLErrorMalformedDocument},
        {"</a>", kCFXMLErrorMalformedCloseTag},
        {"<?xml version=\"1.0\" encoding=\"klingon\"?><a/>", kCFXMLErrorUnknownEncoding},
        {"<a>caf\xE9</a>", kCFXMLErrorEncodingConversionFailure},
        {"{\"json\": true}", kCFXMLErrorMalformedDocument},
    };
    for (const Case& c : cases) {
        CFDictionaryRef error = nullptr;
        OwnedTree doc = parse(QByteArray(c.xml), kCFXMLParserNoOptions, &error);
        EXPECT_FALSE(doc) << c.xml;
        ASSERT_TRUE(error) << c.xml;
        // The error dictionary is returned owned by the caller and is released here.
        Owned owner(error);
        // CFCast returns null when the value has another type, so it is checked before use.
        auto status = CFCast<CFNumberObj>(CFDictionaryGetValue(error, kCFXMLTreeErrorStatusCode));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->asInt64(), c.status) << c.xml;
        EXPECT_TRUE(CFCast<CFStringObj>(CFDictionaryGetValue(error, kCFXMLTreeErrorDescription)));
    }
    CFDictionaryRef error = nullptr;
    // The mismatched "</c>" sits on the document's third line, and the reported line number counts
    // from 1.
    OwnedTree doc = parse("<a>\n<b>\n</c></a>", kCFXMLParserNoOptions, &error);
    Owned owner(error);
    EXPECT_EQ(CFCast<CFNumberObj>(CFDictionaryGetValue(error, kCFXMLTreeErrorLineNumber))->asInt64(), 3);
}

TEST(CFXMLTree, DeepDocumentsAreRefusedAndDeepTreesFreeSafely) {
    QByteArray deep;
    // 5000 levels of nesting is more than the parser accepts.
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    for (int i = 0; i < 5000; ++i) deep += "</a>";
    CFDictionaryRef error = nullptr;
    EXPECT_FALSE(parse(deep, kCFXMLParserNoOptions, &error));
    ASSERT_TRUE(error);
    Owned owner(error);
    // A depth failure is reported as a malformed document, with its own description.
    EXPECT_EQ(CFCast<CFNumberObj>(CFDictionaryGetValue(error, kCFXMLTreeErrorStatusCode))->asInt64(),
              kCFXMLErrorMalformedDocument);
    EXPECT_EQ(CFStringToQString(CFCast<CFStringObj>(CFDictionaryGetValue(error, kCFXMLTreeErrorDescription))),
              QStringLiteral("Elements are nested too deeply"));
    // Refused at the first element past the limit: 2048 opened, each 3 bytes.
    EXPECT_EQ(CFCast<CFNumberObj>(CFDictionaryGetValue(error, kCFXMLTreeErrorLocation))->asInt64(), 2048 * 3);

    // Trees built by hand may be deeper than any parse; freeing one must not
    // recurse, and it frees every level: the deepest node, held here, is left
    // with only this reference and no parent.
    OwnedTree root(CFTreeCreate(nullptr));
    CFTreeRef at = root.get();
    // Each new child's creation reference is released right after it is appended, so only its
    // parent holds it.
    for (int i = 0; i < 200000; ++i) {
        CFTreeRef child = CFTreeCreate(nullptr);
        CFTreeAppendChild(at, child);
        CFRelease(child);
        at = child;
    }
    // The extra retain keeps the deepest node alive after the tree goes. A count of 2 means the
    // parent's reference plus this one.
    CFRetain(at);
    EXPECT_EQ(CFGetRetainCount(at), 2);
    // Releasing the root frees every level and drops the parents' references, leaving the deepest
    // node with a count of 1 and no parent.
    root.reset();
    EXPECT_EQ(CFGetRetainCount(at), 1);
    EXPECT_EQ(CFTreeGetParent(at), nullptr);
    CFRelease(at);
}

TEST(CFURLAccess, FileURLsRoundTripAndResourcesLoad) {
    QTemporaryDir dir;
    // The space, '%', '#' and é in the name exercise the escaping of file URLs.
    const QByteArray path = (dir.path() + QStringLiteral("/a b%#é.txt")).toUtf8();
    Owned url(CFURLCreateFromFileSystemRepresentation(reinterpret_cast<const UInt8*>(path.constData()),
                                                      path.size(), false));
    ASSERT_TRUE(url);
    auto u = static_cast<CFURLRef>(url.get());
    EXPECT_TRUE(CFStringToQString(CFURLGetString(u)).startsWith(QStringLiteral("file:///")));
    // The escapes give %20 for the space, %25 for '%', %23 for '#' and %C3%A9 for é.
    EXPECT_TRUE(CFStringToQString(CFURLGetString(u)).contains(QStringLiteral("a%20b%25%23%C3%A9.txt")));
    char back[4096];
    // Converting back must yield exactly the original path bytes.
    ASSERT_TRUE(CFURLGetFileSystemRepresentation(u, true, reinterpret_cast<UInt8*>(back), sizeof back));
    EXPECT_EQ(QByteArray(back), path);

    SInt32 status = 0;
    CFDataRef data = nullptr;
    // Before the file exists, reading fails with a not-found status and leaves the data pointer
    // null.
    EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(u, &data, nullptr, nullptr, &status));
    EXPECT_EQ(status, kCFURLResourceNotFoundError);
    EXPECT_EQ(data, nullptr);

    const UInt8 bytes[] = {1, 2, 3};
    Owned written(CFDataCreate(bytes, 3));
    // Writing creates the file, and reading it back must give equal data.
    ASSERT_TRUE(
        CFURLWriteDataAndPropertiesToResource(u, static_cast<CFDataRef>(written.get()), nullptr, &status));
    ASSERT_TRUE(CFURLCreateDataAndPropertiesFromResource(u, &data, nullptr, nullptr, &status));
    Owned read(data);
    EXPECT_TRUE(CFEqual(data, written.get()));

    Owned web(CFURLCreateWithString(CFSTR("http://example.com/x"), nullptr));
    // The http scheme is not readable here, so the read fails with the unknown-scheme status.
    EXPECT_FALSE(CFURLCreateDataAndPropertiesFromResource(static_cast<CFURLRef>(web.get()), &data, nullptr,
                                                          nullptr, &status));
    EXPECT_EQ(status, kCFURLUnknownSchemeError);
    // A relative path does not produce a file URL.
    EXPECT_FALSE(
        CFURLCreateFromFileSystemRepresentation(reinterpret_cast<const UInt8*>("relative"), 8, false));
}
