// The XML tree reader: the input as a document, parsed as the lyric and
// catalogue readers parse it (white space skipped, entities kept, with or
// without the second try from Mac Roman by the input's size); the tree is
// walked, entity references turned into text and children looked up by name.

#include "FuzzSupport.h"
#include "foundation/CCFXmlTree.h"

namespace {

void Walk(CFTreeRef tree, ScCFReleaser<CFStringRef>& text, int depth) {
    if (!tree || depth > 64) return;
    CCFXmlTree wrapper(tree, true);
    (void)wrapper.GetChild("song");
    for (CFIndex i = 0, n = CFTreeGetChildCount(tree); i < n; ++i) {
        CFTreeRef child = CFTreeGetChildAtIndex(tree, i);
        CCFXMLNode node;
        node.i_node = CFXMLTreeGetNode(child);
        if (node.GetTypeCode() == kCFXMLNodeTypeEntityReference) CCFXmlTree::ParseEntityRef(text, node);
        Walk(child, text, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSetUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFDataRef bytes = CFDataCreate(data, static_cast<CFIndex>(size));
    CCFXmlTree tree;
    const CFOptionFlags options =
        kCFXMLParserSkipWhitespace | (size % 2 ? kXMLParser_ReencodeOnFailure : CFOptionFlags(0));
    if (tree.CreateFromData(bytes, nullptr, options)) {
        ScCFReleaser<CFStringRef> text(CFStringCreateWithQString(QString()));
        Walk(tree.Get(), text, 0);
    }
    CFRelease(bytes);
    return 0;
}
