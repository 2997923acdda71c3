/*
 * Implements reference-counted metadata values. Release deletes a value at its last reference, and
 * for an owned, non-ephemeral value it first asks the owner to drop the key. Every typed Set ends
 * in DidSet. DidSet counts the change in CDataChanges, then either drops the key when the new
 * value equals the key's default or reports the change through ValueWasSet. Text forms are built
 * lazily by each class's UpdateStr and cleared on change. String values keep a collation key so
 * that sorting compares bytes, and no two value locks are held at once. CMetaObject payloads keep
 * their own count, guarded by their own mutex.
 */
#include "songs/CData.h"

#include <cstdio>

#include "foundation/FourCharCodes.h"
#include "foundation/SS_TimeType.h"
#include "foundation/StringCompareOptions.h"
#include "platform/cf/CFCollationKey.h"
#include "songs/CDataChanges.h"
#include "songs/CDataTraits.h"

#include "songs/CMeta.h"

namespace {

// Pairs a type with its text name; both StringToValType and ValTypeToString walk the same table.
struct ValTypeName {
    CData::ValType type;
    const char* name;
};

// In the order StringToValType tries them.
const ValTypeName kValTypeNames[] = {
    {CData::ValType_STRING, "string"}, {CData::ValType_BOOL, "bool"}, {CData::ValType_INTEGER, "int"},
    {CData::ValType_FLOAT, "float"},   {CData::ValType_DATE, "date"}, {CData::ValType_FILE, "file"},
    {CData::ValType_DICT, "dict"},     {CData::ValType_DATA, "data"},
};

} // namespace

// ---- CData

CData::CData(UInt32 key) : i_key(key) {}

CData::~CData() {
    // Release deletes only after the count falls from 1 to 0, so a remaining count here means the
    // value was deleted some other way.
    if (i_retainCountL != 0) AssertAlert("i_retainCountL == 0", __FILE__, __LINE__, true);
}

CData::ValType CData::StringToValType(const SuperString& text) {
    for (const ValTypeName& row : kValTypeNames) {
        // Letter case is ignored, so "Int" finds ValType_INTEGER; a name not in the table answers
        // ValType_NONE.
        if (CFStringEqual(text.ref(), SuperString(row.name).ref(), false)) return row.type;
    }
    return ValType_NONE;
}

SuperString CData::ValTypeToString(ValType type) {
    for (const ValTypeName& row : kValTypeNames) {
        if (row.type == type) return SuperString(row.name);
    }
    // ValType_NONE is not in the table, so it alerts and answers "none", which StringToValType in
    // turn maps back to ValType_NONE.
    AssertAlert("\"illegal valueType\" == NULL", __FILE__, __LINE__, true);
    return SuperString("none");
}

CDataTraits* CData::GetTraits(UInt32 key) {
    return CMetaManager::GetTraits(key);
}

bool CData::FindTraits(UInt32 key) {
    return CMetaManager::FindTraits(key);
}

CData* CData::Retain() {
    // Relaxed ordering is enough because the caller already holds a reference, so the value cannot
    // be deleted meanwhile.
    i_retainCountL.fetch_add(1, std::memory_order_relaxed);
    return this;
}

void CData::Release() {
    // fetch_sub answers the count before the decrement, so only the release that finds 1 goes on;
    // acq_rel makes the other releasers' writes visible before the delete.
    if (i_retainCountL.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
    // The owner is read and cleared in one step, so the owner is told at most once.
    CMeta* ownerP = i_ownerP.exchange(nullptr);
    const bool ephemeral = i_ephemeralB.load();
    // An ephemeral value is no entry of its owner's map: the entry under its
    // key, if any, is another value and must stay.
    if (ownerP && !ephemeral) ownerP->DeleteData(i_key, true);
    delete this;
}

SInt64 CData::GetRetainCount() {
    return i_retainCountL.load();
}

void CData::SetOwner(CMeta* ownerP, bool) {
    // Both the former and the new container are counted, because the key's value changed in each
    // of them.
    CMeta* formerP = i_ownerP.exchange(ownerP);
    // Taken into a container or out of one: the key's value there changed.
    if (formerP) CDataChanges::Note(i_key, formerP);
    if (ownerP) CDataChanges::Note(i_key, ownerP);
}

CMeta* CData::GetOwner() {
    return i_ownerP.load();
}

void CData::SetEphemeral(CMeta* ownerP, bool) {
    // Sets the owner without noting a change, because the value is not an entry of the owner's
    // map.
    i_ephemeralB = true;
    i_ownerP = ownerP;
}

bool CData::IsEphemeral() {
    return i_ephemeralB.load();
}

void CData::SetQuiet(bool quiet) {
    i_quietB = quiet;
}

bool CData::IsQuiet() {
    return i_quietB.load();
}

UInt32 CData::GetKey() {
    return i_key;
}

int CData::CompareTo(CData& other) {
    // The two operator< tests: a < b gives -1, b < a gives 1, neither gives 0. Values of different
    // classes answer false both ways and so compare equal.
    if (*this < other) return -1;
    return other < *this ? 1 : 0;
}

SuperString CData::GetKeyString() {
    return OSTypeToString(GetKey());
}

void CData::ValueWasSet() {
    // An owner is told first, and clearing the text is left to it; a value with no owner clears
    // its own text.
    if (CMeta* ownerP = GetOwner()) {
        ownerP->ValueWasSet(GetKey(), this, true);
        return;
    }
    ClearCachedStr();
}

SuperString CData::GetCachedStr() {
    ScMutex lock(&i_mutex);
    // Built on first request after a change, then kept until the next ClearCachedStr or Set.
    if (i_str.empty()) UpdateStr();
    return i_str.get();
}

void CData::ClearCachedStr() {
    ScMutex lock(&i_mutex);
    i_str.clear();
}

void CData::DidSet() {
    // The change is counted before the default test, so it is counted even when the key is then
    // dropped.
    CDataChanges::Note(i_key, GetOwner());
    CDataTraits* traitsP = GetTraits(GetKey());
    CData* defaultP = traitsP ? traitsP->GetDefaultValue() : nullptr;
    CMeta* ownerP = GetOwner();
    // The default never drops itself. An unowned value, or a key whose type is still unknown (no
    // default), reports through ValueWasSet instead.
    if (defaultP && defaultP != this && *this == *defaultP && ownerP) {
        CDataT_DeleteData(ownerP, GetKey());
        return;
    }
    ValueWasSet();
}

void CDataT_DeleteData(CMeta* metaP, UInt32 key) {
    if (metaP) metaP->DeleteData(key, false);
}

// ---- CMetaMapCritical

CMetaMapCritical::CMetaMapCritical(CMeta* metaP) : i_mutexP(metaP ? metaP->GetMapMutex() : nullptr) {
    // A null container, or one with no map mutex, locks nothing.
    if (i_mutexP) i_mutexP->enter();
}

CMetaMapCritical::~CMetaMapCritical() {
    if (i_mutexP) i_mutexP->exit();
}

// ---- Typed values

namespace {

// True ranks first, then mixed, then false; other numbers after those.
int BoolRank(BoolValueType value) {
    switch (value) {
    case kBoolValue_True:
        return 0;
    case kBoolValue_Mixed:
        return 1;
    case kBoolValue_False:
        return 2;
    }
    return 3;
}

} // namespace

bool CData_Bool::operator<(BoolValueType value) {
    BoolValueType held = Get();
    int a = BoolRank(held), b = BoolRank(value);
    // Two numbers outside the three states compare numerically; a known state ranks before any
    // other number. For example, False (rank 2) orders before 5 (rank 3).
    if (a == 3 && b == 3) return held < value;
    return a < b;
}

void CData_Bool::UpdateStr() {
    // Get takes i_mutex on its own, so the value is read before the lock for the text is taken.
    BoolValueType held = Get();
    ScMutex lock(&i_mutex);
    // Any value other than false or true, including out-of-range numbers, reads "mix".
    i_str = SuperString(held == kBoolValue_False ? "false" : held == kBoolValue_True ? "true" : "mix");
}

void CData_Integer::UpdateStr() {
    long held = Get();
    CDataTraits* traitsP = GetTraits(GetKey());
    SuperString text;
    if (traitsP) {
        // The key's traits format the number; for example, a duration key shows time text, and
        // Track shows "-" for 0.
        text = traitsP->UpdateStr(held);
    } else {
        text.append_long(held);
    }
    ScMutex lock(&i_mutex);
    i_str = text;
}

void CData_Float::UpdateStr() {
    char buffer[64];
    // Two decimals, so 1.0 reads "1.00", matching the Tempo key's default text.
    std::snprintf(buffer, sizeof buffer, "%.2f", Get());
    ScMutex lock(&i_mutex);
    i_str = SuperString(buffer);
}

bool CData_String::operator<(CFStringRef value) {
    ScMutex lock(&i_mutex);
    return CFStringLess(i_value, value, i_caseSensitiveB);
}

bool CData_String::operator==(CFStringRef value) {
    ScMutex lock(&i_mutex);
    return CFStringEqual(i_value, value, i_caseSensitiveB);
}

std::shared_ptr<const std::string> CData_String::GetCollationKey(CFOptionFlags options) {
    ScMutex lock(&i_mutex);
    if (!i_value) return nullptr;
    // The key is remade when the options differ from those it was made with. The shared pointer
    // keeps an earlier key alive for a caller still comparing with it.
    if (!i_collationKeyP || i_collationOptions != options) {
        auto key = std::make_shared<std::string>();
        CFStringGetCollationKey(i_value, options, key.get());
        i_collationKeyP = std::move(key);
        i_collationOptions = options;
    }
    return i_collationKeyP;
}

int CData_String::CompareTo(CData& other) {
    // A different class, including a subclass of CData_String, falls back to the two operator<
    // tests.
    if (typeid(other) != typeid(CData_String)) return CData::CompareTo(other);
    auto& theirs = static_cast<CData_String&>(other);
    const bool mineCase = IsCaseSensitive();
    const bool theirCase = theirs.IsCaseSensitive();
    if (mineCase == theirCase) {
        // Sorting compares each value many times: both sides' collation keys
        // are made once and kept with the values. Each value's lock is taken
        // on its own.
        const CFOptionFlags options = CFStringCompareOptions(theirCase);
        const std::shared_ptr<const std::string> mine = GetCollationKey(options);
        const std::shared_ptr<const std::string> their = theirs.GetCollationKey(options);
        // A null string has no collation key, so that case falls through to the string comparison
        // below.
        if (mine && their) {
            const int result = mine->compare(*their);
            return result < 0 ? -1 : result > 0 ? 1 : 0;
        }
    }
    // The other string is held by a reference of our own rather than under
    // its lock, so that no two value locks are ever held at once.
    CFStringRef theirText;
    {
        ScMutex lock(&theirs.i_mutex);
        theirText = theirs.i_value;
        // The retain keeps their string alive after their lock is released, even if they are Set
        // meanwhile.
        if (theirText) CFRetain(theirText);
    }
    int result;
    {
        ScMutex lock(&i_mutex);
        if (mineCase == theirCase) {
            // The order is antisymmetric, so one comparison answers both tests.
            result = CFStringCompare(i_value, theirText, theirCase);
        } else {
            // With differing case rules each test uses its left side's rule, as the two operator<
            // calls would.
            result = CFStringLess(i_value, theirText, mineCase) ? -1
                     : CFStringLess(theirText, i_value, theirCase) ? 1
                                                                   : 0;
        }
    }
    if (theirText) CFRelease(theirText);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

void CData_String::WillChange() {
    // A new text starts case-insensitive again and drops its collation key, which no longer
    // matches the text.
    SetCaseSensitive(false);
    ScMutex lock(&i_mutex);
    i_collationKeyP.reset();
}

void CData_String::UpdateStr() {
    ScMutex lock(&i_mutex);
    i_str = SuperString(i_value);
}

void CData_String::SetCaseSensitive(bool on) {
    ScMutex lock(&i_mutex);
    // An unchanged setting is not counted as a change.
    if (i_caseSensitiveB == on) return;
    i_caseSensitiveB = on;
    // Its order changes.
    CDataChanges::Note(i_key, GetOwner());
}

bool CData_String::IsCaseSensitive() {
    ScMutex lock(&i_mutex);
    return i_caseSensitiveB;
}

bool CData_Date::operator<(CFDateRef value) {
    return CFDateLess(Get(), value);
}

bool CData_Date::operator==(CFDateRef value) {
    CFDateRef held = Get();
    // A null date is equal to nothing, not even another null date.
    return held && value && CFDateEqual(held, value);
}

void CData_Date::UpdateStr() {
    // Copy retains, so the date stays valid outside the lock until it is formatted and released.
    CFDateRef held = Copy();
    SuperString text;
    if (held) {
        text = SuperString(
            CFStringCreateWithDate(held, kCFDateFormatterShortStyle, kCFDateFormatterShortStyle), false);
        CFRelease(held);
    }
    ScMutex lock(&i_mutex);
    i_str = text;
}

// ---- CMetaObject

void CMetaObject::Retain() {
    // The object is its own mutex.
    ScMutex lock(this);
    ++i_retainCountL;
}

void CMetaObject::Release() {
    bool destroy;
    {
        ScMutex lock(this);
        // The decision is made under the lock, but the delete happens after it, because the lock
        // lives in the object being deleted.
        destroy = --i_retainCountL == 0;
    }
    if (destroy) delete this;
}

SInt64 CMetaObject::GetRetainCount() {
    ScMutex lock(this);
    return i_retainCountL;
}

void CMetaObject::SetCData(CData* dataP) {
    ScMutex lock(this);
    // Stores the pointer without retaining the value.
    if (i_cdataP != dataP) i_cdataP = dataP;
}

CData* CMetaObject::GetCData() {
    ScMutex lock(this);
    return i_cdataP;
}
