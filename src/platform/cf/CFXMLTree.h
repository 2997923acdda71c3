#pragma once
// XML documents as trees of nodes. The parser is lenient where files in the
// wild need it: entity and character references are kept as written (each one
// a node of its own), undeclared entities are accepted, and a bare "&" that
// starts no reference is plain text. Attribute values are kept as written.

#include <vector>

#include "platform/cf/CFArray.h"
#include "platform/cf/CFBase.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFDictionary.h"
#include "platform/cf/CFString.h"
#include "platform/cf/CFURL.h"

enum CFXMLNodeTypeCode : CFIndex {
    kCFXMLNodeTypeDocument = 1,
    kCFXMLNodeTypeElement = 2,
    kCFXMLNodeTypeAttribute = 3,
    kCFXMLNodeTypeProcessingInstruction = 4,
    kCFXMLNodeTypeComment = 5,
    kCFXMLNodeTypeText = 6,
    kCFXMLNodeTypeCDATASection = 7,
    kCFXMLNodeTypeDocumentFragment = 8,
    kCFXMLNodeTypeEntity = 9,
    kCFXMLNodeTypeEntityReference = 10,
    kCFXMLNodeTypeDocumentType = 11,
    kCFXMLNodeTypeWhitespace = 12,
    kCFXMLNodeTypeNotation = 13,
    kCFXMLNodeTypeElementTypeDeclaration = 14,
    kCFXMLNodeTypeAttributeListDeclaration = 15,
};

// Parser options.
enum : CFOptionFlags {
    kCFXMLParserValidateDocument = 1UL << 0,
    kCFXMLParserSkipMetaData = 1UL << 1, // no comments, processing instructions or doctype
    kCFXMLParserReplacePhysicalEntities = 1UL
                                          << 2, // the five predefined and character references become text
    kCFXMLParserSkipWhitespace = 1UL << 3,      // no nodes for text that is only white space
    kCFXMLParserResolveExternalEntities = 1UL << 4,
    kCFXMLParserAddImpliedAttributes = 1UL << 5,
    kCFXMLParserNoOptions = 0,
};

// Status codes of a failed parse.
enum CFXMLParserStatusCode : CFIndex {
    kCFXMLStatusParseSuccessful = 0,
    kCFXMLErrorUnexpectedEOF = 1,
    kCFXMLErrorUnknownEncoding = 2,
    kCFXMLErrorEncodingConversionFailure = 3,
    kCFXMLErrorMalformedProcessingInstruction = 4,
    kCFXMLErrorMalformedDTD = 5,
    kCFXMLErrorMalformedName = 6,
    kCFXMLErrorMalformedCDSect = 7,
    kCFXMLErrorMalformedCloseTag = 8,
    kCFXMLErrorMalformedStartTag = 9,
    kCFXMLErrorMalformedDocument = 10,
    kCFXMLErrorElementlessDocument = 11,
    kCFXMLErrorMalformedComment = 12,
    kCFXMLErrorMalformedCharacterReference = 13,
    kCFXMLErrorMalformedParsedCharacterData = 14,
    kCFXMLErrorNoData = 15,
};

// Keys of the error dictionary of a failed parse.
extern const CFStringRef kCFXMLTreeErrorDescription; // text
extern const CFStringRef kCFXMLTreeErrorLineNumber;  // 1-based line of the fault
extern const CFStringRef kCFXMLTreeErrorLocation;    // character offset of the fault
extern const CFStringRef kCFXMLTreeErrorStatusCode;  // CFXMLParserStatusCode

struct CFXMLElementInfo {
    CFDictionaryRef attributes; // name -> value
    CFArrayRef attributeOrder;  // names as written
    Boolean isEmpty;            // written as <name/>
};
struct CFXMLProcessingInstructionInfo {
    CFStringRef dataString;
};
struct CFXMLDocumentInfo {
    CFURLRef sourceURL;
    CFStringEncoding encoding;
};
struct CFXMLExternalID {
    CFURLRef systemID;
    CFStringRef publicID;
};
struct CFXMLDocumentTypeInfo {
    CFXMLExternalID externalID;
};

// One node: its kind, its string (element name, text, entity name, comment
// text, processing-instruction target, doctype name) and the kind's details.
class CFXMLNodeObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDXMLNode;
    // Retains string and every reference inside info.
    CFXMLNodeObj(CFXMLNodeTypeCode type, CFStringRef string, const void* info);
    ~CFXMLNodeObj() override;

    CFXMLNodeTypeCode typeCode() const { return i_type; }
    CFStringRef string() const { return i_string; }
    const void* info() const;
    QString description() const override;

private:
    CFXMLNodeTypeCode i_type;
    CFStringRef i_string;
    CFXMLElementInfo i_element{};
    CFXMLProcessingInstructionInfo i_pi{};
    CFXMLDocumentInfo i_document{};
    CFXMLDocumentTypeInfo i_docType{};
};
using CFXMLNodeRef = const CFXMLNodeObj*;

CFTypeID CFXMLNodeGetTypeID();
// +1. info points to the record of the kind (CFXMLElementInfo for elements,
// and so on) or is null; its references are retained.
CFXMLNodeRef CFXMLNodeCreate(CFXMLNodeTypeCode type, CFStringRef string, const void* info,
                             CFIndex version = 1);
CFXMLNodeTypeCode CFXMLNodeGetTypeCode(CFXMLNodeRef node);
// Borrowed; may be null (the document node has none).
CFStringRef CFXMLNodeGetString(CFXMLNodeRef node);
// The kind's record, or null for kinds without one.
const void* CFXMLNodeGetInfoPtr(CFXMLNodeRef node);
CFIndex CFXMLNodeGetVersion(CFXMLNodeRef node);

// A tree of retained values. A parent retains its children; a child knows its
// parent without retaining it. Children are borrowed while the parent lives.
class CFTreeObj final : public CFObject {
public:
    static constexpr CFTypeID kTypeID = kCFTypeIDTree;
    explicit CFTreeObj(CFTypeRef info); // retains info
    ~CFTreeObj() override;

    CFTypeRef info() const { return i_info; }
    CFTreeObj* parent() const { return i_parent; }
    const std::vector<CFTreeObj*>& children() const { return i_children; }

    void appendChild(CFTreeObj* child);
    void removeAllChildren();
    QString description() const override;

private:
    CFTypeRef i_info;
    CFTreeObj* i_parent = nullptr;
    std::vector<CFTreeObj*> i_children;
};
using CFTreeRef = CFTreeObj*;
using CFXMLTreeRef = CFTreeRef;

CFTypeID CFTreeGetTypeID();
CFTreeRef CFTreeCreate(CFTypeRef info); // +1
CFTypeRef CFTreeGetInfo(CFTreeRef tree);
CFIndex CFTreeGetChildCount(CFTreeRef tree);
CFTreeRef CFTreeGetChildAtIndex(CFTreeRef tree, CFIndex idx);
CFTreeRef CFTreeGetFirstChild(CFTreeRef tree);
CFTreeRef CFTreeGetNextSibling(CFTreeRef tree);
CFTreeRef CFTreeGetParent(CFTreeRef tree);
// Retains child; a child that already has a parent is left where it is.
void CFTreeAppendChild(CFTreeRef tree, CFTreeRef child);
void CFTreeRemoveAllChildren(CFTreeRef tree);

CFXMLTreeRef CFXMLTreeCreateWithNode(CFXMLNodeRef node); // +1
CFXMLNodeRef CFXMLTreeGetNode(CFXMLTreeRef tree);

// Parses xmlData into a tree whose root is the document node. Null on
// failure; errorDict (when asked) then receives a +1 dictionary with the keys
// above. The encoding comes from a byte-order mark, else the declaration,
// else UTF-8; bytes that are not valid in it fail the parse.
CFXMLTreeRef CFXMLTreeCreateFromDataWithError(CFDataRef xmlData, CFURLRef dataSource,
                                              CFOptionFlags parseOptions, CFIndex versionOfNodes,
                                              CFDictionaryRef* errorDict);
CFXMLTreeRef CFXMLTreeCreateFromData(CFDataRef xmlData, CFURLRef dataSource, CFOptionFlags parseOptions,
                                     CFIndex versionOfNodes);
