// A small, forgiving XML tokenizer that builds node trees. It keeps what the
// document says (references as written, attribute values untouched) and
// fails only on faults that leave the structure unclear: unbalanced tags,
// broken markup, text outside the root element, bytes not in the encoding.

#include "platform/cf/CFXMLTree.h"

#include <algorithm>

#include "platform/cf/CFNumber.h"

// The error dictionary's keys; each key's text is the same as its constant's name, and
// createErrorDictionary fills all four.
const CFStringRef kCFXMLTreeErrorDescription = CFSTR("kCFXMLTreeErrorDescription");
const CFStringRef kCFXMLTreeErrorLineNumber = CFSTR("kCFXMLTreeErrorLineNumber");
const CFStringRef kCFXMLTreeErrorLocation = CFSTR("kCFXMLTreeErrorLocation");
const CFStringRef kCFXMLTreeErrorStatusCode = CFSTR("kCFXMLTreeErrorStatusCode");

namespace {

// Retains ref only when it is non-null, so optional CF references can be retained without checking
// at each call.
template <class T>
void retainIf(T ref) {
    if (ref) CFRetain(ref);
}
// Releases ref only when it is non-null; the destructors below rely on this for info fields that
// were never set.
template <class T>
void releaseIf(T ref) {
    if (ref) CFRelease(ref);
}

} // namespace

// ---------------------------------------------------------------------------
// Nodes

CFXMLNodeObj::CFXMLNodeObj(CFXMLNodeTypeCode type, CFStringRef string, const void* info)
    : CFObject(kTypeID), i_type(type), i_string(string) {
    // The node holds its own reference to the string; the caller keeps and releases its own.
    retainIf(i_string);
    // With no info, the node keeps only its type and string, whatever the type is.
    if (!info) return;
    switch (type) {
    case kCFXMLNodeTypeElement:
        // The struct is copied by value, so the references inside it are retained here to match
        // the releases in the destructor.
        i_element = *static_cast<const CFXMLElementInfo*>(info);
        retainIf(i_element.attributes);
        retainIf(i_element.attributeOrder);
        break;
    case kCFXMLNodeTypeProcessingInstruction:
        i_pi = *static_cast<const CFXMLProcessingInstructionInfo*>(info);
        retainIf(i_pi.dataString);
        break;
    case kCFXMLNodeTypeDocument:
        i_document = *static_cast<const CFXMLDocumentInfo*>(info);
        retainIf(i_document.sourceURL);
        break;
    case kCFXMLNodeTypeDocumentType:
        i_docType = *static_cast<const CFXMLDocumentTypeInfo*>(info);
        retainIf(i_docType.externalID.systemID);
        retainIf(i_docType.externalID.publicID);
        break;
    // Other node types, such as text, comment or whitespace, carry no info, and info() returns
    // null for them.
    default:
        break;
    }
}

// Every info kind's references are released, not just those of i_type; releaseIf skips the ones
// that are null.
CFXMLNodeObj::~CFXMLNodeObj() {
    releaseIf(i_string);
    releaseIf(i_element.attributes);
    releaseIf(i_element.attributeOrder);
    releaseIf(i_pi.dataString);
    releaseIf(i_document.sourceURL);
    releaseIf(i_docType.externalID.systemID);
    releaseIf(i_docType.externalID.publicID);
}

// Returns a pointer into the node itself, which stays valid only while the node lives; its struct
// type follows from the type code.
const void* CFXMLNodeObj::info() const {
    switch (i_type) {
    case kCFXMLNodeTypeElement:
        return &i_element;
    case kCFXMLNodeTypeProcessingInstruction:
        return &i_pi;
    case kCFXMLNodeTypeDocument:
        return &i_document;
    case kCFXMLNodeTypeDocumentType:
        return &i_docType;
    default:
        return nullptr;
    }
}

QString CFXMLNodeObj::description() const {
    return QStringLiteral("<CFXMLNode type %1 %2>").arg(i_type).arg(i_string ? i_string->text() : QString());
}

CFTypeID CFXMLNodeGetTypeID() {
    return kCFTypeIDXMLNode;
}

// The version argument is ignored; the node comes back +1 and its creator releases it.
CFXMLNodeRef CFXMLNodeCreate(CFXMLNodeTypeCode type, CFStringRef string, const void* info, CFIndex) {
    return new CFXMLNodeObj(type, string, info);
}

CFXMLNodeTypeCode CFXMLNodeGetTypeCode(CFXMLNodeRef node) {
    // A null node reports type code 0.
    return node ? node->typeCode() : CFXMLNodeTypeCode(0);
}

CFStringRef CFXMLNodeGetString(CFXMLNodeRef node) {
    return node ? node->string() : nullptr;
}

const void* CFXMLNodeGetInfoPtr(CFXMLNodeRef node) {
    return node ? node->info() : nullptr;
}

CFIndex CFXMLNodeGetVersion(CFXMLNodeRef node) {
    // The version is 1 for any non-null node and 0 for null.
    return node ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Trees

CFTreeObj::CFTreeObj(CFTypeRef info) : CFObject(kTypeID), i_info(info) {
    // The tree keeps its own reference to info until it is destroyed.
    retainIf(i_info);
}

CFTreeObj::~CFTreeObj() {
    // Children are let go before the tree's own info is released.
    removeAllChildren();
    releaseIf(i_info);
}

// Refuses a null child, a child that already has a parent, and the tree itself, so a child sits
// under only one parent.
void CFTreeObj::appendChild(CFTreeObj* child) {
    if (!child || child->i_parent || child == this) return;
    // The parent holds one reference on each child, so the caller may release its own reference
    // after appending.
    child->retain();
    child->i_parent = this;
    i_children.push_back(child);
}

void CFTreeObj::removeAllChildren() {
    // Iterative, so that freeing a deep tree cannot exhaust the stack: a
    // child about to be freed hands its own children to this list first.
    std::vector<CFTreeObj*> pending;
    // Emptying i_children up front leaves this tree with no children even while the loop is still
    // releasing them.
    pending.swap(i_children);
    while (!pending.empty()) {
        CFTreeObj* child = pending.back();
        pending.pop_back();
        // The parent link is cleared even for a child that outlives this release, so it can be
        // appended elsewhere.
        child->i_parent = nullptr;
        // A count of 1 means the release below will free this child. Its children are moved onto
        // the list first, so its destructor finds none to release and does not recurse. A chain
        // 100000 deep is freed in this loop, not through 100000 nested destructors. A child still
        // held elsewhere keeps its subtree.
        if (child->retainCount() == 1) {
            for (CFTreeObj* grandChild : child->i_children) pending.push_back(grandChild);
            child->i_children.clear();
        }
        CFRelease(child);
    }
}

QString CFTreeObj::description() const {
    return QStringLiteral("<CFTree %1 children>").arg(i_children.size());
}

CFTypeID CFTreeGetTypeID() {
    return kCFTypeIDTree;
}

CFTreeRef CFTreeCreate(CFTypeRef info) {
    // Returns a +1 tree.
    return new CFTreeObj(info);
}

CFTypeRef CFTreeGetInfo(CFTreeRef tree) {
    return tree ? tree->info() : nullptr;
}

CFIndex CFTreeGetChildCount(CFTreeRef tree) {
    return tree ? static_cast<CFIndex>(tree->children().size()) : 0;
}

CFTreeRef CFTreeGetChildAtIndex(CFTreeRef tree, CFIndex idx) {
    // Out-of-range indexes, negative ones included, give null rather than failing.
    if (!tree || idx < 0 || idx >= CFTreeGetChildCount(tree)) return nullptr;
    return tree->children()[static_cast<size_t>(idx)];
}

CFTreeRef CFTreeGetFirstChild(CFTreeRef tree) {
    return CFTreeGetChildAtIndex(tree, 0);
}

CFTreeRef CFTreeGetNextSibling(CFTreeRef tree) {
    // A tree with no parent has no siblings.
    if (!tree || !tree->parent()) return nullptr;
    const auto& siblings = tree->parent()->children();
    // The sibling is found by a linear search of the parent's children, so walking n siblings this
    // way costs on the order of n squared steps.
    auto it = std::find(siblings.begin(), siblings.end(), tree);
    if (it == siblings.end() || ++it == siblings.end()) return nullptr;
    return *it;
}

CFTreeRef CFTreeGetParent(CFTreeRef tree) {
    return tree ? tree->parent() : nullptr;
}

void CFTreeAppendChild(CFTreeRef tree, CFTreeRef child) {
    if (tree) tree->appendChild(child);
}

void CFTreeRemoveAllChildren(CFTreeRef tree) {
    if (tree) tree->removeAllChildren();
}

CFXMLTreeRef CFXMLTreeCreateWithNode(CFXMLNodeRef node) {
    // An XML tree is a plain tree whose info is its node; the tree retains the node.
    return CFTreeCreate(node);
}

CFXMLNodeRef CFXMLTreeGetNode(CFXMLTreeRef tree) {
    return CFCast<CFXMLNodeObj>(CFTreeGetInfo(tree));
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

// Deeper documents are refused rather than risking the stack of whoever walks
// them.
constexpr size_t kMaxDepth = 2048;

// A parse failure: its status code, a message, and an index into the decoded text counted in
// UTF-16 units.
struct ParseFault {
    CFXMLParserStatusCode code = kCFXMLStatusParseSuccessful;
    QString description;
    qsizetype location = 0;
};

// Only the four XML white-space characters count; other Unicode spaces do not.
bool isXMLSpace(char16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameStart(char16_t c) {
    // ASCII letters, '_', ':' and any unit at or above 0x80 may start a name, so every non-ASCII
    // character is accepted without further checks.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(char16_t c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// An empty string counts as all white space.
bool isAllSpace(const QString& s) {
    return std::all_of(s.begin(), s.end(), [](QChar c) { return isXMLSpace(c.unicode()); });
}

// The encoding named by a declaration; InvalidId for names we do not know.
CFStringEncoding encodingNamed(QByteArray name) {
    // The name is matched with surrounding spaces removed and letters lowered, so " UTF-8 " is
    // found.
    name = name.trimmed().toLower();
    if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii" || name == "utf-16" ||
        name == "unicode")
        return kCFStringEncodingUTF8; // 8-bit bytes that call themselves UTF-16 are
                                      // ASCII at heart
    if (name == "iso-8859-1" || name == "iso_8859-1" || name == "latin1" || name == "latin-1" || name == "l1")
        return kCFStringEncodingISOLatin1;
    if (name == "windows-1252" || name == "cp1252" || name == "x-cp1252")
        return kCFStringEncodingWindowsLatin1;
    if (name == "macintosh" || name == "x-mac-roman" || name == "macroman" || name == "mac")
        return kCFStringEncodingMacRoman;
    // An unknown name fails the whole parse in decodeDocument; it does not fall back to a default.
    return kCFStringEncodingInvalidId;
}

// The value of encoding="..." in a leading declaration, or empty.
QByteArray declaredEncoding(const UInt8* p, size_t n) {
    // Only the first 512 bytes are searched for the declaration.
    const QByteArray head(reinterpret_cast<const char*>(p), static_cast<qsizetype>(std::min<size_t>(n, 512)));
    // The declaration counts only when "<?xml" is the very first thing in the bytes.
    if (!head.startsWith("<?xml")) return {};
    const qsizetype end = head.indexOf("?>");
    // Without "?>", the whole head is searched.
    const QByteArray decl = head.left(end < 0 ? head.size() : end);
    // Takes the first "encoding" in the declaration.
    qsizetype at = decl.indexOf("encoding");
    if (at < 0) return {};
    // Steps past the eight letters of "encoding".
    at += 8;
    while (at < decl.size() && isXMLSpace(static_cast<char16_t>(decl[at]))) ++at;
    // A missing '=' means no encoding was declared, which is not an error.
    if (at >= decl.size() || decl[at] != '=') return {};
    ++at;
    while (at < decl.size() && isXMLSpace(static_cast<char16_t>(decl[at]))) ++at;
    if (at >= decl.size() || (decl[at] != '"' && decl[at] != '\'')) return {};
    const char quote = decl[at++];
    // The value runs to the matching quote, so `encoding = 'latin1'` gives "latin1".
    const qsizetype close = decl.indexOf(quote, at);
    if (close < 0) return {};
    return decl.mid(at, close - at);
}

// Decodes the document's bytes; false with a fault when they cannot be read.
bool decodeDocument(CFDataRef data, QString& text, CFStringEncoding& encoding, ParseFault& fault) {
    // The encoding is chosen by a byte-order mark first, then by a UTF-16 pattern for "<?", then
    // by the declaration; when none of these is found it is UTF-8.
    const UInt8* p = CFDataGetBytePtr(data);
    size_t n = static_cast<size_t>(CFDataGetLength(data));
    encoding = kCFStringEncodingUTF8;
    // A UTF-8 mark is stripped, and any declaration after it is not consulted.
    if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        p += 3, n -= 3;
    } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        p += 2, n -= 2, encoding = kCFStringEncodingUTF16BE;
    } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        p += 2, n -= 2, encoding = kCFStringEncodingUTF16LE;
    } else if (n >= 4 && p[0] == 0 && p[1] == '<' && p[2] == 0 && p[3] == '?') {
        // "<?" in UTF-16 without a mark: the bytes are decoded as they are, with nothing stripped.
        encoding = kCFStringEncodingUTF16BE;
    } else if (n >= 4 && p[0] == '<' && p[1] == 0 && p[2] == '?' && p[3] == 0) {
        encoding = kCFStringEncodingUTF16LE;
    } else {
        // A declared encoding is read only for 8-bit input, because the search works on raw bytes.
        const QByteArray name = declaredEncoding(p, n);
        if (!name.isEmpty()) {
            encoding = encodingNamed(name);
            if (encoding == kCFStringEncodingInvalidId) {
                fault = {kCFXMLErrorUnknownEncoding,
                         QStringLiteral("Encountered unknown encoding %1").arg(QString::fromLatin1(name)), 0};
                return false;
            }
        }
    }
    // Decoding fails with null when the bytes are not valid in the chosen encoding.
    CFStringRef s = CFStringCreateWithBytes(p, static_cast<CFIndex>(n), encoding, false);
    if (!s) {
        fault = {kCFXMLErrorEncodingConversionFailure,
                 QStringLiteral("Encountered bytes that are not valid in the document's encoding"), 0};
        return false;
    }
    // The decoded text is copied out, so the temporary string can be released at once.
    text = s->text();
    CFRelease(s);
    return true;
}

// One forward pass over decoded text. It builds the tree directly and keeps open elements on a
// stack; the first fault stops the pass.
class Parser {
public:
    // The text is held by reference, so it must outlive the parser.
    Parser(const QString& text, CFOptionFlags options) : i_s(text), i_options(options) {}
    // Frees the partial tree after a failed run; after a successful run i_document is null and
    // nothing is released.
    ~Parser() { releaseIf(i_document); }

    // The document tree (+1), or null with fault() filled.
    CFTreeRef run(CFURLRef source, CFStringEncoding encoding);
    const ParseFault& fault() const { return i_fault; }

private:
    // Returns false, so callers can write `return fail(...)` or `ok = fail(...)`.
    bool fail(CFXMLParserStatusCode code, const QString& why, qsizetype at) {
        i_fault = {code, why, at};
        return false;
    }
    // Matches an ASCII literal at i_pos; false when the text ends first.
    bool has(const char* lit) const {
        const qsizetype n = static_cast<qsizetype>(strlen(lit));
        if (i_pos + n > i_s.size()) return false;
        for (qsizetype i = 0; i < n; ++i)
            if (i_s[i_pos + i].unicode() != static_cast<char16_t>(lit[i])) return false;
        return true;
    }
    qsizetype find(const char* lit, qsizetype from) const { return i_s.indexOf(QLatin1String(lit), from); }
    void skipSpace() {
        while (i_pos < i_s.size() && isXMLSpace(i_s[i_pos].unicode())) ++i_pos;
    }
    // Nodes go into the innermost open element, or into the document when none is open, so
    // comments and instructions outside the root become children of the document.
    CFTreeRef current() const { return i_stack.empty() ? i_document : i_stack.back(); }
    bool inRoot() const { return !i_stack.empty(); }
    bool wantsMeta() const { return !(i_options & kCFXMLParserSkipMetaData); }

    // The new tree is retained only by its parent, so i_lastAdded borrows a pointer that stays
    // valid while the tree holds it.
    void addNode(CFXMLNodeTypeCode type, const QString& string, const void* info = nullptr) {
        CFStringRef s = CFStringCreateWithQString(string);
        CFXMLNodeRef node = CFXMLNodeCreate(type, s, info);
        CFTreeRef tree = CFXMLTreeCreateWithNode(node);
        CFTreeAppendChild(current(), tree);
        CFRelease(tree);
        CFRelease(node);
        CFRelease(s);
        i_lastAdded = tree;
    }
    bool flushText();
    bool parseReference();
    bool parseComment();
    bool parseCDATA();
    bool parseDoctype();
    bool parseProcessingInstruction();
    bool parseCloseTag();
    bool parseStartTag();
    bool parseQuoted(QString& out);

    // Borrowed text; every position below is an index into it.
    const QString& i_s;
    CFOptionFlags i_options;
    // The scan position in UTF-16 units.
    qsizetype i_pos = 0;
    // The document tree, owned here (+1) until run hands it to the caller.
    CFTreeRef i_document = nullptr;
    std::vector<CFTreeRef> i_stack; // open elements, borrowed from the tree
    CFTreeRef i_lastAdded = nullptr;
    // Set by the first start tag that completes.
    bool i_rootSeen = false;
    // Set when the root element ends; any later start tag or non-blank text fails.
    bool i_rootClosed = false;
    // Pending character data, which gathers text runs, literal '&'s and replaced references into
    // one node.
    QString i_text;
    // Where the pending text began, used as the fault location.
    qsizetype i_textStart = 0;
    ParseFault i_fault;
};

// Turns the pending text into one node. Outside the root, only white space is allowed there, and
// it is dropped.
bool Parser::flushText() {
    if (i_text.isEmpty()) return true;
    QString text;
    // Swapping leaves i_text empty before any node is made.
    text.swap(i_text);
    const bool blank = isAllSpace(text);
    if (!inRoot()) {
        if (blank) return true;
        return fail(kCFXMLErrorMalformedDocument,
                    i_rootClosed ? QStringLiteral("Extra content at the end of the document")
                                 : QStringLiteral("Text is not allowed before the root element"),
                    i_textStart);
    }
    if (blank) {
        // Blank text inside the root becomes a whitespace node unless kCFXMLParserSkipWhitespace
        // is set.
        if (!(i_options & kCFXMLParserSkipWhitespace)) addNode(kCFXMLNodeTypeWhitespace, text);
        return true;
    }
    addNode(kCFXMLNodeTypeText, text);
    return true;
}

// At "&". A well-formed reference becomes a node of its own (or text when
// the physical entities are replaced); anything else is a literal "&".
bool Parser::parseReference() {
    const qsizetype start = i_pos;
    qsizetype at = start + 1;
    QString name;
    char32_t code = 0;
    bool numeric = false;
    bool ok = false;
    // A numeric reference is "&#" then decimal digits, or "&#x" then hex digits, then ';'.
    if (at < i_s.size() && i_s[at] == u'#') {
        numeric = true;
        ++at;
        const bool hex = at < i_s.size() && (i_s[at] == u'x' || i_s[at] == u'X');
        if (hex) ++at;
        const qsizetype digitsStart = at;
        auto isDigit = [hex](char16_t c) {
            return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        };
        while (at < i_s.size() && at - digitsStart < 8 && isDigit(i_s[at].unicode())) ++at;
        // There must be at least one digit and a ';' right after the digits.
        if (at > digitsStart && at < i_s.size() && i_s[at] == u';') {
            bool converted = false;
            const qulonglong value =
                QStringView(i_s).mid(digitsStart, at - digitsStart).toULongLong(&converted, hex ? 16 : 10);
            ok = converted;
            // Values above 0x10FFFF give code 0, which is never replaced: "&#x110000;" stays a
            // reference node named "#x110000".
            code = value <= 0x10FFFF ? static_cast<char32_t>(value) : 0;
            // The name is what lies between '&' and ';', such as "amp" or "#x41".
            name = i_s.mid(start + 1, at - start - 1);
        }
    } else if (at < i_s.size() && isNameStart(i_s[at].unicode())) {
        while (at < i_s.size() && at - start < 64 && isNameChar(i_s[at].unicode())) ++at;
        if (at < i_s.size() && i_s[at] == u';') {
            ok = true;
            name = i_s.mid(start + 1, at - start - 1);
        }
    }
    // Only the '&' is consumed; the characters after it are read again as ordinary text.
    if (!ok) {
        if (i_text.isEmpty()) i_textStart = i_pos;
        i_text += u'&';
        ++i_pos;
        return true;
    }
    i_pos = at + 1;

    // Only numeric scalar values and the five predefined names are replaced; any other named
    // reference still becomes a node.
    if (i_options & kCFXMLParserReplacePhysicalEntities) {
        QString replacement;
        if (numeric) {
            // Zero and surrogate code points are not replaced.
            const bool scalar = code != 0 && code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF);
            if (scalar) replacement = QString::fromUcs4(&code, 1);
        } else if (name == u"lt") {
            replacement = QStringLiteral("<");
        } else if (name == u"gt") {
            replacement = QStringLiteral(">");
        } else if (name == u"amp") {
            replacement = QStringLiteral("&");
        } else if (name == u"quot") {
            replacement = QStringLiteral("\"");
        } else if (name == u"apos") {
            replacement = QStringLiteral("'");
        }
        if (!replacement.isEmpty()) {
            if (!inRoot())
                return fail(kCFXMLErrorMalformedDocument,
                            QStringLiteral("A reference is not allowed outside the root element"), start);
            // The replacement joins the text around it, so "a&amp;b" gives one text node "a&b".
            if (i_text.isEmpty()) i_textStart = start;
            i_text += replacement;
            return true;
        }
    }
    // Pending text is flushed first, so the nodes keep the document's order.
    if (!flushText()) return false;
    if (!inRoot())
        return fail(kCFXMLErrorMalformedDocument,
                    QStringLiteral("A reference is not allowed outside the root element"), start);
    addNode(kCFXMLNodeTypeEntityReference, name);
    return true;
}

// At "<!--". The search for "-->" starts after the four opening characters, so "<!-->" does not
// close itself.
bool Parser::parseComment() {
    const qsizetype end = find("-->", i_pos + 4);
    if (end < 0) return fail(kCFXMLErrorMalformedComment, QStringLiteral("Unterminated comment"), i_pos);
    // The content goes between the markers, and the node is dropped under
    // kCFXMLParserSkipMetaData.
    if (wantsMeta()) addNode(kCFXMLNodeTypeComment, i_s.mid(i_pos + 4, end - i_pos - 4));
    i_pos = end + 3;
    return true;
}

bool Parser::parseCDATA() {
    // At "<![CDATA[", which is nine characters long. CDATA nodes are kept whatever the options
    // are.
    const qsizetype end = find("]]>", i_pos + 9);
    if (end < 0) return fail(kCFXMLErrorMalformedCDSect, QStringLiteral("Unterminated CDATA section"), i_pos);
    // Placement is checked after the terminator, so an unterminated section reports that fault
    // first.
    if (!inRoot())
        return fail(kCFXMLErrorMalformedDocument,
                    QStringLiteral("CDATA is not allowed outside the root element"), i_pos);
    addNode(kCFXMLNodeTypeCDATASection, i_s.mid(i_pos + 9, end - i_pos - 9));
    i_pos = end + 3;
    return true;
}

// The value runs to the next quote of the same kind, with no escapes. On false, i_pos has not
// moved.
bool Parser::parseQuoted(QString& out) {
    if (i_pos >= i_s.size() || (i_s[i_pos] != u'"' && i_s[i_pos] != u'\'')) return false;
    const QChar quote = i_s[i_pos];
    const qsizetype close = i_s.indexOf(quote, i_pos + 1);
    if (close < 0) return false;
    out = i_s.mid(i_pos + 1, close - i_pos - 1);
    i_pos = close + 1;
    return true;
}

bool Parser::parseDoctype() {
    const qsizetype start = i_pos;
    // A document type after the root has started is refused.
    if (i_rootSeen)
        return fail(kCFXMLErrorMalformedDTD,
                    QStringLiteral("A document type must come before the root element"), start);
    // Steps past "<!DOCTYPE", which is nine characters long.
    i_pos += 9;
    skipSpace();
    const qsizetype nameStart = i_pos;
    while (i_pos < i_s.size() && isNameChar(i_s[i_pos].unicode())) ++i_pos;
    const QString name = i_s.mid(nameStart, i_pos - nameStart);
    skipSpace();
    QString publicID, systemID;
    // The keywords are case-sensitive and the quoted IDs are optional; a missing ID stays empty
    // and is stored as null.
    if (i_s.mid(i_pos, 6) == u"PUBLIC") {
        i_pos += 6;
        skipSpace();
        parseQuoted(publicID);
        skipSpace();
        parseQuoted(systemID);
    } else if (i_s.mid(i_pos, 6) == u"SYSTEM") {
        i_pos += 6;
        skipSpace();
        parseQuoted(systemID);
    }
    // The internal subset is skipped as a whole; quotes may hide brackets.
    int depth = 0;
    QChar quote;
    for (; i_pos < i_s.size(); ++i_pos) {
        const QChar c = i_s[i_pos];
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            if (depth > 0) quote = c;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']') {
            --depth;
        } else if (c == u'>' && depth <= 0) {
            break;
        }
    }
    if (i_pos >= i_s.size())
        return fail(kCFXMLErrorMalformedDTD, QStringLiteral("Unterminated document type"), start);
    ++i_pos;
    // The name check comes after the whole declaration is read, so the fault points at its start.
    if (name.isEmpty())
        return fail(kCFXMLErrorMalformedDTD, QStringLiteral("A document type needs a name"), start);
    if (wantsMeta()) {
        CFXMLDocumentTypeInfo info{};
        CFStringRef sys = systemID.isEmpty() ? nullptr : CFStringCreateWithQString(systemID);
        // The system ID is stored as a URL made from its text.
        info.externalID.systemID = sys ? CFURLCreateWithString(sys, nullptr) : nullptr;
        info.externalID.publicID = publicID.isEmpty() ? nullptr : CFStringCreateWithQString(publicID);
        // The node retains the IDs it is given, so the local references are released right after.
        addNode(kCFXMLNodeTypeDocumentType, name, &info);
        releaseIf(sys);
        releaseIf(info.externalID.systemID);
        releaseIf(info.externalID.publicID);
    }
    return true;
}

// At "<?". The target runs from just after "<?" to the first white space or to "?>"; the rest,
// trimmed, is the data.
bool Parser::parseProcessingInstruction() {
    const qsizetype start = i_pos;
    const qsizetype end = find("?>", i_pos + 2);
    if (end < 0)
        return fail(kCFXMLErrorMalformedProcessingInstruction,
                    QStringLiteral("Unterminated processing instruction"), start);
    qsizetype at = i_pos + 2;
    while (at < end && !isXMLSpace(i_s[at].unicode())) ++at;
    const QString target = i_s.mid(i_pos + 2, at - i_pos - 2);
    // The whole instruction is consumed before the target is checked.
    i_pos = end + 2;
    if (target.isEmpty())
        return fail(kCFXMLErrorMalformedProcessingInstruction,
                    QStringLiteral("A processing instruction needs a target"), start);
    // A target of "xml" in any letter case is skipped wherever it appears.
    if (target.compare(u"xml", Qt::CaseInsensitive) == 0) return true; // the declaration, read already
    if (wantsMeta()) {
        CFXMLProcessingInstructionInfo info{};
        info.dataString = CFStringCreateWithQString(i_s.mid(at, end - at).trimmed());
        addNode(kCFXMLNodeTypeProcessingInstruction, target, &info);
        // The node retains its own copy of the data string, so the local one is released.
        CFRelease(info.dataString);
    }
    return true;
}

// The name is everything between "</" and '>', trimmed, and it must equal the open element's name
// exactly.
bool Parser::parseCloseTag() {
    const qsizetype start = i_pos;
    const qsizetype end = i_s.indexOf(u'>', i_pos + 2);
    if (end < 0) return fail(kCFXMLErrorUnexpectedEOF, QStringLiteral("Unterminated close tag"), start);
    const QString name = i_s.mid(i_pos + 2, end - i_pos - 2).trimmed();
    if (!inRoot())
        return fail(kCFXMLErrorMalformedCloseTag,
                    QStringLiteral("Close tag </%1> without an open element").arg(name), start);
    const QString open = CFStringToQString(CFXMLNodeGetString(CFXMLTreeGetNode(i_stack.back())));
    if (name != open)
        return fail(kCFXMLErrorMalformedCloseTag,
                    QStringLiteral("Close tag </%1> does not match the open element <%2>").arg(name, open),
                    start);
    i_stack.pop_back();
    // Closing the outermost element ends the root, and any later start tag fails.
    if (i_stack.empty()) i_rootClosed = true;
    i_pos = end + 1;
    return true;
}

bool Parser::parseStartTag() {
    const qsizetype start = i_pos;
    if (i_rootClosed)
        return fail(kCFXMLErrorMalformedDocument, QStringLiteral("Extra content at the end of the document"),
                    start);
    // At most 2048 elements can be open at once; the next nested start tag fails.
    if (i_stack.size() >= kMaxDepth)
        return fail(kCFXMLErrorMalformedDocument, QStringLiteral("Elements are nested too deeply"), start);
    ++i_pos;
    const qsizetype nameStart = i_pos;
    while (i_pos < i_s.size() && isNameChar(i_s[i_pos].unicode())) ++i_pos;
    const QString name = i_s.mid(nameStart, i_pos - nameStart);

    CFMutableDictionaryRef attributes = CFDictionaryCreateMutable(0);
    CFMutableArrayRef order = CFArrayCreateMutable(0);
    bool isEmpty = false;
    bool closed = false;
    bool ok = true;
    while (ok) {
        const qsizetype before = i_pos;
        skipSpace();
        if (i_pos >= i_s.size()) {
            ok = fail(kCFXMLErrorUnexpectedEOF, QStringLiteral("Unterminated start tag <%1>").arg(name),
                      start);
            break;
        }
        if (i_s[i_pos] == u'>') {
            ++i_pos;
            closed = true;
            break;
        }
        if (has("/>")) {
            i_pos += 2;
            closed = isEmpty = true;
            break;
        }
        const qsizetype attrStart = i_pos;
        while (i_pos < i_s.size() && isNameChar(i_s[i_pos].unicode())) ++i_pos;
        // An attribute name must start with a name-start character, so "1x" or a stray quote
        // fails.
        if (i_pos == attrStart || i_pos == before || !isNameStart(i_s[attrStart].unicode())) {
            ok = fail(kCFXMLErrorMalformedStartTag, QStringLiteral("Malformed attribute in <%1>").arg(name),
                      i_pos);
            break;
        }
        const QString attrName = i_s.mid(attrStart, i_pos - attrStart);
        skipSpace();
        if (i_pos >= i_s.size() || i_s[i_pos] != u'=') {
            ok = fail(kCFXMLErrorMalformedStartTag, QStringLiteral("Attribute %1 has no value").arg(attrName),
                      i_pos);
            break;
        }
        ++i_pos;
        skipSpace();
        QString value;
        // Quoted values are stored as written, with no references expanded and no white space
        // normalized.
        if (!parseQuoted(value)) {
            // Unquoted values run to white space or the end of the tag.
            const qsizetype valueStart = i_pos;
            // An unquoted value ends at white space, '>' or "/>", so `<a x=1/>` gives x="1" and an
            // empty element.
            while (i_pos < i_s.size() && !isXMLSpace(i_s[i_pos].unicode()) && i_s[i_pos] != u'>' &&
                   !has("/>"))
                ++i_pos;
            if (i_pos == valueStart) {
                ok = fail(kCFXMLErrorMalformedStartTag,
                          QStringLiteral("Attribute %1 has no value").arg(attrName), i_pos);
                break;
            }
            value = i_s.mid(valueStart, i_pos - valueStart);
        }
        CFStringRef key = CFStringCreateWithQString(attrName);
        CFStringRef val = CFStringCreateWithQString(value);
        // For a repeated attribute the last value wins and the first position is kept: `x="1"
        // x="2"` gives x="2" with x listed once.
        if (!CFDictionaryContainsKey(attributes, key)) CFArrayAppendValue(order, key);
        CFDictionarySetValue(attributes, key, val);
        CFRelease(key);
        CFRelease(val);
    }
    // A failed tag adds no node. The dictionary and array are released on every path, and the node
    // keeps its own references to them.
    if (ok && closed) {
        CFXMLElementInfo info{attributes, order, isEmpty};
        addNode(kCFXMLNodeTypeElement, name, &info);
        i_rootSeen = true;
        if (!isEmpty) {
            i_stack.push_back(i_lastAdded);
        } else if (i_stack.empty()) {
            i_rootClosed = true;
        }
    }
    CFRelease(attributes);
    CFRelease(order);
    return ok;
}

CFTreeRef Parser::run(CFURLRef source, CFStringEncoding encoding) {
    // The document node records the source URL and the encoding that was detected.
    CFXMLDocumentInfo docInfo{source, encoding};
    CFXMLNodeRef docNode = CFXMLNodeCreate(kCFXMLNodeTypeDocument, nullptr, &docInfo);
    i_document = CFXMLTreeCreateWithNode(docNode);
    CFRelease(docNode);

    bool ok = true;
    const qsizetype n = i_s.size();
    // Each pass consumes input or stops on a fault, and the first fault ends the loop.
    while (ok && i_pos < n) {
        const char16_t c = i_s[i_pos].unicode();
        if (c == '&') {
            ok = parseReference();
            continue;
        }
        // '<' starts markup only when a name-start character, '/', '!' or '?' follows, so "a < b"
        // and a '<' at the very end are text.
        if (c != '<' || i_pos + 1 >= n ||
            !(isNameStart(i_s[i_pos + 1].unicode()) || i_s[i_pos + 1] == u'/' || i_s[i_pos + 1] == u'!' ||
              i_s[i_pos + 1] == u'?')) {
            // A "<" that starts no markup is text, as is everything up to the next
            // markup.
            if (i_text.isEmpty()) i_textStart = i_pos;
            qsizetype end = i_pos + 1;
            while (end < n && i_s[end] != u'<' && i_s[end] != u'&') ++end;
            i_text += QStringView(i_s).mid(i_pos, end - i_pos);
            i_pos = end;
            continue;
        }
        // Pending text is flushed before the markup, so nodes stay in document order.
        ok = flushText();
        if (!ok) break;
        if (has("<!--")) {
            ok = parseComment();
        } else if (has("<![CDATA[")) {
            ok = parseCDATA();
        } else if (has("<!DOCTYPE")) {
            ok = parseDoctype();
        } else if (has("<!")) {
            const qsizetype end = i_s.indexOf(u'>', i_pos);
            if (end < 0)
                ok = fail(kCFXMLErrorMalformedDTD, QStringLiteral("Unterminated declaration"), i_pos);
            else
                i_pos = end + 1;
        } else if (has("<?")) {
            ok = parseProcessingInstruction();
        } else if (has("</")) {
            ok = parseCloseTag();
        } else {
            ok = parseStartTag();
        }
    }
    // Text left at the end is flushed too, so text after the root is caught here.
    if (ok) ok = flushText();
    // An element left open fails with its location at the end of the text.
    if (ok && !i_stack.empty()) {
        const QString open = CFStringToQString(CFXMLNodeGetString(CFXMLTreeGetNode(i_stack.back())));
        ok =
            fail(kCFXMLErrorUnexpectedEOF, QStringLiteral("Unexpected end of data inside <%1>").arg(open), n);
    }
    // Decoded text can be empty even when the data is not: a UTF-8 byte-order mark alone gives
    // kCFXMLErrorNoData. Text that is only white space gives kCFXMLErrorElementlessDocument.
    if (ok && !i_rootSeen)
        ok = fail(n == 0 ? kCFXMLErrorNoData : kCFXMLErrorElementlessDocument,
                  QStringLiteral("The document has no root element"), n);
    // The stack only borrowed trees from the document.
    i_stack.clear();
    if (!ok) return nullptr;
    // Ownership passes to the caller, and the destructor then sees null.
    return std::exchange(i_document, nullptr);
}

CFDictionaryRef createErrorDictionary(const ParseFault& fault, const QString& text) {
    const qsizetype at = std::clamp<qsizetype>(fault.location, 0, text.size());
    const SInt32 line = static_cast<SInt32>(QStringView(text).left(at).count(u'\n') + 1);
    const SInt32 location = static_cast<SInt32>(at);
    const SInt32 status = static_cast<SInt32>(fault.code);
    CFStringRef description = CFStringCreateWithQString(fault.description);
    CFNumberRef lineNumber = CFNumberCreate(kCFNumberSInt32Type, &line);
    CFNumberRef locationNumber = CFNumberCreate(kCFNumberSInt32Type, &location);
    CFNumberRef statusNumber = CFNumberCreate(kCFNumberSInt32Type, &status);
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(4);
    CFDictionarySetValue(dict, kCFXMLTreeErrorDescription, description);
    CFDictionarySetValue(dict, kCFXMLTreeErrorLineNumber, lineNumber);
    CFDictionarySetValue(dict, kCFXMLTreeErrorLocation, locationNumber);
    CFDictionarySetValue(dict, kCFXMLTreeErrorStatusCode, statusNumber);
    CFRelease(description);
    CFRelease(lineNumber);
    CFRelease(locationNumber);
    CFRelease(statusNumber);
    // The dictionary is returned +1, and the caller releases it.
    return dict;
}

} // namespace

// The node version argument is ignored. The tree comes back +1, or null with *errorDict set when
// it was asked for.
CFXMLTreeRef CFXMLTreeCreateFromDataWithError(CFDataRef xmlData, CFURLRef dataSource,
                                              CFOptionFlags parseOptions, CFIndex,
                                              CFDictionaryRef* errorDict) {
    // Cleared first, so a successful parse leaves *errorDict null.
    if (errorDict) *errorDict = nullptr;
    QString text;
    CFStringEncoding encoding = kCFStringEncodingUTF8;
    ParseFault fault;
    CFTreeRef tree = nullptr;
    // Null or empty data fails without decoding, as kCFXMLErrorNoData at location 0.
    if (!xmlData || CFDataGetLength(xmlData) == 0) {
        fault = {kCFXMLErrorNoData, QStringLiteral("No data"), 0};
    } else if (decodeDocument(xmlData, text, encoding, fault)) {
        // The parser borrows text, which outlives it within this scope.
        Parser parser(text, parseOptions);
        tree = parser.run(dataSource, encoding);
        if (!tree) fault = parser.fault();
    }
    // When decoding failed, the text is empty, so the location clamps to 0 and the line is 1.
    if (!tree && errorDict) *errorDict = createErrorDictionary(fault, text);
    return tree;
}

CFXMLTreeRef CFXMLTreeCreateFromData(CFDataRef xmlData, CFURLRef dataSource, CFOptionFlags parseOptions,
                                     CFIndex versionOfNodes) {
    return CFXMLTreeCreateFromDataWithError(xmlData, dataSource, parseOptions, versionOfNodes, nullptr);
}
