#pragma once
// The metadata container of songs, singers and playlist rows: an ordered map
// from a four-character key to a reference-counted value. A key whose value
// equals its default is never kept: storing the default deletes the key, and
// reading a missing key yields the default of its traits.
//
// Lock order: the map mutex, then a value's own mutex. Change notifications
// run with the map mutex held.

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "foundation/SuperString.h"
#include "songs/CData.h"
#include "threads/CMutex.h"

class CFileRef;
class CSong;
class CM_SortSpec;
class CDataTraits;
struct FSRef;
struct FDB_Entry;
struct ControlFontStyleRec;
class QFont;

// A container's values by key, in key order: one block holds them all, where
// a tree took a node for each (a library's song holds a dozen values).
class CMetaValues {
public:
    using value_type = std::pair<UInt32, CData*>;
    using iterator = std::vector<value_type>::iterator;

    iterator begin() { return i_items.begin(); }
    iterator end() { return i_items.end(); }
    size_t size() const { return i_items.size(); }
    iterator find(UInt32 key) {
        const iterator it = LowerBound(key);
        return it != i_items.end() && it->first == key ? it : i_items.end();
    }
    size_t count(UInt32 key) { return find(key) != i_items.end() ? 1 : 0; }
    // As std::map::emplace: the entry of the key, and whether it is new.
    std::pair<iterator, bool> emplace(UInt32 key, CData* value) {
        // Room for a song's usual values at once rather than growing by
        // doubling from one.
        if (i_items.empty()) i_items.reserve(kFirstRoom);
        const iterator it = LowerBound(key);
        if (it != i_items.end() && it->first == key) return {it, false};
        return {i_items.insert(it, value_type(key, value)), true};
    }
    void erase(iterator it) { i_items.erase(it); }
    void clear() { std::vector<value_type>().swap(i_items); }

private:
    static constexpr size_t kFirstRoom = 12;
    iterator LowerBound(UInt32 key) {
        return std::lower_bound(i_items.begin(), i_items.end(), key,
                                [](const value_type& item, UInt32 k) { return item.first < k; });
    }
    std::vector<value_type> i_items;
};

class CMeta {
public:
    // Read modes of GetData and CopyData.
    enum : char {
        kRead_Stored = 0,  // stored values only
        kRead_Compute = 1, // a missing key is asked of CB_GetData
        kRead_IfCalc = 2,  // as 1 while i_calcB is set, else as 0
    };

    // What the container asks of the application and the library; each
    // answers false until it is set (null restores that).
    struct Environment {
        // The application's loading flag: the library is being loaded at
        // start-up or a venue is being switched.
        bool (*isLoading)() = nullptr;
        // The library's adding-to-library flag.
        bool (*isAddingToLibrary)() = nullptr;
        // Whether the library's SQL song store is open.
        bool (*hasSongStore)() = nullptr;
        // The application title followed by its version text; "Sonvi" and
        // the build's version until it is set.
        SuperString (*softwareVersion)() = nullptr;
    };
    static void SetEnvironment(const Environment& env);
    static const Environment& GetEnvironment();

    // With a file, the reference is switched to path-only mode and its path
    // kept; the file is not owned and may be null.
    explicit CMeta(CFileRef* fileP = nullptr);
    CMeta(const CMeta&) = delete;
    CMeta& operator=(const CMeta&) = delete;
    virtual ~CMeta();

    virtual bool IsAddingToLibrary();
    virtual CSong* GetSong() { return nullptr; }
    // A file adapter moves one key between the file's own metadata and the map.
    virtual OSStatus CustomToCommon(UInt32) { return 0; }
    virtual OSStatus CommonToCustom(UInt32) { return 0; }
    // -43 when the file cannot be opened.
    virtual OSStatus meta_fopen(bool readOnly);
    virtual OSStatus Read();
    virtual OSStatus Write_Start() { return 0; }
    // Nothing while no value changed since the last Read or successful Write.
    virtual OSStatus Write();
    virtual OSStatus Write_End() { return 0; }
    virtual OSStatus meta_fclose();

    // -1, 0 or 1 by the sort key at the cursor, then down its tie-break
    // keys; no direction applied.
    virtual int p_Compare(CMeta* otherP, CM_SortSpec& spec);
    // p_Compare from the first key; leaves the cursor at 0.
    virtual int Compare(CMeta* otherP, CM_SortSpec& spec);

    // Computes a value for a missing key; null at this level. A value that
    // the container stores hands its reference to the map; an ephemeral one
    // belongs to the reader.
    virtual CData* CB_GetData(UInt32 key, bool willRelease, bool* noStoreOut);
    // Not retained for the caller.
    virtual CData* GetData(UInt32 key, bool willRelease, char mode);
    // Retained for the caller (an ephemeral value already is the caller's).
    virtual CData* CopyData(UInt32 key, char mode, bool baseOnly = false);

    virtual long GetAsInteger(UInt32 key);

    // ---- Dictionary form and disc-info records
    // Replaces the map by the record: 'soft' and the record's non-empty
    // texts, track number and year.
    virtual OSStatus SetMetaData(const FDB_Entry& entry);
    // False only when no text but the rendition and neither number is set.
    virtual bool GetMetaData(FDB_Entry* entryP);
    // +1: every stored value that is not its key's default, by key text.
    virtual CFMutableDictionaryRef CopyAllKeys_AsDict(bool asPath);
    // Stores every entry of a dictionary form; with onlyIfMissing a key
    // already held keeps its value. A key text that is no key code posts
    // "Illegal key type: " and the text, and is skipped.
    void SetFromDict(CFDictionaryRef dict, bool onlyIfMissing);
    // Reads a property-list or JSON file: a producer project (it holds
    // "Ruler Times") goes whole into 'prod'; otherwise, unless producerOnly,
    // every entry is stored. False when the file could not be read.
    bool SetFromDict(const FSRef& file, bool producerOnly, bool onlyIfMissing);
    // The name, then " (" + 'rdtn' + ")" when the rendition is set.
    SuperString AppendRendition(SuperString name);

    // The file adapter for a media file, by its extension; the caller owns
    // it. Null for a zip file and when none can be made.
    static CMeta* GetNewCMeta(CSong* songP, CFileRef* fileRefP, bool read, bool* slowOut);
    // Reads a media file's metadata into the record; with embeddedOut, CD+G
    // graphics carried in an MP3 file are written beside it (when no such
    // file is there yet) and embeddedGraphicsRef names them.
    static bool GetMetaData(CSong* songP, const FSRef& file, FDB_Entry* entryP, bool* embeddedOut,
                            FSRef* embeddedGraphicsRef, bool* slowOut);
    // Writes the record into a media file's metadata; the reference follows
    // the file, which a safe write may have replaced. -811 without an adapter.
    static OSStatus SetMetaData(CSong* songP, FSRef* fileP, const FDB_Entry& entry);

    // The change callback of subclasses.
    virtual void CB_ValueSet(UInt32, CData*) {}
    // Marks the container changed, clears the value's text form and, unless
    // suppressed, calls CB_ValueSet.
    virtual void ValueWasSet(UInt32 key, CData* valueP, bool writeThrough);
    // Stores a value object; true when the stored data changed. The caller
    // keeps its own reference.
    virtual bool SetData(UInt32 key, CData* valueP, bool force);

    // Setters answer true when the stored data changed.
    virtual bool SetValue(UInt32 key, CFDictionaryRef dict);
    virtual bool SetValue(UInt32 key, CFDataRef data);
    // The text setter: empty text is ignored; "-" or text that trims to
    // nothing clears; "--" stores "-". Integer and float keys read a number.
    virtual bool SetValue(UInt32 key, CFStringRef text);
    virtual bool SetValue(UInt32 key, const SuperString& text);
    virtual bool SetValue(UInt32 key, long value);
    virtual bool SetValue(UInt32 key, BoolValueType value);
    virtual bool SetValue(UInt32 key, double value);
    virtual bool SetValue(UInt32 key, CFDateRef date);
    // Plain ints and bools would be ambiguous between the overloads above.
    bool SetValue(UInt32 key, int value) { return SetValue(key, static_cast<long>(value)); }
    bool SetValue(UInt32 key, bool value) {
        return SetValue(key, value ? kBoolValue_True : kBoolValue_False);
    }
    bool SetValue(UInt32 key, const char* text) { return SetValue(key, SuperString(text)); }

    // keepReference: the value is deleting itself on its last release.
    virtual bool DeleteData(UInt32 key, bool keepReference);

    // Typed getters (read mode 2).
    SuperString GetAsString(UInt32 key);
    double GetAsDouble(UInt32 key);
    BoolValueType GetAsBool(UInt32 key);
    // +1, or null when missing or of another kind.
    CFDateRef CopyAsDate(UInt32 key);
    CFDictionaryRef CopyAsDict(UInt32 key);
    CFDataRef CopyAsData(UInt32 key);
    // A stored value exists; computed values do not count.
    bool ContainsKey(UInt32 key);
    void Log();

    // Copies a value of another container; null deletes the key.
    bool DuplicateData(UInt32 key, CData* valueFromElsewhereP);
    // Empties the map without notifications.
    void clear();

    static int ValidateCompare(long difference) { return difference < 0 ? -1 : (difference > 0 ? 1 : 0); }
    // 'USDb', 'USDf', 'USDs' and 'pUSD'.
    static bool Is_USD_Key(UInt32 key);
    // Every file type except ".mp3".
    static bool WouldUseSpotlight(UInt32 fileType);
    static bool IsSupportedFile(const FSRef&, bool) { return true; }
    static void GetFontStyle(ControlFontStyleRec* recP);
    // Applies a list font record (null: the default record) and a style
    // (bold 1, italic 2, underline 4) to a font.
    static void SetCFontStyle(QFont& font, short style, const ControlFontStyleRec* recP);

    CMutex* GetMapMutex() { return &i_mapMutex; }
    bool IsChanged() const { return i_changedB; }
    size_t size();

    CMutex_bool i_loadingB;
    bool i_trimB = true;
    // Taken for a scope with CMetaMapCritical.
    CMutex i_mapMutex;

protected:
    CMetaValues i_map;

public:
    bool i_suppressCBB = false;
    bool i_changedB = false;

protected:
    CFileRef* i_fileRefP = nullptr;
    SuperString i_path;
    FILE* i_fileP = nullptr;

public:
    bool i_calcB = true;

private:
    bool SetStringText(UInt32 key, CDataTraits* traitsP, CFStringRef text);
    // Stores a new value made for a typed setter and releases it.
    bool StoreNew(UInt32 key, CData* valueP);
};

// The property-list form of one value, by the value type of its key: text,
// 32-bit integers for booleans and integers, a 64-bit real for floats, the
// role dictionary for file values, dates, dictionaries and data as they are.
// +1, or null for a value without a form.
CFTypeRef CMeta_CopyAs_CFTypeRef(UInt32 key, CData* valueP, CDataTraits* traitsP, bool asPath);
// Stores that form in the dictionary under the key's text; nothing without one.
void Dict_Set_CMetaData(CFMutableDictionaryRef dict, UInt32 key, CData* valueP, CDataTraits* traitsP,
                        bool asPath);
// "[" + the key's four characters + "]".
SuperString CreateKeyString(UInt32 key);

// Sets a flag of a container for a scope and restores it afterwards.
class ScMetaFlag {
public:
    ScMetaFlag(bool& flag, bool value) : i_flag(flag), i_old(flag) { i_flag = value; }
    ~ScMetaFlag() { i_flag = i_old; }
    ScMetaFlag(const ScMetaFlag&) = delete;
    ScMetaFlag& operator=(const ScMetaFlag&) = delete;

private:
    bool& i_flag;
    bool i_old;
};
