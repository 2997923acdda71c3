#pragma once
// CCFDictionary: the owned mutable dictionary of property-list values. Keys
// are CF strings, UTF-8 texts or four-character codes; typed getters answer a
// fixed default for a missing key and typed setters always store the same
// form for the same argument type. Text forms of getters that read nested
// values take a backslash key path ("Songs\2\Title").
//
// Subclasses see all typed traffic through the virtual GetValue, GetAs_String
// and SetRealValue; key paths and RemoveValue act on the held dictionary.
//
// UInt64 is unsigned long on this platform and so takes the 32-bit
// unsigned long form: pass unsigned long long to store 64 bits.

#include "foundation/CCFArray.h"
#include "foundation/RGBColor.h"
#include "foundation/SS_TimeType.h"
#include "foundation/Rect.h"
#include "foundation/ScCFTypeRef.h"
#include "foundation/SuperString.h"
#include "platform/cf/CFDate.h"

class CCFDictionary : public ScCFReleaser<CFMutableDictionaryRef> {
public:
    // Retains ref when retain is set, else adopts it. Without ref a new empty
    // dictionary is made, unless retain is set: then the wrapper stays empty.
    explicit CCFDictionary(CFMutableDictionaryRef ref = nullptr, bool retain = false);
    CCFDictionary(const CCFDictionary&) = default;
    CCFDictionary(CCFDictionary&&) noexcept = default;
    CCFDictionary& operator=(const CCFDictionary&) = default;
    CCFDictionary& operator=(CCFDictionary&&) noexcept = default;
    ~CCFDictionary() override;

    // Hooks of subclasses.
    virtual bool ContainsKey(CFStringRef key) const;
    virtual CFTypeID GetValueTypeID(CFStringRef key) const;
    virtual CFTypeEnum GetValueCFType(CFStringRef key) const;
    virtual CFTypeRef GetValue(CFStringRef key) const;
    virtual CFStringRef GetAs_String(CFStringRef key) const;
    virtual CFStringRef GetAs_String(const char* key) const;
    virtual CFStringRef GetAs_String(UInt32 key) const;
    virtual SInt16 GetAs_SInt16(const char* key, short defaultValue = 0) const;
    virtual void SetRealValue(CFTypeRef key, CFTypeRef value);

    // Whole-container operations.
    CFIndex GetCount() const { return i_ref ? CFDictionaryGetCount(i_ref) : 0; }
    // +1: a new mutable dictionary sharing the values.
    CFMutableDictionaryRef Copy() const;
    // Sets every pair into dest; dest keeps its other keys.
    void CopyTo(CFMutableDictionaryRef dest) const;
    void RemoveValue(CFStringRef key);
    void RemoveValue(const char* key);
    void RemoveValue(UInt32 key);
    void TransferValue(UInt32 key, CCFDictionary& from);

    // JSON text: indent -1 gives one line, 0 or more one item per line.
    SuperString GetJSON(int indent, JSON_DateFormatType dates) const;
    // Replaces the held dictionary by what text holds (text is left as it is).
    void SetJSON(const SuperString& text, CFParseProgress* progress = nullptr);
    // Reads one object from the front of text into the held dictionary; text
    // keeps the unread rest.
    void SetJSON_p(SuperString& text, CFParseProgress* progress = nullptr);

    // Starts empty, then SetJSON (isJSON) or SetXML of text.
    CCFDictionary(const SuperString& text, bool isJSON);
    // XML property-list text. SetXML keeps the held dictionary unless the
    // text holds one (and makes an empty one when it held none).
    void SetXML(const SuperString& text);
    SuperString GetXML() const;
    // Writes name.plist into the debugging folder.
    void DebugWrite(const SuperString& name) const;

    // A key holding a backslash is a key path.
    bool ContainsKey(const char* key) const;
    CFTypeRef GetValue(const char* key) const;

    // Typed getters.
    SuperString GetAs_SString(const char* key) const;
    SuperString GetAs_SString(UInt32 key) const;
    SInt32 GetAs_SInt32(const char* key) const;
    SInt32 GetAs_SInt32(UInt32 key) const;
    SInt16 GetAs_SInt16(UInt32 key) const;
    UInt64 GetAs_UInt64(const char* key) const;
    char* GetAs_Ptr(const char* key) const;
    float GetAs_Float(const char* key) const;
    double GetAs_Double(const char* key) const;
    bool GetAs_Bool(const char* key, bool defaultValue = false) const;
    OSType GetAs_OSType(const char* key) const;
    CFDateRef GetAs_Date(const char* key) const;
    CFAbsoluteTime GetAs_AbsTime(CFStringRef key) const;
    CFAbsoluteTime GetAs_AbsTime(const char* key) const;
    CFGregorianDate GetAs_GregDate(const char* key) const;
    CFAbsoluteTime GetAs_TimeFromString(const char* key, SS_TimeType type, double epoch = 0) const;
    CFDataRef GetAs_Data(const char* key) const;
    CFDictionaryRef GetAs_Dict(CFStringRef key) const;
    CFArrayRef GetAs_Array(CFStringRef key) const;
    // Key paths; null when the value found is of another kind.
    CFDictionaryRef GetAs_Dict(const char* path) const;
    CFMutableDictionaryRef GetAs_MutableDict(const char* path) const;
    CFArrayRef GetAs_Array(const char* path) const;
    Rect GetAs_Rect(const char* path) const;
    RGBColor GetAs_Color(const char* path) const;

    // Typed setters; a null key or value stores nothing.
    void SetValue(const char* key, CFTypeRef value);
    void SetValue(CFStringRef key, CFTypeRef value);
    void SetValue(const char* key, const SuperString& text);
    void SetValue(const char* key, const char* text);
    void SetValue(const char* key, bool value);
    void SetValue(const char* key, short value);
    void SetValue(const char* key, int value);
    void SetValue(const char* key, long value);
    void SetValue(const char* key, unsigned int value);
    void SetValue(const char* key, unsigned long value);
    void SetValue(const char* key, unsigned long long value);
    void SetValue(const char* key, char* pointer);
    void SetValue(const char* key, float value);
    void SetValue(const char* key, double value);
    void SetValue(const char* key, const CFGregorianDate& date);
    void SetValue(const char* key, const Rect& r);
    void SetValue(const char* key, const RGBColor& color);
    void SetValue(UInt32 key, short value);
    void SetValue(UInt32 key, int value);
    void SetValue(UInt32 key, long value);
    void SetValue(UInt32 key, unsigned int value);
    void SetValue(UInt32 key, CFTypeRef value);
    void SetValue(UInt32 key, const SuperString& text);
    void SetValue_Ref(CFStringRef key, int value);
    void SetValue_OSType(const char* key, OSType code);
    void SetValue_TimeToString(const char* key, double absTime, SS_TimeType type, double epoch = 0);
    void SetValue_AbsTime(CFStringRef key, double absTime);
    // The key is read in the default 8-bit encoding.
    void SetValue_AbsTime(const char* key, double absTime);

protected:
    // Stores a value this wrapper made, then releases it.
    void SetCreated(CFTypeRef key, CFTypeRef created);
    void SetCreated(const char* key, CFTypeRef created);
};

// Key path walk: the value found (borrowed) or null. A bad array index in the
// last step throws -20002.
CFTypeRef CFType_GetValFromPathKey(CFTypeRef root, SuperString path);
bool CFType_ContainsKey(CFTypeRef root, SuperString path);

// Walks a dictionary. The walk holds the pairs for its duration, so the
// per-item operation may change the dictionary.
class CDictionaryIterator {
public:
    virtual ~CDictionaryIterator();
    virtual void operator()(CFTypeRef key, CFTypeRef value) = 0;

    static void CB_S_Operator(const void* key, const void* value, void* context);
    void Walk(CFDictionaryRef dict);
};

template <class T>
class CDict_ForEach : public CDictionaryIterator {
public:
    CDict_ForEach(CFDictionaryRef dict, const T& functor) : i_dict(dict, true), i_functor(functor) {}
    void operator()(CFTypeRef key, CFTypeRef value) override { i_functor(key, value); }
    void Run() { Walk(i_dict.Get()); }
    T& functor() { return i_functor; }

private:
    ScCFReleaser<CFDictionaryRef> i_dict;
    T i_functor;
};

// Runs functor(key, value) over every pair of dict; answers the functor.
template <class T>
T CDict_Walk(CFDictionaryRef dict, const T& functor) {
    CDict_ForEach<T> walk(dict, functor);
    walk.Run();
    return walk.functor();
}

// Stores each pair into a destination through a plain wrapper.
class CSimpleCopy {
public:
    explicit CSimpleCopy(CFMutableDictionaryRef dest) : i_dest(dest, true) {}
    void operator()(CFTypeRef key, CFTypeRef value) {
        if (key && value) i_dest.SetRealValue(key, value);
    }

private:
    CCFDictionary i_dest;
};

// Sinks of parsed values.
class CFTupleAdder {
public:
    explicit CFTupleAdder(bool isArray) : i_isArray(isArray) {}
    virtual ~CFTupleAdder();
    virtual void AddValue(CFTypeRef value) = 0;
    // The container being filled closes with ']' (array) or '}'.
    bool IsArray() const { return i_isArray; }

private:
    bool i_isArray;
};

class CFArrayAdder : public CFTupleAdder {
public:
    explicit CFArrayAdder(CCFArray& array) : CFTupleAdder(true), i_array(array) {}
    void AddValue(CFTypeRef value) override { i_array.push_back(value); }

private:
    CCFArray& i_array;
};

class CFDictAdder : public CFTupleAdder {
public:
    explicit CFDictAdder(CCFDictionary& dict) : CFTupleAdder(false), i_dict(dict) {}
    void SetKey(const SuperString& key) { i_key = key; }
    const SuperString& GetKey() const { return i_key; }
    void AddValue(CFTypeRef value) override { i_dict.SetRealValue(i_key.ref(), value); }

private:
    CCFDictionary& i_dict;
    SuperString i_key;
};
