#pragma once
// CCFXmlTree: the owned tree of an XML document that is not a property list
// (store catalogues, lyric and karaoke project files). Callers walk the nodes
// themselves; entity references arrive as nodes of their own (type 10), to
// be turned into text with ParseEntityRef.

#include "foundation/ScCFTypeRef.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFXMLTree.h"

// Our own parser option: parse once more after re-encoding the data from
// Mac Roman (a byte-order mark taking precedence) when the first parse fails.
constexpr CFOptionFlags kXMLParser_ReencodeOnFailure = 0x40;

// A node as callers see it while walking: the CF node, or, when that is
// null, a type code and a string that stand in for it.
struct CCFXMLNode {
    CFXMLNodeRef i_node = nullptr;
    CFXMLNodeTypeCode i_type = CFXMLNodeTypeCode(0);
    ScCFReleaser<CFStringRef> i_string;

    CFXMLNodeTypeCode GetTypeCode() const { return i_node ? CFXMLNodeGetTypeCode(i_node) : i_type; }
    CFStringRef GetString() const { return i_node ? CFXMLNodeGetString(i_node) : i_string.Get(); }
};

class CCFXmlTree : public ScCFReleaser<CFTreeRef> {
public:
    CCFXmlTree() = default;
    // Retains ref when retain is set, else adopts it; a child tree wrapped
    // with retain set can be searched with GetChild in turn.
    explicit CCFXmlTree(CFTreeRef ref, bool retain = false) : ScCFReleaser<CFTreeRef>(ref, retain) {}
    CCFXmlTree(const CCFXmlTree&) = default;
    CCFXmlTree(CCFXmlTree&&) noexcept = default;
    CCFXmlTree& operator=(const CCFXmlTree&) = default;
    CCFXmlTree& operator=(CCFXmlTree&&) noexcept = default;
    ~CCFXmlTree() override = default;

    // Parses data into this tree. Without data nothing changes; a failed
    // parse empties the tree, logs the parser's error (or queues the alert
    // "Illegal XML file") and answers false.
    bool CreateFromData(CFDataRef data, CFURLRef url, CFOptionFlags options);

    // The first child of the root whose name matches without regard to case;
    // borrowed, null when there is none.
    CFTreeRef GetChild(const char* name) const;
    CFTreeRef GetChildNamed(CFStringRef name) const;

    // Appends the text of an entity-reference node to text: the five
    // predefined entities become their characters, any other reference stays
    // as written ("&eacute;").
    static void ParseEntityRef(ScCFReleaser<CFStringRef>& text, CCFXMLNode& node, short = 0);
};

// +1 tree of data, or null; errorDict (when asked) receives the parser's +1
// error dictionary.
CFTreeRef CCFXMLTreeCreateFromData(CFDataRef data, CFURLRef url, CFOptionFlags options,
                                   CFDictionaryRef* errorDict);

// Loads the file and parses it, skipping white space and keeping entity
// references. With reencode, undeclared text that is not UTF-8 is read as
// Windows Latin-1 and a failed parse is tried once more from Mac Roman.
bool Read_XML(CFURLRef url, CCFXmlTree& tree, bool reencode);
bool Read_XML(const SuperString& path, CCFXmlTree& tree);
