/*
 * Wraps a mutable CF dictionary with typed getters and setters. Keys come as UTF-8 text, as
 * four-char codes turned into their text, or as CF strings. Keys holding a backslash are walked as
 * paths through nested dictionaries and arrays by WalkPath, but only in the path-aware calls.
 * Getters answer borrowed values and report a value of the wrong kind without throwing, while a
 * missing key gives 0, the given default or null. Setters that create a value go through
 * SetCreated, which releases it once the dictionary holds it.
 */
#include "foundation/CCFDictionary.h"

#include <cstring>
#include <vector>

#include "foundation/AssertAlert.h"
#include "foundation/CFDictUtils.h"
#include "foundation/FourCharCodes.h"
#include "platform/cf/CFData.h"
#include "platform/cf/CFNumber.h"

namespace {

constexpr OSStatus kBadArrayIndex = -20002;

[[noreturn]] void ThrowBadIndex() {
    // As in the array wrapper, the status passes the filter hook before it is thrown.
    FilterErr(kBadArrayIndex, true);
    throw kBadArrayIndex;
}

using ScString = ScCFReleaser<CFStringRef>;

// Text keys are UTF-8; bytes that are not fall back rather than fail.
ScString Utf8Key(const char* key) {
    return ScString(key ? CFStringCreateWithC(key, kCFStringEncodingUTF8) : nullptr);
}

// The four-char code as text, so code keys and text keys share one key space.
SuperString CodeKey(UInt32 key) {
    return OSTypeToString(key);
}

// Only non-empty runs of ASCII digits count: "12" is an index step, while "-1" and "" are keys.
bool IsNumericStep(const ustring& step) {
    if (step.empty()) return false;
    for (unsigned char c : step)
        if (c < '0' || c > '9') return false;
    return true;
}

// Read as atoi reads it, the value cut to 32 bits.
SInt32 StepIndex(const ustring& step) {
    UInt32 n = 0;
    // Wraps at 32 bits digit by digit: "4294967297" gives 1, and "3000000000" turns negative and
    // is refused by ElementAt.
    for (unsigned char c : step) n = n * 10 + static_cast<UInt32>(c - '0');
    return static_cast<SInt32>(n);
}

ScString StepKey(const ustring& step) {
    // The step's raw UTF-8 bytes, read without a byte-order mark.
    return ScString(CFStringCreateWithBytes(step.data(), static_cast<CFIndex>(step.size()),
                                            kCFStringEncodingUTF8, false));
}

// The element at a numeric step, or null when the index is bad.
CFTypeRef ElementAt(CFArrayRef array, const ustring& step) {
    SInt32 index = StepIndex(step);
    // Negative and past-the-end indexes give null; the caller decides whether that throws.
    if (index < 0 || index >= CFArrayGetCount(array)) return nullptr;
    return CFArrayGetValueAtIndex(array, index);
}

// Walks one backslash-separated step at a time. For "Songs\2\Title", "Songs" is looked up in the
// root dictionary and, since the next step is numeric, its value should be an array. "2" then
// picks that array's element, which must be a dictionary because "Title" is not numeric, and
// "Title" is looked up there.
CFTypeRef WalkPath(CFTypeRef root, const ustring& path) {
    if (!root) return nullptr;
    CFDictionaryRef rootDict = CFCast<CFDictionaryObj>(root);
    CFArrayRef rootArray = CFCast<CFArrayObj>(root);
    size_t slash = path.find('\\');
    if (slash == ustring::npos) {
        // On the last step a dictionary takes any text, digits included, as a key.
        if (rootDict) {
            ScString key = StepKey(path);
            return key ? CFDictionaryGetValue(rootDict, key) : nullptr;
        }
        if (rootArray && IsNumericStep(path)) {
            CFTypeRef value = ElementAt(rootArray, path);
            // Only a numeric last step into an array throws -20002 when out of range; earlier
            // out-of-range steps answer null.
            if (!value) ThrowBadIndex();
            return value;
        }
        return nullptr;
    }

    ustring first = path.substr(0, slash);
    ustring rest = path.substr(slash + 1);
    // The kind the child should have depends on whether the next step is numeric.
    bool nextNumeric = IsNumericStep(rest.substr(0, rest.find('\\')));
    CFTypeRef child = nullptr;
    if (!IsNumericStep(first)) {
        if (!rootDict) return nullptr;
        ScString key = StepKey(first);
        child = key ? CFDictionaryGetValue(rootDict, key) : nullptr;
        // A child of the wrong kind under a key is reported but still walked into, so a dictionary
        // can answer a digit key on the last step.
        if (child && nextNumeric) {
            CFTypeRef arrayRef = child;
            SS_ASSERT(CFGetTypeID(arrayRef) == CFArrayGetTypeID());
        } else if (child) {
            CFTypeRef dictRef = child;
            SS_ASSERT(CFGetTypeID(dictRef) == CFDictionaryGetTypeID());
        }
    } else {
        // Before the last step a numeric step only indexes arrays; on a dictionary the walk
        // answers null.
        if (!rootArray) return nullptr;
        child = ElementAt(rootArray, first);
        // Inside an array an element of the wrong kind ends the walk with null, unlike the keyed
        // branch.
        if (child && CFGetTypeID(child) != (nextNumeric ? CFArrayGetTypeID() : CFDictionaryGetTypeID()))
            child = nullptr;
    }
    return child ? WalkPath(child, rest) : nullptr;
}

// Only keys containing a backslash are treated as paths.
bool IsPath(const char* key) {
    return key && std::strchr(key, '\\');
}

CFNumberRef NewNumber(CFNumberType type, const void* value) {
    return CFNumberCreate(type, value);
}

} // namespace

CFTypeRef CFType_GetValFromPathKey(CFTypeRef root, SuperString path) {
    // The answer is borrowed from the container tree; a bad last index throws -20002.
    return WalkPath(root, path.utf8());
}

bool CFType_ContainsKey(CFTypeRef root, SuperString path) {
    // Can throw the same -20002 as the lookup it wraps.
    return CFType_GetValFromPathKey(root, std::move(path)) != nullptr;
}

// ---- Construction and whole-container operations

CCFDictionary::CCFDictionary(CFMutableDictionaryRef ref, bool retain) {
    // Same rule as the array wrapper: ref is retained or adopted; with no ref a new empty
    // dictionary is made unless retain is set, which leaves the wrapper empty, and a failed
    // creation throws 1.
    if (ref) {
        Set(ref, retain);
    } else if (!retain) {
        i_ref = CFDictionaryCreateMutable(0);
        if (!i_ref) {
            FilterErr(1, true);
            throw static_cast<OSStatus>(1);
        }
    }
}

CCFDictionary::~CCFDictionary() = default;

CFMutableDictionaryRef CCFDictionary::Copy() const {
    // A +1 copy for the caller to own; without a dictionary a new empty one.
    return i_ref ? CFDictionaryCreateMutableCopy(0, i_ref) : CFDictionaryCreateMutable(0);
}

void CCFDictionary::CopyTo(CFMutableDictionaryRef dest) const {
    // Each pair is handed to CSimpleCopy for dest; nothing happens without either dictionary.
    if (i_ref && dest) CDict_Walk(i_ref, CSimpleCopy(dest));
}

void CCFDictionary::RemoveValue(CFStringRef key) {
    // Does nothing without a dictionary or key.
    if (i_ref && key) CFDictionaryRemoveValue(i_ref, key);
}

void CCFDictionary::RemoveValue(const char* key) {
    RemoveValue(Utf8Key(key).Get());
}

void CCFDictionary::RemoveValue(UInt32 key) {
    RemoveValue(CodeKey(key).ref());
}

void CCFDictionary::TransferValue(UInt32 key, CCFDictionary& from) {
    SuperString text = CodeKey(key);
    // Copies only when from holds the key; otherwise this dictionary is left as it is.
    if (CFTypeRef value = from.GetValue(text.ref())) SetValue(key, value);
}

// ---- Hooks

bool CCFDictionary::ContainsKey(CFStringRef key) const {
    return i_ref && key && CFDictionaryContainsKey(i_ref, key);
}

CFTypeID CCFDictionary::GetValueTypeID(CFStringRef key) const {
    CFTypeRef value = GetValue(key);
    // A missing key answers the null type's ID, the same as a stored null would.
    return value ? CFGetTypeID(value) : CFNullGetTypeID();
}

CFTypeEnum CCFDictionary::GetValueCFType(CFStringRef key) const {
    CFTypeRef value = GetValue(key);
    return value ? CFGetCFType(value) : CFType_NULL;
}

CFTypeRef CCFDictionary::GetValue(CFStringRef key) const {
    // Checking first keeps a null key or an empty wrapper away from CFDictionaryGetValue.
    return ContainsKey(key) ? CFDictionaryGetValue(i_ref, key) : nullptr;
}

CFStringRef CCFDictionary::GetAs_String(CFStringRef key) const {
    CFTypeRef value = GetValue(key);
    if (!value) return nullptr;
    CFTypeEnum typeEnum = CFGetCFType(value);
    // A value that is not a string is reported; the cast then decides the answer.
    SS_ASSERT(typeEnum == CFType_STRING);
    return CFCast<CFStringObj>(value);
}

CFStringRef CCFDictionary::GetAs_String(const char* key) const {
    if (!key) return nullptr;
    return GetAs_String(Utf8Key(key).Get());
}

CFStringRef CCFDictionary::GetAs_String(UInt32 key) const {
    // The code's text goes back through Utf8Key.
    return GetAs_String(CodeKey(key).utf8_cstr());
}

SInt16 CCFDictionary::GetAs_SInt16(const char* key, short defaultValue) const {
    // Uses the plain key lookup, so a key with a backslash is not walked as a path.
    CFTypeRef valRef = GetValue(key);
    if (!valRef) return defaultValue;
    SS_ASSERT(CFGetTypeID(valRef) == CFNumberGetTypeID());
    CFNumberRef n = CFCast<CFNumberObj>(valRef);
    // The default is also answered when the cast yields no number.
    if (!n) return defaultValue;
    SInt16 result = 0;
    CFNumberGetValue(n, kCFNumberSInt16Type, &result);
    return result;
}

void CCFDictionary::SetRealValue(CFTypeRef key, CFTypeRef value) {
    // A null key, value or wrapper is ignored; the dictionary retains what it stores.
    if (i_ref && key && value) CFDictionarySetValue(i_ref, key, value);
}

// ---- Getters

bool CCFDictionary::ContainsKey(const char* key) const {
    if (!key) return false;
    // Unlike GetValue, a backslash key is walked as a path here, and that walk can throw -20002.
    if (IsPath(key)) return CFType_ContainsKey(i_ref, FromUTF8(key));
    return ContainsKey(Utf8Key(key).Get());
}

CFTypeRef CCFDictionary::GetValue(const char* key) const {
    if (!key) return nullptr;
    // Not path-aware: a backslash key is looked up as literal text.
    return GetValue(Utf8Key(key).Get());
}

SuperString CCFDictionary::GetAs_SString(const char* key) const {
    CFStringRef s = GetAs_String(key);
    return s ? SuperString(s) : SuperString();
}

SuperString CCFDictionary::GetAs_SString(UInt32 key) const {
    return GetAs_SString(CodeKey(key).utf8_cstr());
}

SInt32 CCFDictionary::GetAs_SInt32(const char* key) const {
    CFTypeRef value = GetValue(key);
    if (!value) return 0;
    CFTypeEnum typeEnum = CFGetCFType(value);
    // Only integer numbers pass the check; a float is reported yet still converted.
    SS_ASSERT(typeEnum == CFType_NUMBER_INT);
    CFNumberRef n = CFCast<CFNumberObj>(value);
    if (!n) return 0;
    SInt32 result = 0;
    CFNumberGetValue(n, kCFNumberSInt32Type, &result);
    return result;
}

SInt32 CCFDictionary::GetAs_SInt32(UInt32 key) const {
    return GetAs_SInt32(CodeKey(key).utf8_cstr());
}

SInt16 CCFDictionary::GetAs_SInt16(UInt32 key) const {
    return GetAs_SInt16(CodeKey(key).utf8_cstr(), 0);
}

UInt64 CCFDictionary::GetAs_UInt64(const char* key) const {
    CFTypeRef valRef = GetValue(key);
    if (!valRef) return 0;
    SS_ASSERT(CFGetTypeID(valRef) == CFNumberGetTypeID());
    CFNumberRef n = CFCast<CFNumberObj>(valRef);
    if (!n) return 0;
    SInt64 result = 0;
    CFNumberGetValue(n, kCFNumberSInt64Type, &result);
    // Read as signed 64-bit and reinterpreted, so a stored negative number comes back as a large
    // value.
    return static_cast<UInt64>(result);
}

char* CCFDictionary::GetAs_Ptr(const char* key) const {
    // Reads back the address SetValue(key, char*) stored as a 64-bit number.
    return reinterpret_cast<char*>(static_cast<uintptr_t>(GetAs_UInt64(key)));
}

float CCFDictionary::GetAs_Float(const char* key) const {
    CFTypeRef valRef = GetValue(key);
    if (!valRef) return 0;
    SS_ASSERT(CFGetTypeID(valRef) == CFNumberGetTypeID());
    CFNumberRef n = CFCast<CFNumberObj>(valRef);
    if (!n) return 0;
    Float32 result = 0;
    CFNumberGetValue(n, kCFNumberFloat32Type, &result);
    return result;
}

double CCFDictionary::GetAs_Double(const char* key) const {
    CFTypeRef numRef = GetValue(key);
    if (!numRef) return 0;
    SS_ASSERT(CFGetTypeID(numRef) == CFNumberGetTypeID());
    CFNumberRef n = CFCast<CFNumberObj>(numRef);
    return n ? CFNumberToDouble(n) : 0;
}

bool CCFDictionary::GetAs_Bool(const char* key, bool defaultValue) const {
    CFTypeRef boolRef = GetValue(key);
    if (!boolRef) return defaultValue;
    SS_ASSERT(CFGetTypeID(boolRef) == CFBooleanGetTypeID());
    // Only the true constant counts; a present value that is not a boolean answers false after the
    // report.
    return boolRef == kCFBooleanTrue;
}

OSType CCFDictionary::GetAs_OSType(const char* key) const {
    CFStringRef s = GetAs_String(key);
    // kNoOSType when the key is missing.
    return s ? SuperString(s).GetAs_OSType(false) : kNoOSType;
}

CFDateRef CCFDictionary::GetAs_Date(const char* key) const {
    CFTypeRef dateRef = GetValue(key);
    if (!dateRef) return nullptr;
    SS_ASSERT(CFGetTypeID(dateRef) == CFDateGetTypeID());
    return CFCast<CFDateObj>(dateRef);
}

CFAbsoluteTime CCFDictionary::GetAs_AbsTime(CFStringRef key) const {
    CFTypeRef dateRef = GetValue(key);
    if (!dateRef) return 0;
    SS_ASSERT(CFGetTypeID(dateRef) == CFDateGetTypeID());
    CFDateRef date = CFCast<CFDateObj>(dateRef);
    return date ? CFDateGetAbsoluteTime(date) : 0;
}

CFAbsoluteTime CCFDictionary::GetAs_AbsTime(const char* key) const {
    if (!key) return 0;
    return GetAs_AbsTime(Utf8Key(key).Get());
}

CFGregorianDate CCFDictionary::GetAs_GregDate(const char* key) const {
    CFDateRef date = GetAs_Date(key);
    // A missing date gives an all-zero Gregorian date.
    return date ? CFDateGetGregorian(date) : CFGregorianDate{0, 0, 0, 0, 0, 0};
}

CFAbsoluteTime CCFDictionary::GetAs_TimeFromString(const char* key, SS_TimeType type, double epoch) const {
    // The stored text is parsed with the given type and epoch; a missing key parses empty text.
    return GetAs_SString(key).GetAs_CFAbsoluteTime(type, epoch, nullptr);
}

CFDataRef CCFDictionary::GetAs_Data(const char* key) const {
    CFTypeRef dataRef = GetValue(key);
    if (!dataRef) return nullptr;
    SS_ASSERT(CFGetTypeID(dataRef) == CFDataGetTypeID());
    return CFCast<CFDataObj>(dataRef);
}

CFDictionaryRef CCFDictionary::GetAs_Dict(CFStringRef key) const {
    CFTypeRef dictRef = GetValue(key);
    if (!dictRef) return nullptr;
    SS_ASSERT(CFGetTypeID(dictRef) == CFDictionaryGetTypeID());
    return CFCast<CFDictionaryObj>(dictRef);
}

CFArrayRef CCFDictionary::GetAs_Array(CFStringRef key) const {
    CFTypeRef arrayRef = GetValue(key);
    if (!arrayRef) return nullptr;
    SS_ASSERT(CFGetTypeID(arrayRef) == CFArrayGetTypeID());
    return CFCast<CFArrayObj>(arrayRef);
}

CFDictionaryRef CCFDictionary::GetAs_Dict(const char* path) const {
    if (!path) return nullptr;
    // Path-aware; a value of another kind answers null.
    return CFCast<CFDictionaryObj>(CFType_GetValFromPathKey(i_ref, FromUTF8(path)));
}

CFMutableDictionaryRef CCFDictionary::GetAs_MutableDict(const char* path) const {
    // Our dictionaries are one type; the held containers are mutable.
    return const_cast<CFMutableDictionaryRef>(GetAs_Dict(path));
}

CFArrayRef CCFDictionary::GetAs_Array(const char* path) const {
    if (!path) return nullptr;
    return CFCast<CFArrayObj>(CFType_GetValFromPathKey(i_ref, FromUTF8(path)));
}

Rect CCFDictionary::GetAs_Rect(const char* path) const {
    Rect r{0, 0, 0, 0};
    CFDictionaryRef record = GetAs_Dict(path);
    if (!record) return r;
    // The sub-wrapper retains the borrowed record, so its release at scope end leaves the record
    // intact.
    CCFDictionary sub(const_cast<CFMutableDictionaryRef>(record), true);
    // Missing sides read as 0.
    r.left = sub.GetAs_SInt16("Left", 0);
    r.top = sub.GetAs_SInt16("Top", 0);
    r.right = sub.GetAs_SInt16("Right", 0);
    r.bottom = sub.GetAs_SInt16("Bottom", 0);
    return r;
}

RGBColor CCFDictionary::GetAs_Color(const char* path) const {
    RGBColor c{0, 0, 0};
    CFDictionaryRef record = GetAs_Dict(path);
    if (!record) return c;
    CCFDictionary sub(const_cast<CFMutableDictionaryRef>(record), true);
    // Stored as 32-bit numbers and cut to 16 bits here, so 70000 reads back as 4464.
    c.red = static_cast<UInt16>(sub.GetAs_SInt32("Red"));
    c.green = static_cast<UInt16>(sub.GetAs_SInt32("Green"));
    c.blue = static_cast<UInt16>(sub.GetAs_SInt32("Blue"));
    return c;
}

// ---- Setters

void CCFDictionary::SetCreated(CFTypeRef key, CFTypeRef created) {
    // Takes a +1 value and releases it even when the set is skipped, so the caller never releases
    // it.
    SetRealValue(key, created);
    if (created) CFRelease(created);
}

void CCFDictionary::SetCreated(const char* key, CFTypeRef created) {
    // A null key still consumes created.
    if (!key) {
        if (created) CFRelease(created);
        return;
    }
    SetCreated(Utf8Key(key).Get(), created);
}

void CCFDictionary::SetValue(const char* key, CFTypeRef value) {
    // Not path-aware: a backslash key is stored as literal text.
    if (key && value) SetRealValue(Utf8Key(key).Get(), value);
}

void CCFDictionary::SetValue(CFStringRef key, CFTypeRef value) {
    SetRealValue(key, value);
}

void CCFDictionary::SetValue(const char* key, const SuperString& text) {
    SetValue(key, static_cast<CFTypeRef>(text.ref()));
}

void CCFDictionary::SetValue(const char* key, const char* text) {
    SetCreated(key, CFStringCreateWithC(text, kCFStringEncodingUTF8));
}

void CCFDictionary::SetValue(const char* key, bool value) {
    SetValue(key, static_cast<CFTypeRef>(value ? kCFBooleanTrue : kCFBooleanFalse));
}

void CCFDictionary::SetValue(const char* key, short value) {
    SInt16 v = value;
    SetCreated(key, NewNumber(kCFNumberSInt16Type, &v));
}

void CCFDictionary::SetValue(const char* key, int value) {
    SetCreated(key, CFNumberCreateWithSInt32(value));
}

void CCFDictionary::SetValue(const char* key, long value) {
    // Cut to 32 bits, so 4294967301 is stored as 5.
    SetCreated(key, CFNumberCreateWithSInt32(static_cast<SInt32>(value)));
}

void CCFDictionary::SetValue(const char* key, unsigned int value) {
    SetCreated(key, CFNumberCreateWithUInt32(value));
}

void CCFDictionary::SetValue(const char* key, unsigned long value) {
    // Also cut to 32 bits before storing.
    SetCreated(key, CFNumberCreateWithUInt32(static_cast<unsigned int>(value)));
}

void CCFDictionary::SetValue(const char* key, unsigned long long value) {
    SetCreated(key, CFNumberCreateWithUInt64(value));
}

void CCFDictionary::SetValue(const char* key, char* pointer) {
    // The address is stored as a signed 64-bit number for GetAs_Ptr to read back.
    SInt64 address = static_cast<SInt64>(reinterpret_cast<uintptr_t>(pointer));
    SetCreated(key, NewNumber(kCFNumberSInt64Type, &address));
}

void CCFDictionary::SetValue(const char* key, float value) {
    SetCreated(key, CFNumberCreateWithFloat(value));
}

void CCFDictionary::SetValue(const char* key, double value) {
    SetCreated(key, CFNumberCreateWithDouble(value));
}

void CCFDictionary::SetValue(const char* key, const CFGregorianDate& date) {
    CFGregorianDate g = date;
    // Year 0 counts as no date and becomes 1 January 2000, keeping the given time of day.
    if (g.year == 0) {
        g.year = 2000;
        g.month = 1;
        g.day = 1;
    }
    SetCreated(key, CFDateCreateWithGregorian(g));
}

void CCFDictionary::SetValue(const char* key, const Rect& r) {
    CCFDictionary record;
    // The sides are stored as 16-bit numbers under the names GetAs_Rect reads.
    record.SetValue("Left", static_cast<short>(r.left));
    record.SetValue("Right", static_cast<short>(r.right));
    record.SetValue("Top", static_cast<short>(r.top));
    record.SetValue("Bottom", static_cast<short>(r.bottom));
    // The dictionary retains the record; the local wrapper drops its own hold at scope end.
    SetValue(key, static_cast<CFTypeRef>(record.Get()));
}

void CCFDictionary::SetValue(const char* key, const RGBColor& color) {
    CCFDictionary record;
    // The components are stored as 32-bit numbers, which GetAs_Color reads back.
    record.SetValue("Red", static_cast<int>(color.red));
    record.SetValue("Green", static_cast<int>(color.green));
    record.SetValue("Blue", static_cast<int>(color.blue));
    SetValue(key, static_cast<CFTypeRef>(record.Get()));
}

void CCFDictionary::SetValue(UInt32 key, short value) {
    // Code keys go through their text, so they reach the same entries as text keys.
    SetValue(CodeKey(key).utf8_cstr(), value);
}

void CCFDictionary::SetValue(UInt32 key, int value) {
    SetValue(CodeKey(key).utf8_cstr(), value);
}

void CCFDictionary::SetValue(UInt32 key, long value) {
    SetValue(CodeKey(key).utf8_cstr(), value);
}

void CCFDictionary::SetValue(UInt32 key, unsigned int value) {
    SetValue(CodeKey(key).utf8_cstr(), value);
}

void CCFDictionary::SetValue(UInt32 key, CFTypeRef value) {
    SetValue(CodeKey(key).utf8_cstr(), value);
}

void CCFDictionary::SetValue(UInt32 key, const SuperString& text) {
    SetValue(CodeKey(key).utf8_cstr(), text);
}

void CCFDictionary::SetValue_Ref(CFStringRef key, int value) {
    if (key) SetCreated(key, CFNumberCreateWithSInt32(value));
}

void CCFDictionary::SetValue_OSType(const char* key, OSType code) {
    SetValue(key, OSTypeToString(code));
}

void CCFDictionary::SetValue_TimeToString(const char* key, double absTime, SS_TimeType type, double epoch) {
    SuperString text;
    // The time is written as text in the given form and epoch, which GetAs_TimeFromString reads
    // back.
    text.Set(absTime, type, epoch, nullptr);
    SetValue(key, text);
}

void CCFDictionary::SetValue_AbsTime(CFStringRef key, double absTime) {
    // Stored as a CF date, which GetAs_AbsTime reads back.
    if (key) SetCreated(key, CFDateCreate(absTime));
}

void CCFDictionary::SetValue_AbsTime(const char* key, double absTime) {
    if (!key) return;
    ScString text(CFStringCreateWithC(key, kSS_DefaultEncoding));
    SetValue_AbsTime(text.Get(), absTime);
}

// ---- Iteration and value sinks

CDictionaryIterator::~CDictionaryIterator() = default;

void CDictionaryIterator::CB_S_Operator(const void* key, const void* value, void* context) {
    (*static_cast<CDictionaryIterator*>(context))(static_cast<CFTypeRef>(key), static_cast<CFTypeRef>(value));
}

void CDictionaryIterator::Walk(CFDictionaryRef dict) {
    if (!dict) return;
    // Keys and values are copied out first; the walk visits this snapshot, not the live
    // dictionary.
    CFIndex count = CFDictionaryGetCount(dict);
    std::vector<CFTypeRef> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
    // Held for the walk: the operation may remove what it is given.
    std::vector<ScCFReleaser<CFTypeRef>> held;
    // Two holds per pair, one for the key and one for the value.
    held.reserve(keys.size() * 2);
    for (size_t i = 0; i < keys.size(); ++i) {
        held.emplace_back(keys[i], true);
        held.emplace_back(values[i], true);
    }
    // Pairs come in the order CFDictionaryGetKeysAndValues gave them.
    for (size_t i = 0; i < keys.size(); ++i) CB_S_Operator(keys[i], values[i], this);
}

CFTupleAdder::~CFTupleAdder() = default;
