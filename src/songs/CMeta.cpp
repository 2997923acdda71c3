/*
 * Holds a song's metadata as a map from four-character keys to CData values. The container owns
 * the values and guards them with CMetaMapCritical. Readers go through GetData and CopyData, which
 * may compute a missing value through CB_GetData and keep it. Setters change a present value in
 * place or store a new one made for the key's type. SetData drops a key whose value is the
 * default, and every change passes through ValueWasSet, which marks the container changed and
 * calls CB_ValueSet unless callbacks are suppressed. Read and Write walk fixed key lists through
 * the adapter's CustomToCommon and CommonToCustom.
 */
#include "songs/CMeta.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include <QFont>
#include <QFontDatabase>

#include "files/CFileRef.h"
#include "foundation/FourCharCodes.h"
#include "foundation/Log.h"
#include "foundation/RecoverableName.h"
#include "songs/CDataTraits.h"
#include "songs/CSortSpec.h"

namespace {

// Packs the four characters big-endian, first character highest: "ABCD" gives 0x41424344.
constexpr UInt32 Key(const char (&k)[5]) {
    return (UInt32(UInt8(k[0])) << 24) | (UInt32(UInt8(k[1])) << 16) | (UInt32(UInt8(k[2])) << 8) |
           UInt32(UInt8(k[3]));
}

// A function-local static, made on first use; SetEnvironment replaces it as a whole.
CMeta::Environment& Env() {
    static CMeta::Environment env;
    return env;
}

// A probe left null answers false.
bool Ask(bool (*probe)()) {
    return probe && probe();
}

// The keys a file adapter reads, and writes, in this order.
constexpr UInt32 kReadKeys[] = {Key("name"), Key("arts"), Key("albm"), Key("genr"),
                                Key("cmmt"), Key("trak"), Key("cprt"), Key("cryr")};
// Unlike the read list, this one puts "cryr" before "cprt" and adds "soft".
constexpr UInt32 kWriteKeys[] = {Key("name"), Key("arts"), Key("albm"), Key("genr"), Key("cmmt"),
                                 Key("trak"), Key("cryr"), Key("cprt"), Key("soft")};

// True values of these keys sort first.
bool IsTrueFirstKey(UInt32 key) {
    // p_Compare negates the comparison for these keys.
    return key == Key("PSNT") || key == Key("sgKJ") || key == Key("pStt");
}

// A tempo factor: 0 (and anything that is not a number) is normal speed,
// the rest is held to 0.5..1.5.
double ValidateTempo(double value) {
    // For example, 2.0 gives 1.5, 0.3 and any negative value give 0.5, and 0 or NaN gives 1.0.
    if (value == 0 || std::isnan(value)) return 1.0;
    if (value > 1.5) return 1.5;
    if (value < 0.5) return 0.5;
    return value;
}

// Whether trimming would change the text: SuperString::trim takes spaces,
// tabs and line ends off both ends, all of them single UTF-16 units.
bool EndsInTrimCharacter(CFStringRef text) {
    // Only the first and last units are looked at, so spaces inside the text do not count.
    const QString& units = text->text();
    if (units.isEmpty()) return false;
    auto trimmed = [](QChar c) {
        const char16_t u = c.unicode();
        return u == u' ' || u == u'\t' || u == u'\n' || u == u'\r';
    };
    return trimmed(units.front()) || trimmed(units.back());
}

// Converts to the default eight-bit encoding so that the C number parsers can read the text.
std::string EightBit(CFStringRef text) {
    std::string out;
    CopyCFStringToStd(text, out, GetDefaultEncoding());
    return out;
}

// Leading digits with an optional sign; 0 without any. Held to the range of
// long instead of overflowing.
long ReadInteger(const std::string& text) {
    // strtoll stops at the first non-digit: "12abc" gives 12, and "abc" gives 0.
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<long>(n);
}

double ReadFloat(const std::string& text) {
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    // When strtod consumed nothing the answer is 0: "3.5kg" gives 3.5, "kg" gives 0.
    return end == text.c_str() ? 0.0 : d;
}

// Numbers go to the traits as 64-bit CF numbers, so an untyped key sees integers as integers.
CFNumberRef NewNumber(long value) {
    const SInt64 v = value;
    return CFNumberCreate(kCFNumberSInt64Type, &v);
}

CFNumberRef NewNumber(double value) {
    return CFNumberCreate(kCFNumberFloat64Type, &value);
}

// A value of a key whose traits have no type yet goes through the traits, so
// that the key takes its type from this first value.
template <class Typed, class T>
CData* MakeValue(CDataTraits* traitsP, UInt32 key, T value, CFTypeRef cfValue) {
    if (traitsP->GetType() == CData::ValType_NONE && cfValue) return traitsP->NewCData(cfValue);
    return new Typed(key, value);
}

} // namespace

void CMeta::SetEnvironment(const Environment& env) {
    Env() = env;
}

const CMeta::Environment& CMeta::GetEnvironment() {
    return Env();
}

// Only the path is kept. ensure_path_only runs first so that path() has something to return.
CMeta::CMeta(CFileRef* fileP) : i_fileRefP(fileP) {
    if (fileP) {
        fileP->ensure_path_only();
        i_path = fileP->path();
    }
}

// Values are released before any open file is closed.
CMeta::~CMeta() {
    clear();
    if (i_fileP) meta_fclose();
}

bool CMeta::IsAddingToLibrary() {
    return Ask(Env().isAddingToLibrary);
}

// Counts stored entries only; values that are computed and not kept are not counted.
size_t CMeta::size() {
    CMetaMapCritical critical(this);
    return i_map.size();
}

// ---- Files

OSStatus CMeta::meta_fopen(bool readOnly) {
    // Reopening closes the previous handle first. "rb+" needs an existing file.
    if (i_fileP) meta_fclose();
    i_fileP = std::fopen(i_path.utf8_cstr(), readOnly ? "rb" : "rb+");
    // Any failure to open reports -43, whatever errno holds.
    return i_fileP ? 0 : -43;
}

OSStatus CMeta::meta_fclose() {
    if (!i_fileP) return 0;
    const int rc = std::fclose(i_fileP);
    i_fileP = nullptr;
    // A failing fclose still forgets the handle and reports errno.
    return rc == 0 ? 0 : errno;
}

// Stops at the first key that fails.
OSStatus CMeta::Read() {
    OSStatus err = 0;
    for (UInt32 key : kReadKeys) {
        err = CustomToCommon(key);
        if (err) break;
    }
    // Cleared even after an error, so whatever the loop stored counts as unchanged.
    i_changedB = false;
    return err;
}

OSStatus CMeta::Write() {
    // An unchanged container writes nothing.
    if (!i_changedB) return 0;
    OSStatus err = Write_Start();
    if (err) return err;
    for (UInt32 key : kWriteKeys) {
        err = CommonToCustom(key);
        if (err) break;
    }
    // Write_End runs whenever Write_Start succeeded. Its error is reported only if the keys
    // themselves wrote without error.
    const OSStatus endErr = Write_End();
    if (!err) err = endErr;
    // Only a complete write marks the container unchanged, so a failed one is tried again next
    // time.
    if (!err) i_changedB = false;
    return err;
}

// ---- Sorting

int CMeta::p_Compare(CMeta* otherP, CM_SortSpec& spec) {
    // Computed values take part when the container allows calculation (kRead_IfCalc).
    const UInt32 key = spec.GetCurKey();
    CData* mineP = CopyData(key, kRead_IfCalc);
    CData* theirsP = otherP->CopyData(key, kRead_IfCalc);
    int result = 0;
    // A missing value sorts before a present one.
    if (!mineP && theirsP) {
        result = -1;
    } else if (mineP && !theirsP) {
        result = 1;
    } else if (mineP && theirsP) {
        result = mineP->CompareTo(*theirsP);
    }
    if (mineP) mineP->Release();
    if (theirsP) theirsP->Release();
    // For the true-first keys the sign flips: a result of -1 becomes 1.
    if (result != 0) return IsTrueFirstKey(key) ? -result : result;
    // Ties move to the spec's next key; recursion goes as deep as the spec has keys.
    if (spec.NextKey()) return p_Compare(otherP, spec);
    return 0;
}

int CMeta::Compare(CMeta* otherP, CM_SortSpec& spec) {
    // The index is reset before and after, so the same spec can be reused for the next pair.
    spec.SetKeyIndex(0);
    const int result = p_Compare(otherP, spec);
    spec.SetKeyIndex(0);
    return result;
}

// ---- Lookup

CData* CMeta::CB_GetData(UInt32, bool, bool*) {
    // Computes nothing, so in compute modes GetData finds only stored values here.
    return nullptr;
}

// A stored value comes back borrowed: the map keeps the only reference. Only kRead_Compute, or
// kRead_IfCalc with calculation on, goes on to compute a missing value.
CData* CMeta::GetData(UInt32 key, bool willRelease, char mode) {
    CMetaMapCritical critical(this);
    if (auto it = i_map.find(key); it != i_map.end()) {
        CData* dataP = it->second;
        if (dataP->GetOwner() != this) AssertAlert("dataP->GetOwner() == this", __FILE__, __LINE__, true);
        return dataP;
    }
    if (!(mode == kRead_Compute || (mode == kRead_IfCalc && i_calcB))) return nullptr;

    bool noStore = false;
    CData* dataP = CB_GetData(key, willRelease, &noStore);
    if (!dataP) return nullptr;
    // An ephemeral value carries the reader's reference, so only a caller that will release it may
    // receive one.
    if (dataP->IsEphemeral()) {
        if (!willRelease) AssertAlert("will_releaseB", __FILE__, __LINE__, true);
        if (dataP->GetRetainCount() > 2) AssertAlert("dataP->RetainCount() <= 2", __FILE__, __LINE__, true);
    }
    // A value the producer asked not to store goes back as made.
    if (noStore) return dataP;
    CMeta* ownerP = dataP->GetOwner();
    // An ephemeral value, or one another container owns, only gets its text refreshed and is not
    // stored here.
    if (dataP->IsEphemeral() || (ownerP && ownerP != this)) {
        dataP->UpdateStr();
        return dataP;
    }

    bool stored = false;
    {
        // A quiet value silences the callbacks its storing would raise. Otherwise the current
        // suppression stays.
        ScMetaFlag quiet(i_suppressCBB, dataP->IsQuiet() ? true : i_suppressCBB);
        if (SetData(key, dataP, false)) ValueWasSet(key, dataP, false);
        auto it = i_map.find(key);
        // SetData drops a default value instead of storing it, so the map is checked for the very
        // object.
        stored = it != i_map.end() && it->second == dataP;
    }
    if (stored) {
        // The map keeps its own reference; the one made for us goes.
        dataP->Release();
    } else {
        // Not kept (it is the default): it belongs to the reader.
        dataP->SetEphemeral(this);
    }
    // Borrowed when stored; when ephemeral, the reader's own reference.
    return dataP;
}

CData* CMeta::CopyData(UInt32 key, char mode, bool baseOnly) {
    // Retained before the map lock goes, so that no other thread can delete
    // the value in between.
    CMetaMapCritical critical(this);
    // baseOnly calls this class's GetData directly, past any override.
    CData* dataP = baseOnly ? CMeta::GetData(key, true, mode) : GetData(key, true, mode);
    // An ephemeral value already holds the caller's reference. Either way, every non-null result
    // needs exactly one Release.
    if (dataP && !dataP->IsEphemeral()) dataP->Retain();
    return dataP;
}

bool CMeta::ContainsKey(UInt32 key) {
    // Through GetData: a container that keeps its values elsewhere answers
    // from there.
    CData* dataP = CopyData(key, kRead_Stored);
    // kRead_Stored never computes, so a value that could only be calculated counts as absent.
    if (!dataP) return false;
    dataP->Release();
    return true;
}

SuperString CMeta::GetAsString(UInt32 key) {
    if (CData* dataP = CopyData(key, kRead_IfCalc)) {
        SuperString text = dataP->GetCachedStr();
        dataP->Release();
        return text;
    }
    // An absent key answers with the traits' default text.
    return CData::GetTraits(key)->DefaultString();
}

long CMeta::GetAsInteger(UInt32 key) {
    CDataTraits* traitsP = CData::GetTraits(key);
    if (CData* dataP = CopyData(key, kRead_IfCalc)) {
        auto* intP = dynamic_cast<CData_Integer*>(dataP);
        const bool isInt = intP != nullptr;
        const long value = isInt ? intP->Get() : 0;
        dataP->Release();
        // Only an integer value passes through the traits' Validate. A value of another type falls
        // to the default.
        if (isInt) return traitsP->Validate(value);
    }
    return traitsP->DefaultInteger();
}

double CMeta::GetAsDouble(UInt32 key) {
    if (CData* dataP = CopyData(key, kRead_IfCalc)) {
        auto* floatP = dynamic_cast<CData_Float*>(dataP);
        const bool isFloat = floatP != nullptr;
        const double value = isFloat ? floatP->Get() : 0;
        dataP->Release();
        // Floats come back unvalidated; any non-float value gives the traits' default.
        if (isFloat) return value;
    }
    return CData::GetTraits(key)->DefaultFloat();
}

BoolValueType CMeta::GetAsBool(UInt32 key) {
    BoolValueType value = kBoolValue_False;
    if (CData* dataP = CopyData(key, kRead_IfCalc)) {
        if (auto* boolP = dynamic_cast<CData_Bool*>(dataP)) value = boolP->Get();
        dataP->Release();
    }
    // A missing value or one that is not a bool gives false, not a traits default.
    return value;
}

namespace {

template <class Typed, class Ref>
Ref CopyCF(CMeta* metaP, UInt32 key) {
    Ref ref = nullptr;
    if (CData* dataP = metaP->CopyData(key, CMeta::kRead_IfCalc)) {
        // The caller owns the copy. Null comes back when the key is absent or holds another type.
        if (auto* typedP = dynamic_cast<Typed*>(dataP)) ref = typedP->Copy();
        dataP->Release();
    }
    return ref;
}

} // namespace

CFDateRef CMeta::CopyAsDate(UInt32 key) {
    return CopyCF<CData_Date, CFDateRef>(this, key);
}

CFDictionaryRef CMeta::CopyAsDict(UInt32 key) {
    return CopyCF<CData_Dict, CFDictionaryRef>(this, key);
}

CFDataRef CMeta::CopyAsData(UInt32 key) {
    return CopyCF<CData_CFData, CFDataRef>(this, key);
}

void CMeta::Log() {
    CMetaMapCritical critical(this);
    // Logs only the stored entries, under the lock, one line per key.
    for (auto& [key, dataP] : i_map) {
        const SuperString keyText = OSTypeToString(key);
        const SuperString valueText = dataP->GetCachedStr();
        Logf("%s: %s\n", keyText.utf8_cstr(), valueText.utf8_cstr());
    }
}

// ---- Storing

void CMeta::ValueWasSet(UInt32 key, CData* valueP, bool) {
    // A null value means the key went away. Clearing the cached text makes the next read rebuild
    // it.
    i_changedB = true;
    if (valueP) valueP->ClearCachedStr();
    if (!i_suppressCBB) CB_ValueSet(key, valueP);
}

// Does not take the caller's reference. A newly stored object is retained, so the caller must
// still release its own.
bool CMeta::SetData(UInt32 key, CData* valueP, bool force) {
    CMetaMapCritical critical(this);
    CDataTraits* traitsP = CData::GetTraits(key);
    if (!traitsP) {
        AssertAlert("traitsP", __FILE__, __LINE__, true);
        return false;
    }
    if (!valueP) return false;

    // Storing the default removes the key. DeleteData's own notice is silenced so that exactly one
    // ValueWasSet follows, and an absent key reports no change.
    if (traitsP->IsDefaultValue(valueP)) {
        bool deleted;
        {
            ScMetaFlag quiet(i_suppressCBB, true);
            deleted = DeleteData(key, false);
        }
        if (!deleted) return false;
        ValueWasSet(key, nullptr, false);
        return true;
    }

    // A fresh key gets a null placeholder, filled below.
    auto [it, inserted] = i_map.emplace(key, nullptr);
    if (!inserted && it->second) {
        CData* storedP = it->second;
        // Storing the very same object notifies only when forced.
        if (storedP == valueP) {
            if (!force) return false;
            ValueWasSet(key, storedP, false);
            return true;
        }
        // Values are compared by value. force stores and notifies even when they are equal.
        const bool change = force || !(*valueP == *storedP);
        if (storedP->GetOwner() != this)
            AssertAlert("(*valuePP)->GetOwner() == this", __FILE__, __LINE__, true);
        if (!change) return false;
        // The stored object takes the new value: its identity never changes
        // while the key is present.
        {
            ScMetaFlag quiet(i_suppressCBB, true);
            storedP->CopyValueFrom(valueP);
        }
        // CopyValueFrom may have found the key's default and dropped the key.
        ValueWasSet(key, i_map.count(key) ? storedP : nullptr, false);
        return true;
    }

    // The map's reference is taken here; StoreNew then drops the maker's one.
    valueP->SetOwner(this);
    valueP->Retain();
    it->second = valueP;
    ValueWasSet(key, valueP, false);
    return true;
}

bool CMeta::DeleteData(UInt32 key, bool keepReference) {
    CData* dataP = nullptr;
    {
        // The entry is erased and reported under the lock; the value is released only after the
        // lock is gone.
        CMetaMapCritical critical(this);
        auto it = i_map.find(key);
        if (it == i_map.end()) return false;
        dataP = it->second;
        i_map.erase(it);
        ValueWasSet(key, nullptr, false);
    }
    // With keepReference the caller takes over both the reference and the owner link.
    if (dataP && !keepReference) {
        // The value no longer belongs here: its last release must not come
        // back to delete the key again.
        dataP->SetOwner(nullptr);
        dataP->Release();
    }
    return true;
}

bool CMeta::DuplicateData(UInt32 key, CData* valueP) {
    if (!valueP) return DeleteData(key, false);
    // A value of this container cannot be copied into itself.
    if (valueP->GetOwner() == this) {
        AssertAlert("valueP0->GetOwner() != this", __FILE__, __LINE__, true);
        return false;
    }
    // Values are immutable CF objects or plain numbers: the new value may
    // share the CF reference.
    CFTypeRef cfValue = nullptr;
    // Numbers made here are released at the end; references borrowed from the source are not.
    CFTypeRef made = nullptr;
    if (auto* s = dynamic_cast<CData_String*>(valueP))
        cfValue = s->Get();
    else if (auto* b = dynamic_cast<CData_Bool*>(valueP))
        cfValue = made = NewNumber(static_cast<long>(b->Get()));
    else if (auto* n = dynamic_cast<CData_Integer*>(valueP))
        cfValue = made = NewNumber(n->Get());
    else if (auto* f = dynamic_cast<CData_Float*>(valueP))
        cfValue = made = NewNumber(f->Get());
    else if (auto* d = dynamic_cast<CData_Date*>(valueP))
        cfValue = d->Get();
    else if (auto* dict = dynamic_cast<CData_Dict*>(valueP))
        cfValue = dict->Get();
    else if (auto* data = dynamic_cast<CData_CFData*>(valueP))
        cfValue = data->Get();

    bool changed = false;
    // The traits of the key it is stored under: a value's own key decides
    // which key its later changes touch.
    CDataTraits* traitsP = CData::GetTraits(key);
    CData* newP = nullptr;
    if (auto* f = dynamic_cast<CData_Float*>(valueP))
        newP = new CData_Float(key, f->Get()); // keeps double precision
    else if (cfValue)
        newP = traitsP->NewCData(cfValue);
    if (newP) {
        changed = SetData(key, newP, false);
        // SetData retained the copy if it kept it, so the maker's reference goes here.
        newP->Release();
    }
    if (made) CFRelease(made);
    return changed;
}

void CMeta::clear() {
    CMetaMapCritical critical(this);
    for (auto& [key, dataP] : i_map) {
        // Owners are cleared before release, as in DeleteData. No ValueWasSet runs, so the changed
        // flag and the callbacks are untouched.
        dataP->SetOwner(nullptr);
        dataP->Release();
    }
    i_map.clear();
}

// Takes over the caller's reference whether or not the value is stored. A null value stores
// nothing.
bool CMeta::StoreNew(UInt32 key, CData* valueP) {
    if (!valueP) return false;
    const bool changed = SetData(key, valueP, false);
    valueP->Release();
    return changed;
}

// ---- Setters

bool CMeta::SetValue(UInt32 key, const SuperString& text) {
    return SetValue(key, text.ref());
}

bool CMeta::SetValue(UInt32 key, CFStringRef text) {
    // Empty text changes nothing here; clearing a value takes "-" or text that trims to nothing.
    if (!text || CFStringGetLength(text) == 0) return false;
    CDataTraits* traitsP = CData::GetTraits(key);
    if (!traitsP) {
        AssertAlert("traitsP", __FILE__, __LINE__, true);
        return false;
    }
    switch (traitsP->GetType()) {
    case CData::ValType_STRING:
    // An untyped key takes text as a string.
    case CData::ValType_NONE:
        return SetStringText(key, traitsP, text);
    case CData::ValType_INTEGER:
        // "42x" stores 42. Dates, dictionaries and data never take text.
        return SetValue(key, ReadInteger(EightBit(text)));
    case CData::ValType_FLOAT:
        return SetValue(key, ReadFloat(EightBit(text)));
    default:
        return false;
    }
}

bool CMeta::SetStringText(UInt32 key, CDataTraits* traitsP, CFStringRef text) {
    // While loading, the text is stored exactly as given: no trimming, no "-" handling, no
    // recoverable form.
    if (Ask(Env().isLoading)) return StoreNew(key, MakeValue<CData_String>(traitsP, key, text, text));

    SuperString value(text);
    // Most texts (every one a library load reads) have nothing to trim and
    // are neither "-" nor "--": those are found on the text itself, with no
    // conversion and no string made for the comparison.
    if (i_trimB && EndsInTrimCharacter(text)) value.trim();
    const QString* units = value.ref() ? &value.ref()->text() : nullptr;
    // "-" clears the key, and "--" stores a literal "-".
    const bool clearing = value.empty() || (units && *units == u"-");
    if (units && *units == u"--") value = SuperString("-");
    if (!clearing && traitsP->HasFlag(kTrait_InFileName)) {
        // The recoverable form comes as a copy. Most names need no change:
        // then an unchangeable text is kept itself and the copy goes at once,
        // rather than a library holding a second copy of three texts of every
        // song.
        SuperString recoverable(value);
        recoverable.MakeRecoverable(kCFRecover_All);
        if (!(recoverable == value) || value.ref()->isMutable()) value = recoverable;
    }

    CMetaMapCritical critical(this);
    // While adding to the library the present value is not consulted, and a new value is stored.
    if (!IsAddingToLibrary()) {
        if (CData* presentP = CopyData(key, kRead_IfCalc)) {
            auto* stringP = dynamic_cast<CData_String*>(presentP);
            // An ephemeral present value is not updated when there is no song store or the key is
            // kept in the meta; a stored value replaces it.
            const bool dropCopy =
                presentP->IsEphemeral() && (!Ask(Env().hasSongStore) || traitsP->HasFlag(kTrait_KeepInMeta));
            if (stringP && !dropCopy) {
                bool changed;
                if (clearing) {
                    changed = stringP->Set(SuperString().ref());
                } else {
                    // A change of letter case alone counts as a change.
                    const bool wasCaseSensitive = stringP->IsCaseSensitive();
                    stringP->SetCaseSensitive(true);
                    changed = stringP->Set(value.ref());
                    stringP->SetCaseSensitive(wasCaseSensitive);
                }
                presentP->Release();
                return changed;
            }
            presentP->Release();
        }
    }
    // With no present value there is nothing to clear.
    if (clearing) return false;
    return StoreNew(key, MakeValue<CData_String>(traitsP, key, value.ref(), value.ref()));
}

bool CMeta::SetValue(UInt32 key, long value) {
    CDataTraits* traitsP = CData::GetTraits(key);
    // Once the key has a type, the value is held to what its traits accept.
    if (traitsP->GetType() != CData::ValType_NONE) value = traitsP->Validate(value);
    CMetaMapCritical critical(this);
    if (!IsAddingToLibrary()) {
        if (CData* presentP = CopyData(key, kRead_IfCalc)) {
            // A present integer is changed in place; the object stays the same.
            if (auto* intP = dynamic_cast<CData_Integer*>(presentP)) {
                const bool changed = intP->Set(value);
                presentP->Release();
                return changed;
            }
            presentP->Release();
        }
    }
    // Only an untyped key needs a CF number to take its type from.
    CFNumberRef number = traitsP->GetType() == CData::ValType_NONE ? NewNumber(value) : nullptr;
    const bool changed = StoreNew(key, MakeValue<CData_Integer>(traitsP, key, value, number));
    if (number) CFRelease(number);
    return changed;
}

bool CMeta::SetValue(UInt32 key, double value) {
    // The tempo is clamped before anything else: 0 is stored as 1.0.
    if (key == Key("TMPO")) value = ValidateTempo(value);
    CDataTraits* traitsP = CData::GetTraits(key);
    CMetaMapCritical critical(this);
    if (!IsAddingToLibrary()) {
        if (CData* presentP = CopyData(key, kRead_IfCalc)) {
            if (auto* floatP = dynamic_cast<CData_Float*>(presentP)) {
                const bool changed = floatP->Set(value);
                presentP->Release();
                return changed;
            }
            presentP->Release();
        }
    }
    if (traitsP->GetType() == CData::ValType_NONE) {
        // The key's first value fixes its type; the value itself keeps full
        // precision.
        CFNumberRef number = NewNumber(value);
        // The probe value goes at once; only the type it gave the key is kept.
        if (CData* probeP = traitsP->NewCData(number)) probeP->Release();
        CFRelease(number);
    }
    // Always stored as a float object, whatever type the traits settled on.
    return StoreNew(key, new CData_Float(key, value));
}

bool CMeta::SetValue(UInt32 key, BoolValueType value) {
    CDataTraits* traitsP = CData::GetTraits(key);
    CMetaMapCritical critical(this);
    if (!IsAddingToLibrary()) {
        if (CData* presentP = CopyData(key, kRead_IfCalc)) {
            if (auto* boolP = dynamic_cast<CData_Bool*>(presentP)) {
                const bool changed = boolP->Set(value);
                presentP->Release();
                return changed;
            }
            presentP->Release();
        }
    }
    // The bool goes to the traits as a long.
    CFNumberRef number =
        traitsP->GetType() == CData::ValType_NONE ? NewNumber(static_cast<long>(value)) : nullptr;
    const bool changed = StoreNew(key, MakeValue<CData_Bool>(traitsP, key, value, number));
    if (number) CFRelease(number);
    return changed;
}

namespace {

template <class Typed, class Ref>
bool SetCFValue(CMeta* metaP, UInt32 key, Ref value, bool addingToLibrary) {
    CDataTraits* traitsP = CData::GetTraits(key);
    CMetaMapCritical critical(metaP);
    if (!addingToLibrary) {
        if (CData* presentP = metaP->CopyData(key, CMeta::kRead_IfCalc)) {
            if (auto* typedP = dynamic_cast<Typed*>(presentP)) {
                const bool changed = typedP->Set(value);
                presentP->Release();
                return changed;
            }
            presentP->Release();
        }
    }
    // The CF value doubles as the value the traits type an untyped key from. A value the traits
    // could not make stores nothing.
    CData* newP = MakeValue<Typed>(traitsP, key, value, value);
    if (!newP) return false;
    const bool changed = metaP->SetData(key, newP, false);
    newP->Release();
    return changed;
}

} // namespace

bool CMeta::SetValue(UInt32 key, CFDateRef date) {
    // A null date raises an alert; an empty dictionary or data refuses quietly instead.
    if (!date) {
        AssertAlert("dateRef", __FILE__, __LINE__, true);
        return false;
    }
    return SetCFValue<CData_Date>(this, key, date, IsAddingToLibrary());
}

bool CMeta::SetValue(UInt32 key, CFDictionaryRef dict) {
    if (!dict || CFDictionaryGetCount(dict) == 0) return false;
    return SetCFValue<CData_Dict>(this, key, dict, IsAddingToLibrary());
}

bool CMeta::SetValue(UInt32 key, CFDataRef data) {
    if (!data || CFDataGetLength(data) == 0) return false;
    return SetCFValue<CData_CFData>(this, key, data, IsAddingToLibrary());
}

// ---- Static helpers

bool CMeta::Is_USD_Key(UInt32 key) {
    return key == Key("USDb") || key == Key("USDf") || key == Key("USDs") || key == Key("pUSD");
}

bool CMeta::WouldUseSpotlight(UInt32 fileType) {
    OSType lower = fileType;
    OSType_ToLower(&lower);
    // The type is lowercased first, so ".MP3" also answers false; every other type answers true.
    return lower != Key(".mp3");
}

void CMeta::GetFontStyle(ControlFontStyleRec* recP) {
    CDataTraits_GetFontStyle(recP);
}

void CMeta::SetCFontStyle(QFont& font, short style, const ControlFontStyleRec* recP) {
    ControlFontStyleRec defaultRec;
    // Without a record, the list's default is used.
    if (!recP) {
        GetFontStyle(&defaultRec);
        recP = &defaultRec;
    }
    const SInt16 flags = recP->flags;
    // Bit 0x0001 sets the family. Font 4 is the fixed-width one.
    if (flags & 0x0001) {
        // Font 4 is the fixed-width list font; every other number the general one.
        const auto kind = recP->font == 4 ? QFontDatabase::FixedFont : QFontDatabase::GeneralFont;
        font.setFamily(QFontDatabase::systemFont(kind).family());
    }
    // The default record (flags 0x02C4) sets no family. It sets the size, since 0x0200 and 0x0004
    // are both present.
    if ((flags & (0x0001 | 0x0200)) && (flags & 0x0004) && recP->size > 0) font.setPointSize(recP->size);
    // The style argument, not the record, decides these three. A clear bit turns its attribute
    // off.
    font.setBold(style & 0x01);
    font.setItalic(style & 0x02);
    font.setUnderline(style & 0x04);
}
