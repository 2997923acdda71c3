/*
 * Checks the XML tree reader. Files are written to a temporary folder and read with Read_XML,
 * children are looked up by name, and collectText rebuilds an element's text. Entity references
 * outside the five predefined ones stay as written. A failed CreateFromData keeps the tree when
 * there is no input and drops it when the input does not parse. The lenient read re-encodes 8-bit
 * text that the strict read rejects.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "foundation/CCFData.h"
#include "foundation/CCFPropertyList.h"
#include "foundation/CCFXmlTree.h"

namespace {

// The path is returned even if opening failed, so a failed write shows up twice: as an EXPECT
// failure here and as a failed read in the test.
QString writeFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
    const QString path = dir.filePath(QString::fromUtf8(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// The text of an element as callers collect it: text nodes as they are,
// entity references through ParseEntityRef.
SuperString collectText(CFTreeRef element) {
    ScCFReleaser<CFStringRef> text;
    for (CFIndex i = 0; i < CFTreeGetChildCount(element); ++i) {
        CCFXMLNode node;
        node.i_node = CFXMLTreeGetNode(CFTreeGetChildAtIndex(element, i));
        if (node.GetTypeCode() == kCFXMLNodeTypeEntityReference) {
            // Appends the decoded character, or the reference as written, to text; the last
            // argument is 0 in both tests.
            CCFXmlTree::ParseEntityRef(text, node, 0);
        } else if (node.GetTypeCode() == kCFXMLNodeTypeText) {
            // Each piece is added to a mutable copy of the text so far, which Adopt then makes the
            // held string; the first piece starts from an empty mutable string.
            CFMutableStringRef longer = text ? CFStringCreateMutableCopy(0, text) : CFStringCreateMutable(0);
            CFStringAppend(longer, node.GetString());
            text.Adopt(longer);
        }
    }
    return SuperString(text.Get(), true);
}

} // namespace

TEST(CCFXmlTree, FileWithEntitiesKeepsThemAsWritten) {
    QTemporaryDir dir;
    const QString path =
        writeFile(dir, "song.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<Song>\n  <Title>Rock &amp; Roll &eacute;t&#233;</Title>\n  <artist/>\n</Song>\n");
    CCFXmlTree tree;
    ASSERT_TRUE(Read_XML(SuperString(path), tree));
    CFTreeRef song = tree.GetChild("SONG"); // names match without regard to case
    ASSERT_TRUE(song);
    // Wraps the found element so that its own children can be searched by name.
    CCFXmlTree songTree(song, true);
    CFTreeRef title = songTree.GetChild("title");
    ASSERT_TRUE(title);
    // &amp; is decoded, but the named and numeric references outside the predefined set come back
    // as their text.
    EXPECT_EQ(collectText(title), SuperString("Rock & Roll &eacute;t&#233;"));
    EXPECT_TRUE(songTree.GetChild("Artist"));
    EXPECT_FALSE(songTree.GetChild("album"));
    // White space between elements is skipped.
    EXPECT_EQ(CFTreeGetChildCount(song), 2);
}

TEST(CCFXmlTree, ParseEntityRefDecodesOnlyThePredefinedFive) {
    struct Case {
        const char* name;
        const char* appended;
    };
    // The empty name appends nothing, and the case of a predefined name does not matter.
    const Case cases[] = {
        {"AMP", "&"},  {"amp", "&"},           {"lt", "<"},        {"gt", ">"}, {"quot", "\""},
        {"apos", "'"}, {"eacute", "&eacute;"}, {"#233", "&#233;"}, {"", ""}};
    for (const Case& c : cases) {
        // Each case starts from "x", so the test can see that the reference was appended to
        // existing text rather than replacing it.
        ScCFReleaser<CFStringRef> text(CFStringCreateWithCString("x", kCFStringEncodingUTF8));
        CCFXMLNode node; // no CF node: the stand-in string is used
        node.i_type = kCFXMLNodeTypeEntityReference;
        node.i_string.Adopt(CFStringCreateWithCString(c.name, kCFStringEncodingUTF8));
        CCFXmlTree::ParseEntityRef(text, node, 0);
        EXPECT_EQ(SuperString(text.Get(), true), SuperString("x") + c.appended) << c.name;
    }
}

TEST(CCFXmlTree, CreateFromDataKeepsOrEmptiesTheTree) {
    const char good[] = "<a><b/></a>";
    CCFData data;
    data.SetBytes(good, sizeof good - 1);
    CCFXmlTree tree;
    // This first tree is the one that the failing calls below must either keep or drop.
    ASSERT_TRUE(tree.CreateFromData(data, nullptr, kCFXMLParserSkipWhitespace));
    CFTreeRef before = tree.Get();

    // With no data at all the call fails and the earlier tree is kept, down to the same pointer.
    EXPECT_FALSE(tree.CreateFromData(nullptr, nullptr, 0));
    EXPECT_EQ(tree.Get(), before);

    CCFData garbage;
    garbage.SetBytes("\x01\x02<<<", 5);
    // With data that does not parse the call fails and the tree is cleared.
    EXPECT_FALSE(tree.CreateFromData(garbage, nullptr, 0));
    EXPECT_FALSE(tree.Get());
}

TEST(CCFXmlTree, ReencodingRescuesUndeclaredEightBitText) {
    QTemporaryDir dir;
    // The file has no encoding declaration and holds a byte above 127 that is not valid UTF-8 on
    // its own.
    const QString path = writeFile(dir, "latin.xml", "<t>caf\xE9</t>");
    ScCFReleaser<CFURLRef> url(CFURLCreateWithPathStr(SuperString(path)));
    CCFXmlTree strict;
    // The third argument chooses re-encoding; without it the invalid byte fails the read.
    EXPECT_FALSE(Read_XML(url, strict, false));
    CCFXmlTree lenient;
    ASSERT_TRUE(Read_XML(url, lenient, true));
    EXPECT_EQ(collectText(lenient.GetChild("t")), SuperString(QStringLiteral("café")));

    CCFXmlTree missing;
    // A file that does not exist fails the read.
    EXPECT_FALSE(Read_XML(SuperString(dir.filePath(QStringLiteral("none.xml"))), missing));
}
