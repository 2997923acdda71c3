/*
 * Implements the core of CFStringObj: creating, reading and editing in place the QString each
 * object wraps. Every creator returns a new object flagged mutable or not, except that a copy of
 * an immutable string is the same object retained. Mutators check that flag through Writable and
 * do nothing on null, immutable or out-of-range input. CFSTR_ interns literals so repeated calls
 * share one object.
 */
#include "platform/cf/CFString.h"

#include <mutex>
#include <unordered_map>

#include <QHash>

bool CFStringObj::equals(const CFObject* other) const {
    auto* s = CFCast<CFStringObj>(other);
    return s && s->i_text == i_text;
}

CFHashCode CFStringObj::hash() const {
    return qHash(i_text);
}

CFTypeID CFStringGetTypeID() {
    return kCFTypeIDString;
}

CFStringRef CFSTR_(const char* utf8Literal) {
    // Never destroyed, like the constants it holds: static destructors that
    // run late still find them, and none of them is ever given back.
    static std::mutex* const lock = new std::mutex;
    static auto* const table = new std::unordered_map<const char*, CFStringRef>;
    std::lock_guard<std::mutex> guard(*lock);
    // The table is keyed by the pointer, not the text: the same literal address always returns the
    // same object, while equal text at another address gets its own.
    auto it = table->find(utf8Literal);
    if (it != table->end()) return it->second;
    CFStringRef s = new CFStringObj(QString::fromUtf8(utf8Literal), false);
    table->emplace(utf8Literal, s);
    return s;
}

CFStringRef CFStringCreateWithQString(const QString& text) {
    return new CFStringObj(text, false);
}

CFMutableStringRef CFStringCreateMutableWithQString(const QString& text) {
    return new CFStringObj(text, true);
}

CFStringRef CFStringCreateWithCharacters(const UniChar* chars, CFIndex count) {
    // A negative count returns null before any QString is built from it.
    if (count < 0) return nullptr;
    return new CFStringObj(QString(reinterpret_cast<const QChar*>(chars), count), false);
}

CFStringRef CFStringCreateCopy(CFStringRef s) {
    if (!s) return nullptr;
    // Only a mutable source is copied, so later edits to it cannot reach the result; an immutable
    // one is shared.
    if (!s->isMutable()) return static_cast<CFStringRef>(CFRetain(s));
    return new CFStringObj(s->text(), false);
}

CFStringRef CFStringCreateWithSubstring(CFStringRef s, CFRange range) {
    // The range must lie wholly inside the text: for a 5-unit string, {3, 2} succeeds while {3, 3}
    // returns null.
    if (!s || range.location < 0 || range.length < 0 || range.location + range.length > s->text().size())
        return nullptr;
    return new CFStringObj(s->text().mid(range.location, range.length), false);
}

// The capacity argument is ignored.
CFMutableStringRef CFStringCreateMutable(CFIndex) {
    return new CFStringObj(QString(), true);
}

CFMutableStringRef CFStringCreateMutableCopy(CFIndex, CFStringRef s) {
    return new CFStringObj(s ? s->text() : QString(), true);
}

CFIndex CFStringGetLength(CFStringRef s) {
    return s ? s->text().size() : 0;
}

UniChar CFStringGetCharacterAtIndex(CFStringRef s, CFIndex i) {
    // Out-of-range indices and null return 0, which looks the same as a real U+0000.
    if (!s || i < 0 || i >= s->text().size()) return 0;
    return s->text().at(i).unicode();
}

void CFStringGetCharacters(CFStringRef s, CFRange range, UniChar* out) {
    if (!s || !out || range.location < 0 || range.length <= 0) return;
    const QString& t = s->text();
    // The end is clamped, so for a 4-unit string and {2, 5} only units 2 and 3 are written; a
    // location past the end writes nothing.
    CFIndex end = std::min<CFIndex>(t.size(), range.location + range.length);
    for (CFIndex i = range.location; i < end; ++i) *out++ = t.at(i).unicode();
}

static bool Writable(CFMutableStringRef s) {
    return s && s->isMutable();
}

void CFStringAppend(CFMutableStringRef s, CFStringRef appended) {
    if (Writable(s) && appended) s->text().append(appended->text());
}

void CFStringInsert(CFMutableStringRef s, CFIndex idx, CFStringRef inserted) {
    if (!Writable(s) || !inserted || idx < 0 || idx > s->text().size()) return;
    s->text().insert(idx, inserted->text());
}

void CFStringDelete(CFMutableStringRef s, CFRange range) {
    // There is no upper bound check: QString::remove does nothing for a location past the end and
    // cuts the text short when the range runs beyond it.
    if (!Writable(s) || range.location < 0 || range.length < 0) return;
    s->text().remove(range.location, range.length);
}

void CFStringReplace(CFMutableStringRef s, CFRange range, CFStringRef replacement) {
    if (!Writable(s) || range.location < 0 || range.length < 0 || range.location > s->text().size()) return;
    // A null replacement just deletes the range; a location equal to the length appends.
    s->text().replace(range.location, range.length, replacement ? replacement->text() : QString());
}

void CFStringReplaceAll(CFMutableStringRef s, CFStringRef replacement) {
    if (Writable(s)) s->text() = replacement ? replacement->text() : QString();
}

void CFStringTrimWhitespace(CFMutableStringRef s) {
    // trimmed() strips leading and trailing whitespace as Qt classifies it, tabs and newlines
    // included.
    if (Writable(s)) s->text() = s->text().trimmed();
}
